#include "automation/FileFormat.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <unistd.h>

using word::Format;

namespace {

std::string Utf16(const std::string& ascii)
{
    std::string wide;
    for (const char c : ascii) {
        wide += c;
        wide += '\0';
    }
    return wide;
}

const std::string kCompound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// A zip whose first entry is a stored "mimetype" naming the type, as OpenDocument writes it.
std::string OpenDocumentStart(const std::string& type)
{
    return "PK\x03\x04" + std::string(26, '\0') + "mimetype" + type;
}

class TempFile {
public:
    TempFile(const std::string& name, const std::string& bytes)
        : m_path(std::filesystem::temp_directory_path() / ("quillmend-sniff-" + std::to_string(::getpid())) / name)
    {
        std::filesystem::create_directories(m_path.parent_path());
        std::ofstream(m_path, std::ios::binary) << bytes;
    }
    ~TempFile() { std::filesystem::remove_all(m_path.parent_path()); }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace

TEST(FileFormat, FirstBytesSayWhatADocumentIs)
{
    struct Case {
        const char* what;
        std::string head;
        Format format;
        bool encrypted;
    };
    const Case cases[] = {
        {"compound file", kCompound + std::string(100, '\0') + Utf16("WordDocument"), Format::Word97, false},
        {"encrypted package", kCompound + std::string(100, '\0') + Utf16("EncryptedPackage"), Format::WordPackage,
         true},
        {"encryption info", kCompound + Utf16("EncryptionInfo"), Format::WordPackage, true},
        {"name in ASCII only", kCompound + "EncryptedPackage", Format::Word97, false},
        {"rtf", "{\\rtf1\\ansi hello}", Format::RichText, false},
        {"zip", "PK\x03\x04 the rest", Format::WordPackage, false},
        {"odt", OpenDocumentStart("application/vnd.oasis.opendocument.text"), Format::OpenDocumentText, false},
        {"ods", OpenDocumentStart("application/vnd.oasis.opendocument.spreadsheet"), Format::WordPackage, false},
        {"odt cut short", OpenDocumentStart("application/vnd.oasis.opendocument.tex"), Format::WordPackage, false},
        {"text", "hello", Format::Other, false},
        {"empty", "", Format::Other, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(word::SniffBytes(c.head), c.format) << c.what;
        EXPECT_EQ(word::IsEncryptedPackage(c.head), c.encrypted) << c.what;
    }
}

TEST(FileFormat, TheNameDecidesOnlyWhereTheBytesDoNot)
{
    struct Case {
        const char* name;
        std::string bytes;
        Format format;
    };
    const Case cases[] = {
        {"a.DOC", "plain", Format::Word97},
        {"a.dot", "", Format::Word97},
        {"a.Rtf", "plain", Format::RichText},
        {"a.ott", "plain", Format::OpenDocumentText},
        {"a.txt", "plain", Format::Other},
        {"a.doc", "PK\x03\x04", Format::WordPackage},
        {"a.docx", "{\\rtf1}", Format::RichText},
        // Word's owner file beside an open document, whatever it holds.
        {"~$a.docx", "PK\x03\x04", Format::Other},
    };
    for (const Case& c : cases) {
        const TempFile file(c.name, c.bytes);
        EXPECT_EQ(word::SniffFormat(file.Path()), c.format) << c.name;
    }
    EXPECT_EQ(word::SniffFormat(std::filesystem::temp_directory_path() / "quillmend-no-such-file.rtf"),
              Format::RichText);
}
