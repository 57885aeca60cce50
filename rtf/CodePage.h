#pragma once

// The bytes of an RTF document's text in the code page the document or a font
// names (\ansicpg, \fcharset, \cpg), read as UTF-16 through glibc's iconv. One
// table per code page for its single bytes, built once; the two-byte characters of
// the East Asian code pages are converted as they come.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rtf {

class CodePage {
public:
    // Windows code page numbers (1252, 932, ...; 10000 Mac Roman). One that iconv does
    // not know reads its bytes as Windows-1252 does.
    explicit CodePage(int number);
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    int Number() const { return m_number; }
    // Whether the byte starts a character of two bytes.
    bool IsLead(std::uint8_t byte) const { return m_single[byte] == kLead; }
    // The character of one byte (a lead byte alone reads as U+FFFD).
    char16_t Single(std::uint8_t byte) const { return m_single[byte] == kLead ? u'\uFFFD' : m_single[byte]; }
    // The character of a lead byte and the byte after it.
    char16_t Double(std::uint8_t lead, std::uint8_t trail);

private:
    static constexpr char16_t kLead = 0xFFFF;
    int m_number;
    void* m_iconv = nullptr; // iconv_t, or null
    char16_t m_single[256];
    std::map<std::uint16_t, char16_t> m_double;
};

// The code page a font's \fcharset stands for; 0 for the document's own (\ansicpg).
int CodePageOfCharset(int charset);

// A symbol font's byte: the private-use character Word gives it (U+F000 + byte).
inline char16_t SymbolCharacter(std::uint8_t byte)
{
    return static_cast<char16_t>(0xF000 + byte);
}
inline constexpr int kSymbolCodePage = -2;

// The code pages of one document, made when first used.
class CodePages {
public:
    CodePage& Get(int number);

private:
    std::map<int, CodePage*> m_byNumber; // unknown numbers stand for 1252
    std::vector<std::unique_ptr<CodePage>> m_owned;
};

} // namespace rtf
