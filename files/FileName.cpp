#include "files/FileName.h"

#include <unistd.h>

#include <cstdlib>

namespace files {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at text[i] and its code point, or 0.
std::size_t ValidSequence(std::string_view text, std::size_t i, char32_t& code)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

void AppendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool IsEscapedByte(char16_t unit)
{
    return unit >= 0xDC80 && unit <= 0xDCFF;
}

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

bool HasEscapedBytes(std::u16string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
            ++i;
        else if (IsEscapedByte(text[i]))
            return true;
    }
    return false;
}

std::u16string TextOfName(std::string_view bytes)
{
    std::u16string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t code = 0;
        const std::size_t length = ValidSequence(bytes, i, code);
        if (length == 0) {
            text += static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            text += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            text += static_cast<char16_t>(code);
        }
        i += length;
    }
    return text;
}

std::string NameOfText(std::u16string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            AppendUtf8(bytes, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else if (IsEscapedByte(unit)) {
            bytes += static_cast<char>(unit - kEscapeBase);
        } else {
            // Other lone surrogates come from no name; written as themselves they name no valid file.
            AppendUtf8(bytes, unit);
        }
    }
    return bytes;
}

std::filesystem::path PathOfText(std::u16string_view text)
{
    return std::filesystem::path(NameOfText(text));
}

std::u16string TextOfPath(const std::filesystem::path& path)
{
    return TextOfName(path.native());
}

std::u16string ShownText(std::u16string_view text)
{
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            shown += unit;
            shown += text[++i];
            continue;
        }
        if (!IsEscapedByte(unit)) {
            shown += unit;
            continue;
        }
        const unsigned byte = unit - kEscapeBase;
        shown += u"\\x";
        shown += digits[byte >> 4];
        shown += digits[byte & 15];
    }
    return shown;
}

std::string ShownPath(const std::filesystem::path& path)
{
    const std::u16string shown = ShownText(TextOfPath(path));
    // The escapes leave only valid UTF-16, which converts losslessly.
    return NameOfText(shown);
}

std::filesystem::path ResolvedPath(const std::filesystem::path& path)
{
    const std::string& text = path.native();
    std::string resolved;
    if (text.empty() || text.front() != '/') {
        char* here = ::getcwd(nullptr, 0);
        if (!here)
            return path;
        resolved = here;
        std::free(here);
        if (resolved == "/")
            resolved.clear();
    }
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find('/', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view step(text.data() + at, end - at);
        if (step == "..") {
            char* real = ::realpath(resolved.empty() ? "/" : resolved.c_str(), nullptr);
            if (!real) {
                resolved += '/';
                resolved.append(text, at, std::string::npos);
                return resolved;
            }
            resolved = real;
            std::free(real);
            resolved.resize(resolved.rfind('/'));
        } else if (!step.empty() && step != ".") {
            resolved += '/';
            resolved += step;
        }
        at = end + 1;
    }
    return resolved.empty() ? std::filesystem::path("/") : std::filesystem::path(resolved);
}

} // namespace files
