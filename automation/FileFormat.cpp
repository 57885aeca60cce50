#include "automation/FileFormat.h"

#include <algorithm>
#include <fstream>

namespace word {

namespace {

constexpr std::string_view kCompoundFile("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

bool ContainsUtf16(std::string_view bytes, std::string_view ascii)
{
    std::string wide;
    for (const char c : ascii) {
        wide += c;
        wide += '\0';
    }
    return bytes.find(wide) != std::string_view::npos;
}

std::string AsciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool IsEncryptedPackage(std::string_view head)
{
    return StartsWith(head, kCompoundFile)
           && (ContainsUtf16(head, "EncryptedPackage") || ContainsUtf16(head, "EncryptionInfo"));
}

Format SniffBytes(std::string_view head)
{
    if (StartsWith(head, kCompoundFile))
        return IsEncryptedPackage(head) ? Format::WordPackage : Format::Word97;
    if (StartsWith(head, "{\\rtf"))
        return Format::RichText;
    if (StartsWith(head, "PK")) {
        // An OpenDocument package names its type in a first, stored entry "mimetype".
        if (head.size() >= 77 && head.substr(30, 8) == "mimetype"
            && head.substr(38, 39) == "application/vnd.oasis.opendocument.text")
            return Format::OpenDocumentText;
        return Format::WordPackage;
    }
    return Format::Other;
}

Format SniffFormat(const std::filesystem::path& path)
{
    if (StartsWith(path.filename().string(), "~$"))
        return Format::Other;
    std::string bytes(8192, '\0');
    {
        std::ifstream file(path, std::ios::binary);
        file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(file ? bytes.size() : static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    }
    if (const Format format = SniffBytes(bytes); format != Format::Other)
        return format;
    const std::string extension = AsciiLower(path.extension().string());
    if (extension == ".doc" || extension == ".dot")
        return Format::Word97;
    if (extension == ".rtf")
        return Format::RichText;
    if (extension == ".odt" || extension == ".ott")
        return Format::OpenDocumentText;
    return Format::Other;
}

} // namespace word
