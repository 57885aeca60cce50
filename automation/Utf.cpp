#include "automation/Utf.h"

#include <cstdint>
#include <cstring>

namespace word {

std::u16string ToUtf16(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    AppendUtf16(out, utf8);
    return out;
}

std::size_t AppendUtf16(std::u16string& out, std::string_view utf8)
{
    // Converted into a chunk on the stack and appended from there: growing the string first
    // would fill its room only to write it again, for text that is mostly a few words long.
    constexpr std::size_t kChunk = 512;
    char16_t chunk[kChunk];
    char16_t* const full = chunk + kChunk - 2; // a character writes two units at most
    char16_t* o = chunk;
    std::size_t added = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    // Grown once for the longest outcome, as a resize would: chunk by chunk, a long text
    // would double the string's room several times over and end holding up to twice its size.
    out.reserve(out.size() + n);
    std::size_t i = 0;
    while (i < n) {
        if (o >= full) {
            out.append(chunk, static_cast<std::size_t>(o - chunk));
            added += static_cast<std::size_t>(o - chunk);
            o = chunk;
        }
        // Most of a document's text is ASCII: eight bytes at a time while it is.
        while (n - i >= 8 && full - o >= 8) {
            std::uint64_t bytes = 0;
            std::memcpy(&bytes, s + i, 8);
            if (bytes & 0x8080808080808080u)
                break;
            for (std::size_t k = 0; k < 8; ++k)
                o[k] = static_cast<char16_t>(s[i + k]);
            o += 8;
            i += 8;
        }
        if (i == n)
            break;
        const unsigned char b = s[i];
        if (b < 0x80) {
            *o++ = static_cast<char16_t>(b);
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        if ((b & 0xE0) == 0xC0) {
            len = 2;
            cp = b & 0x1Fu;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            cp = b & 0x0Fu;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            cp = b & 0x07u;
            min = 0x10000;
        }
        bool ok = len != 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (s[i + k] & 0x3Fu);
        }
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            *o++ = u'\uFFFD';
            ++i;
            continue;
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            *o++ = static_cast<char16_t>(cp);
        }
    }
    out.append(chunk, static_cast<std::size_t>(o - chunk));
    return added + static_cast<std::size_t>(o - chunk);
}

std::string ToUtf8(std::u16string_view utf16)
{
    std::string out;
    AppendUtf8(out, utf16);
    // Room for the worst case is not kept where it would be large.
    if (out.capacity() - out.size() > 4096)
        out.shrink_to_fit();
    return out;
}

namespace {

// UTF-16 units read forwards from units, or backwards from its end (the last unit first).
template <bool kBackwards>
struct Units {
    const char16_t* units;
    std::size_t n;

    char16_t operator()(std::size_t i) const { return kBackwards ? units[n - 1 - i] : units[i]; }
    // Whether the four units from i on are all ASCII.
    bool FourAscii(std::size_t i) const
    {
        std::uint64_t four = 0;
        std::memcpy(&four, units + (kBackwards ? n - 4 - i : i), 8);
        return (four & 0xFF80FF80FF80FF80u) == 0;
    }
};

template <class Unit>
std::size_t Utf8Length(const Unit& unit)
{
    const std::size_t n = unit.n;
    std::size_t length = 0;
    for (std::size_t i = 0; i < n; ++i) {
        while (n - i >= 4 && unit.FourAscii(i)) {
            length += 4;
            i += 4;
        }
        if (i == n)
            break;
        const char16_t c = unit(i);
        if (c < 0x80)
            length += 1;
        else if (c < 0x800)
            length += 2;
        else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            length += 4;
            ++i;
        } else
            length += 3;
    }
    return length;
}

template <class Unit>
void AppendUnits(std::string& out, const Unit& unit)
{
    // Written through a pointer into room for the longest outcome (three bytes a unit), then
    // cut. Large text is measured first: resizing fills the room, which would make three
    // times its size resident.
    const std::size_t n = unit.n;
    const std::size_t before = out.size();
    out.resize(before + (n > 4096 ? Utf8Length(unit) : 3 * n));
    char* const start = out.data() + before;
    char* o = start;
    for (std::size_t i = 0; i < n; ++i) {
        // ASCII four units at a time while it lasts.
        while (n - i >= 4 && unit.FourAscii(i)) {
            for (std::size_t k = 0; k < 4; ++k)
                o[k] = static_cast<char>(unit(i + k));
            o += 4;
            i += 4;
        }
        if (i == n)
            break;
        std::uint32_t cp = unit(i);
        if (cp < 0x80) {
            *o++ = static_cast<char>(cp);
            continue;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 1) - 0xDC00u);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x800) {
            *o++ = static_cast<char>(0xC0 | (cp >> 6));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (cp >> 12));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (cp >> 18));
            *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    out.resize(before + static_cast<std::size_t>(o - start));
}

} // namespace

void AppendUtf8(std::string& out, std::u16string_view utf16)
{
    AppendUnits(out, Units<false>{utf16.data(), utf16.size()});
}

void AppendUtf8Reversed(std::string& out, std::u16string_view reversed)
{
    AppendUnits(out, Units<true>{reversed.data(), reversed.size()});
}

} // namespace word
