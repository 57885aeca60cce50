#include "automation/FindText.h"

#include "automation/WordAutomation.h"
#include "automation/Utf.h"

#include <cstddef>

namespace word {
namespace {

enum class Side { Find, Replace };

// Word reads ^nnn as a code of the Windows ANSI code page, so ^0151 is an em dash.
char16_t FromAnsi(unsigned code)
{
    static constexpr char16_t kHigh[32]
        = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
           0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
           0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    if (code >= 0x80 && code < 0xA0)
        return kHigh[code - 0x80];
    return static_cast<char16_t>(code);
}

[[noreturn]] void Refuse(Side side, const std::u16string& code, const char* why)
{
    std::string message = side == Side::Find ? "The find text holds \"" : "The replacement text holds \"";
    message += ToUtf8(code);
    message += "\", ";
    message += why;
    throw word::Error(message);
}

// Reads the code after the caret at text[i]; answers the characters it stands for
// (empty with foundText set for ^&) and moves i past it.
std::u16string ReadCode(const std::u16string& text, std::size_t& i, Side side, bool& foundText)
{
    foundText = false;
    const std::size_t start = i;
    if (i + 1 >= text.size())
        Refuse(side, u"^", "a caret without a code after it (write ^^ for a caret).");
    const char16_t c = text[i + 1];
    i += 2;
    if (c >= u'0' && c <= u'9') {
        // ^nnn takes up to three digits, ^0nnn up to four.
        const std::size_t maxDigits = c == u'0' ? 4 : 3;
        std::size_t end = start + 1;
        unsigned value = 0;
        while (end < text.size() && end - (start + 1) < maxDigits && text[end] >= u'0' && text[end] <= u'9') {
            value = value * 10 + static_cast<unsigned>(text[end] - u'0');
            ++end;
        }
        i = end;
        if (value == 0 || value > 255)
            Refuse(side, text.substr(start, end - start), "which is not a character code Word knows.");
        return std::u16string(1, FromAnsi(value));
    }
    if (c == u'u' && side == Side::Find) {
        std::size_t end = i;
        unsigned long value = 0;
        while (end < text.size() && end - i < 5 && text[end] >= u'0' && text[end] <= u'9') {
            value = value * 10 + static_cast<unsigned long>(text[end] - u'0');
            ++end;
        }
        if (end == i || value == 0 || value > 0xFFFF)
            Refuse(side, text.substr(start, end - start), "which is not a Unicode character code.");
        i = end;
        return std::u16string(1, static_cast<char16_t>(value));
    }
    switch (c) {
    case u'p': return u"\r";
    case u't': return u"\t";
    case u'l': return u"\v";
    case u'm': return u"\f";
    case u'n': return std::u16string(1, char16_t(14));
    case u's': return u"\u00A0";
    case u'~': return std::u16string(1, char16_t(30));
    case u'-': return std::u16string(1, char16_t(31));
    case u'^': return u"^";
    case u'+': return u"\u2014";
    case u'=': return u"\u2013";
    default: break;
    }
    if (side == Side::Replace) {
        switch (c) {
        case u'&': foundText = true; return {};
        case u'%': return u"\u00A7";
        case u'v': return u"\u00B6";
        case u'c': Refuse(side, text.substr(start, 2), "the clipboard contents, which a batch change cannot use.");
        default: break;
        }
    } else {
        switch (c) {
        case u'?':
        case u'#':
        case u'$':
        case u'w':
        case u'b':
        case u'e':
        case u'f':
        case u'd':
        case u'g':
        case u'a':
        case u'c':
        case u'r':
        case u'h':
        case u'y':
        case u'o':
        case u'&':
        case u'%':
        case u'v': Refuse(side, text.substr(start, 2), "a special code that the built-in engine does not search for.");
        default: break;
        }
    }
    Refuse(side, text.substr(start, 2), "which is not one of Word's special codes.");
}

} // namespace

std::u16string ParseFindText(const std::u16string& text)
{
    std::u16string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != u'^') {
            result += text[i++];
            continue;
        }
        bool foundText = false;
        result += ReadCode(text, i, Side::Find, foundText);
    }
    return result;
}

std::vector<ReplacementPiece> ParseReplacementText(const std::u16string& text)
{
    std::vector<ReplacementPiece> pieces;
    auto literal = [&]() -> std::u16string& {
        if (pieces.empty() || pieces.back().foundText)
            pieces.push_back({});
        return pieces.back().text;
    };
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != u'^') {
            literal() += text[i++];
            continue;
        }
        bool foundText = false;
        std::u16string chars = ReadCode(text, i, Side::Replace, foundText);
        if (foundText)
            pieces.push_back({true, {}});
        else
            literal() += chars;
    }
    return pieces;
}

char16_t FoldCase(char16_t c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<char16_t>(c + 32);
    if (c >= 0x100 && c <= 0x177 && c != 0x130 && c != 0x138 && c != 0x149)
        return static_cast<char16_t>(c | 1);
    if (c == 0x178)
        return 0xFF;
    if (c >= 0x179 && c <= 0x17E)
        return (c & 1) ? static_cast<char16_t>(c + 1) : c;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)
        return static_cast<char16_t>(c + 32);
    if (c >= 0x410 && c <= 0x42F)
        return static_cast<char16_t>(c + 32);
    if (c >= 0x400 && c <= 0x40F)
        return static_cast<char16_t>(c + 80);
    return c;
}

bool IsWordCharacter(char16_t c)
{
    if (c < 0x80)
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
    if (c <= 0xBF || c == 0xD7 || c == 0xF7)
        return false;
    if ((c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF0F))
        return false;
    return true;
}

} // namespace word
