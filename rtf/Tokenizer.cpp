/*
 * Splits RTF bytes into one token per call, advancing m_at past it and giving each token its byte
 * span as begin and end. Checks go in order: end of input, braces, runs of line ends, runs of
 * plain text, then the backslash forms. Bad input does not throw; m_truncated is set, and for a
 * cut-short \bin the position moves to the end.
 */
#include "rtf/Tokenizer.h"

#include <charconv>
#include <limits>

namespace rtf {

namespace {

// The byte two hex digits at text stand for; -1 when they are not two hex digits.
int HexByte(std::string_view text)
{
    unsigned value = 0;
    // A sign is refused before from_chars sees it, so only two hex digits can pass.
    if (text.size() < 2 || text[0] == '+' || text[0] == '-')
        return -1;
    // Exactly two bytes are parsed, and both must be used, so "4g" gives -1.
    const auto [end, error] = std::from_chars(text.data(), text.data() + 2, value, 16);
    return error == std::errc() && end == text.data() + 2 ? static_cast<int>(value) : -1;
}

} // namespace

Token Tokenizer::Next()
{
    Token token;
    const std::size_t size = m_bytes.size();
    token.begin = m_at;
    // At or past the end the token is End, and its begin equals its end.
    if (m_at >= size) {
        token.end = m_at;
        return token;
    }
    const char c = m_bytes[m_at];
    if (c == '{' || c == '}') {
        token.kind = c == '{' ? TokenKind::Open : TokenKind::Close;
        token.end = ++m_at;
        return token;
    }
    if (c == '\r' || c == '\n') {
        // Any run of CR and LF is one Ignored token.
        while (m_at < size && (m_bytes[m_at] == '\r' || m_bytes[m_at] == '\n'))
            ++m_at;
        token.kind = TokenKind::Ignored;
        token.end = m_at;
        return token;
    }
    if (c != '\\') {
        std::size_t at = m_at;
        while (at < size) {
            const char b = m_bytes[at];
            // A text run takes spaces and tabs too; it stops only at a backslash, a brace or a
            // line end.
            if (b == '\\' || b == '{' || b == '}' || b == '\r' || b == '\n')
                break;
            ++at;
        }
        token.kind = TokenKind::Text;
        token.name = m_bytes.substr(m_at, at - m_at);
        token.end = m_at = static_cast<std::uint32_t>(at);
        return token;
    }
    // A backslash.
    if (m_at + 1 >= size) {
        m_truncated = true;
        token.kind = TokenKind::End;
        token.end = m_at = static_cast<std::uint32_t>(size);
        return token;
    }
    const char next = m_bytes[m_at + 1];
    if (!IsLetter(next)) {
        if (next == '\'') {
            const int byte = HexByte(m_bytes.substr(m_at + 2));
            if (byte < 0) {
                // Not a byte: read as the symbol, so that the bytes after it stay what they are.
                if (m_at + 3 >= size)
                    m_truncated = true;
                token.kind = TokenKind::Symbol;
                token.name = m_bytes.substr(m_at + 1, 1);
                token.end = m_at += 2;
                return token;
            }
            token.kind = TokenKind::Hex;
            token.byte = static_cast<std::uint8_t>(byte);
            // Four bytes: the backslash, the quote and the two digits.
            token.end = m_at += 4;
            return token;
        }
        token.kind = TokenKind::Symbol;
        token.name = m_bytes.substr(m_at + 1, 1);
        token.end = m_at += 2;
        return token;
    }
    std::size_t at = m_at + 1;
    while (at < size && IsLetter(m_bytes[at]))
        ++at;
    token.kind = TokenKind::Word;
    token.name = m_bytes.substr(m_at + 1, at - m_at - 1);
    // A '-' with no digit after it is not taken, so "\b-x" reads as \b and then the text "-x".
    if (at < size && (m_bytes[at] == '-' || IsDigit(m_bytes[at]))) {
        const bool negative = m_bytes[at] == '-';
        std::size_t digits = negative ? at + 1 : at;
        if (digits < size && IsDigit(m_bytes[digits])) {
            std::int64_t value = 0;
            while (digits < size && IsDigit(m_bytes[digits])) {
                // Digits past the int32 limit are still read, but no longer added, and the value
                // is then clamped: "\fs99999999999" gives 2147483647, and its negative gives
                // -2147483647.
                if (value < std::numeric_limits<std::int32_t>::max())
                    value = value * 10 + (m_bytes[digits] - '0');
                ++digits;
            }
            value = std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max());
            token.parameter = static_cast<std::int32_t>(negative ? -value : value);
            token.hasParameter = true;
            at = digits;
        }
    }
    // One space ends the word and belongs to it; a second space is text.
    if (at < size && m_bytes[at] == ' ') {
        token.delimited = true;
        ++at;
    }
    m_at = static_cast<std::uint32_t>(at);
    // Only a positive \bin takes data; the sum is done in 64 bits so it cannot wrap. \bin0 and a
    // negative \bin stay Words.
    if (token.name == "bin" && token.hasParameter && token.parameter > 0) {
        const std::uint64_t dataEnd = static_cast<std::uint64_t>(m_at) + static_cast<std::uint64_t>(token.parameter);
        token.kind = TokenKind::Binary;
        if (dataEnd > size) {
            m_truncated = true;
            m_at = static_cast<std::uint32_t>(size);
        } else {
            m_at = static_cast<std::uint32_t>(dataEnd);
        }
    }
    // For Binary, the end is after the data, or at the end of the bytes when cut short.
    token.end = m_at;
    return token;
}

} // namespace rtf
