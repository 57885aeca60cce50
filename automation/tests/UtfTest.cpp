#include "automation/Utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct Piece {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

// Characters of each length in both forms, outside the BMP included.
const Piece kPieces[] = {
    {"none", "", u""},
    {"latin", "\xC3\xA9", u"\u00E9"},
    {"euro", "\xE2\x82\xAC", u"\u20AC"},
    {"emoji", "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"gothic", "\xF0\x90\x8C\xB0", u"\U00010330"},
    {"cjkExtB", "\xF0\xA0\x80\x8B", u"\U0002000B"},
};

std::string Ascii(std::size_t n)
{
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

std::u16string Wide(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

std::string Utf8Reversed(const std::u16string& text)
{
    std::u16string reversed(text.rbegin(), text.rend());
    std::string out = "kept:";
    word::AppendUtf8Reversed(out, reversed);
    return out.substr(5);
}

// ASCII runs on either side of each kind of character, at every offset across the
// stretches the conversions take at once, both ways and from text kept backwards.
TEST(Utf, ConvertsBothWaysAroundAsciiRuns)
{
    for (const Piece& piece : kPieces) {
        for (std::size_t before = 0; before <= 17; ++before) {
            for (const std::size_t after : {0, 1, 3, 4, 7, 8, 9, 16}) {
                SCOPED_TRACE(std::string(piece.name) + " after " + std::to_string(before) + ", before "
                             + std::to_string(after));
                const std::string utf8 = Ascii(before) + piece.utf8 + Ascii(after) + piece.utf8;
                const std::u16string utf16 = Wide(Ascii(before)) + piece.utf16 + Wide(Ascii(after)) + piece.utf16;
                EXPECT_EQ(word::ToUtf16(utf8), utf16);
                EXPECT_EQ(word::ToUtf8(utf16), utf8);
                EXPECT_EQ(Utf8Reversed(utf16), utf8);
                std::u16string appended = u"x";
                EXPECT_EQ(word::AppendUtf16(appended, utf8), utf16.size());
                EXPECT_EQ(appended, u"x" + utf16);
            }
        }
    }
}

// Text long enough to be measured before it is written, both ways round.
TEST(Utf, ConvertsLongText)
{
    std::string utf8;
    std::u16string utf16;
    for (int i = 0; i < 700; ++i) {
        const Piece& piece = kPieces[i % std::size(kPieces)];
        utf8 += Ascii(static_cast<std::size_t>(i % 11)) + piece.utf8;
        utf16 += Wide(Ascii(static_cast<std::size_t>(i % 11))) + piece.utf16;
    }
    ASSERT_GT(utf16.size(), 4096u);
    EXPECT_EQ(word::ToUtf16(utf8), utf16);
    EXPECT_EQ(word::ToUtf8(utf16), utf8);
    EXPECT_EQ(Utf8Reversed(utf16), utf8);
    const std::string ascii = Ascii(10000);
    EXPECT_EQ(word::ToUtf8(Wide(ascii)), ascii);
    EXPECT_EQ(Utf8Reversed(Wide(ascii)), ascii);
}

// A long text is given room for itself once, not doubled chunk by chunk on its way in.
TEST(Utf, LongTextTakesRoomForItselfOnce)
{
    const std::string text = Ascii(3 << 20);
    std::u16string appended;
    word::AppendUtf16(appended, text);
    ASSERT_EQ(appended.size(), text.size());
    EXPECT_LT(appended.capacity(), text.size() + text.size() / 4);
}

// What is not UTF-8 or UTF-16 becomes U+FFFD, in the middle of ASCII runs too.
TEST(Utf, InvalidInputBecomesReplacementCharacters)
{
    const std::string run = Ascii(9);
    const std::u16string wide = Wide(run);
    const struct {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"lone continuation", run + "\x80" + run, wide + u"\uFFFD" + wide},
        {"byte never in UTF-8", run + "\xFF" + run, wide + u"\uFFFD" + wide},
        {"overlong", run + "\xC0\xAF" + run, wide + u"\uFFFD\uFFFD" + wide},
        {"encoded surrogate", run + "\xED\xA0\x80" + run, wide + u"\uFFFD\uFFFD\uFFFD" + wide},
        {"cut short at the end", run + "\xF0\x9F\x98", wide + u"\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(word::ToUtf16(c.utf8), c.utf16);
    }
    const std::string replacement = "\xEF\xBF\xBD";
    const std::u16string loneHigh = wide + char16_t(0xD83D) + wide;
    const std::u16string loneLow = wide + char16_t(0xDE00) + wide;
    const std::u16string swapped = wide + char16_t(0xDE00) + char16_t(0xD83D) + wide;
    EXPECT_EQ(word::ToUtf8(loneHigh), run + replacement + run);
    EXPECT_EQ(word::ToUtf8(loneLow), run + replacement + run);
    EXPECT_EQ(word::ToUtf8(swapped), run + replacement + replacement + run);
    EXPECT_EQ(Utf8Reversed(loneHigh), run + replacement + run);
    EXPECT_EQ(Utf8Reversed(swapped), run + replacement + replacement + run);
}

} // namespace
