#pragma once

// RTF's bytes as tokens: group braces, control words with their parameter,
// control symbols, \'hh bytes, \bin data and runs of plain text, each with the
// bytes it takes. One token at a time, without recursion, so that no nesting
// or length of input can exhaust the stack.

#include <cstdint>
#include <string_view>

namespace rtf {

enum class TokenKind : std::uint8_t {
    Open, // {
    Close, // }
    Word, // \name or \nameN, with the space that ends it
    Symbol, // \ and one character that is not a letter (\~ \- \* \{ ...), \'hh excepted
    Hex, // \'hh
    Text, // plain bytes (no \ { } and no line ends)
    Binary, // \binN with its N bytes of data
    Ignored, // line ends, which RTF ignores
    End,
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::uint32_t begin = 0;
    std::uint32_t end = 0; // after the token (a word: after the space that ends it, if any)
    std::string_view name; // Word: the letters; Symbol: the character
    std::int32_t parameter = 0;
    bool hasParameter = false;
    bool delimited = false; // Word: a space ends it (a letter or digit may follow it safely)
    std::uint8_t byte = 0; // Hex: the byte
};

class Tokenizer {
public:
    explicit Tokenizer(std::string_view bytes, std::uint32_t from = 0) : m_bytes(bytes), m_at(from) {}

    // The next token; End at the end of the bytes. A \bin whose data runs past the end,
    // or a \' without two hex digits, is Truncated().
    Token Next();
    bool Truncated() const { return m_truncated; }
    std::uint32_t Position() const { return m_at; }

private:
    std::string_view m_bytes;
    std::uint32_t m_at;
    bool m_truncated = false;
};

inline bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace rtf
