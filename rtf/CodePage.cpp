/*
 * Turns RTF text bytes into UTF-16 code units through iconv converters targeting UTF-16LE. The
 * constructor converts every byte from 0x80 up once into a 256-entry table, and marks bytes that
 * iconv reports as an incomplete character (EINVAL) as lead bytes with a sentinel. Double converts
 * each lead and trail pair the first time it is met and caches the result. CodePages owns the
 * pages and maps each number to one; numbers iconv cannot open share the 1252 page.
 * CodePageOfCharset maps \fcharset values to numbers, where 0 means the document's own page.
 */
#include "rtf/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <string>

namespace rtf {

namespace {

// Most numbers become "CP" plus the number, e.g. 936 gives "CP936"; the three listed here take the
// names given instead.
std::string IconvName(int number)
{
    switch (number) {
    case 10000: return "MACINTOSH";
    case 1361: return "JOHAB";
    case 20932: return "EUC-JP";
    default: return "CP" + std::to_string(number);
    }
}

// Converts in to one UTF-16 unit; false when the bytes are no (complete) character.
bool Convert(iconv_t converter, const char* in, std::size_t length, char16_t& out, int& error)
{
    ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char buffer[8];
    char* input = const_cast<char*>(in);
    std::size_t inLeft = length;
    char* output = buffer;
    std::size_t outLeft = sizeof buffer;
    error = 0;
    // Because the state was reset just above, each call starts fresh. EINVAL means the input ended
    // in the middle of a character, which the constructor reads as a lead byte.
    if (::iconv(converter, &input, &inLeft, &output, &outLeft) == static_cast<std::size_t>(-1)) {
        error = errno;
        return false;
    }
    // Stateful converters (1258) hold a character back until they are flushed.
    ::iconv(converter, nullptr, nullptr, &output, &outLeft);
    // Exactly one UTF-16 unit is accepted. A character outside the BMP writes four bytes as a
    // surrogate pair, and no output at all gives zero; both return false.
    if (sizeof buffer - outLeft != 2)
        return false;
    // The units are little-endian: bytes 0x41 0x00 give U+0041.
    out = static_cast<char16_t>(static_cast<unsigned char>(buffer[0]) | (static_cast<unsigned char>(buffer[1]) << 8));
    return true;
}

} // namespace

CodePage::CodePage(int number) : m_number(number)
{
    // If iconv does not know the number, the 1252 converter is used instead. If that also fails,
    // m_iconv stays null and every byte maps to itself.
    iconv_t converter = ::iconv_open("UTF-16LE", IconvName(number).c_str());
    if (converter == reinterpret_cast<iconv_t>(-1))
        converter = ::iconv_open("UTF-16LE", "CP1252");
    if (converter != reinterpret_cast<iconv_t>(-1))
        m_iconv = converter;
    for (int byte = 0; byte < 256; ++byte) {
        const char in = static_cast<char>(byte);
        char16_t out = 0;
        int error = 0;
        // Bytes below 0x80 are taken as themselves without asking iconv.
        if (byte < 0x80 || !m_iconv)
            m_single[byte] = static_cast<char16_t>(byte);
        else if (Convert(static_cast<iconv_t>(m_iconv), &in, 1, out, error))
            m_single[byte] = out;
        else if (error == EINVAL)
            m_single[byte] = kLead;
        else
            m_single[byte] = static_cast<char16_t>(byte); // undefined in the code page: as Windows reads it
    }
}

CodePage::~CodePage()
{
    if (m_iconv)
        ::iconv_close(static_cast<iconv_t>(m_iconv));
}

char16_t CodePage::Double(std::uint8_t lead, std::uint8_t trail)
{
    // The lead byte goes in the high half of the key, e.g. 0x81 and 0x40 give 0x8140.
    const std::uint16_t key = static_cast<std::uint16_t>(lead << 8 | trail);
    if (const auto found = m_double.find(key); found != m_double.end())
        return found->second;
    char16_t out = u'\uFFFD';
    const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    int error = 0;
    // A failed pair is cached as U+FFFD too, so it is never tried again.
    if (!m_iconv || !Convert(static_cast<iconv_t>(m_iconv), in, 2, out, error))
        out = u'\uFFFD';
    // The table of a document is bounded by the 32 768 pairs there are.
    m_double.emplace(key, out);
    return out;
}

// Charsets not listed here return 0, so they read with the document's own code page.
int CodePageOfCharset(int charset)
{
    switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    case 2: return kSymbolCodePage;
    default: return 0;
    }
}

CodePage& CodePages::Get(int number)
{
    if (const auto found = m_byNumber.find(number); found != m_byNumber.end())
        return *found->second;
    // A code page iconv does not know reads as 1252, with 1252's one table.
    CodePage* page = nullptr;
    iconv_t probe = ::iconv_open("UTF-16LE", IconvName(number).c_str());
    // 1252 itself always gets a page of its own, even if iconv cannot open it; otherwise Get(1252)
    // would call itself without end.
    if (probe == reinterpret_cast<iconv_t>(-1) && number != 1252) {
        page = &Get(1252);
    } else {
        if (probe != reinterpret_cast<iconv_t>(-1))
            ::iconv_close(probe);
        // The unique_ptr keeps each page at a fixed address as m_owned grows, so the pointers in
        // m_byNumber stay valid.
        page = m_owned.emplace_back(std::make_unique<CodePage>(number)).get();
    }
    // An unknown number is stored pointing at the 1252 page, so iconv is probed only once per
    // number.
    m_byNumber.emplace(number, page);
    return *page;
}

} // namespace rtf
