#include "automation/Utf.h"

#include <cstdint>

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
    // Written through a pointer into room for the longest outcome (one unit a byte), then cut.
    const std::size_t before = out.size();
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    out.resize(before + n);
    char16_t* const start = out.data() + before;
    char16_t* o = start;
    std::size_t i = 0;
    while (i < n) {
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
    out.resize(before + static_cast<std::size_t>(o - start));
    return static_cast<std::size_t>(o - start);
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

// UTF-16 units given by position, the way round a caller keeps them.
template <class Unit>
std::size_t Utf8Length(std::size_t n, const Unit& unit)
{
    std::size_t length = 0;
    for (std::size_t i = 0; i < n; ++i) {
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
void AppendUnits(std::string& out, std::size_t n, const Unit& unit)
{
    // Written through a pointer into room for the longest outcome (three bytes a unit), then
    // cut. Large text is measured first: resizing fills the room, which would make three
    // times its size resident.
    const std::size_t before = out.size();
    out.resize(before + (n > 4096 ? Utf8Length(n, unit) : 3 * n));
    char* const start = out.data() + before;
    char* o = start;
    for (std::size_t i = 0; i < n; ++i) {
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
    AppendUnits(out, utf16.size(), [utf16](std::size_t i) { return utf16[i]; });
}

void AppendUtf8Reversed(std::string& out, std::u16string_view reversed)
{
    const std::size_t last = reversed.size() - 1;
    AppendUnits(out, reversed.size(), [reversed, last](std::size_t i) { return reversed[last - i]; });
}

} // namespace word
