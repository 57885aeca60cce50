/*
 * Tests for opening, reading and saving a document package. String builders assemble parts:
 * content types, relationship parts and a main document. The helpers then write them as a zip or
 * as raw bytes. libzip reads back each entry's stored name, compression method and packed bytes,
 * so saves can be checked byte for byte. Two helpers edit a built zip's headers to fake checksum
 * or size damage. The SaveRefusal fixture opens a document and marks one change in SetUp, so each
 * case only has to try SaveAs. The corpus tests skip themselves when no corpus directory is
 * present.
 */
#include "docx/Estimate.h"
#include "docx/Package.h"
#include "stories/ZipPackage.h"
#include "tests/support/DocxWriter.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using docx::Package;
using testsupport::TempDir;

// XML declaration put in front of every built part. A changed part is expected to come back with
// the same declaration but without the trailing newline.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const std::string kRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
// Relationship type prefix; a test appends the last segment, as in kRelType + "header".
const std::string kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// Content type that the override in MinimalEntries gives the main part; tests compare
// ContentType() against it.
const std::string kMainType = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";

// Builds [Content_Types].xml with Default entries for the rels and xml extensions. The overrides
// text is spliced in as it is before the closing tag, so the empty default yields only the
// Defaults.
std::string ContentTypes(const std::string& overrides = {})
{
    return kHead + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
           + R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
           + R"(<Default Extension="xml" ContentType="application/xml"/>)" + overrides + "</Types>";
}

// Wraps already built Relationship elements in a relationships root; an empty argument gives a
// rels part with no relationships.
std::string Rels(const std::string& relationships)
{
    return kHead + "<Relationships xmlns=\"" + kRelsNs + "\">" + relationships + "</Relationships>";
}

// Attribute values are concatenated without escaping, so callers pass text that is already valid
// inside an XML attribute. TargetMode is written only for external targets.
std::string Rel(const std::string& id, const std::string& type, const std::string& target, bool external = false)
{
    return "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\""
           + (external ? " TargetMode=\"External\"" : "") + "/>";
}

// Wraps body markup in w:document and w:body, declaring the namespaces that test support provides.
std::string Document(const std::string& body)
{
    return kHead + "<w:document" + testsupport::NamespaceDeclarations() + "><w:body>" + body + "</w:body></w:document>";
}

// Binary mode keeps the bytes as they are, and any existing file is truncated. The temporary
// stream is flushed and closed at the end of the statement.
void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Returns the message of the docx::Error that Open throws, or an empty string when opening
// succeeds. The opened package is discarded at once, so anything it holds on the file is released
// before this returns. Other exception types propagate.
std::string ErrorOpening(const fs::path& path, const docx::Limits& limits = {})
{
    try {
        Package::Open(path, limits);
    } catch (const docx::Error& error) {
        return error.what();
    }
    return {};
}

// Same pattern as ErrorOpening: empty on success, otherwise the docx::Error message from SaveAs.
std::string ErrorSaving(Package& package, const fs::path& path)
{
    try {
        package.SaveAs(path);
    } catch (const docx::Error& error) {
        return error.what();
    }
    return {};
}

// Defaulted equality lets a save test compare name, packed bytes and method of an entry in one
// check.
struct RawEntry {
    std::string name;
    std::string packed;
    // libzip's compression method code, such as ZIP_CM_STORE or ZIP_CM_DEFLATE.
    int method = 0;
    bool operator==(const RawEntry&) const = default;
};

// Every entry as stored in the zip: name, method and the packed bytes.
std::vector<RawEntry> RawEntries(const fs::path& path)
{
    int error = 0;
    // Read-only open; zip_discard below closes without writing anything back.
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip)
        throw std::runtime_error("cannot open " + path.string());
    std::vector<RawEntry> out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
        // The name is taken raw, so a name that is not UTF-8 compares exactly as stored. The
        // buffer is sized to the packed size and stays zero-filled if the entry cannot be opened.
        RawEntry entry{zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW), std::string(st.comp_size, '\0'),
                       st.comp_method};
        // ZIP_FL_COMPRESSED reads the packed bytes without unpacking them, so a repacked part
        // shows up as a difference even when its content is equal.
        if (zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED)) {
            zip_fread(file, entry.packed.data(), st.comp_size);
            zip_fclose(file);
        }
        out.push_back(std::move(entry));
    }
    zip_discard(zip);
    return out;
}

// Writes a zip whose entries named in `stored` are kept uncompressed.
void WriteZipWithStored(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries,
                        const std::vector<std::string>& stored)
{
    int error = 0;
    // ZIP_TRUNCATE replaces any existing file at path. ASSERT failures return from this void
    // helper early.
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, content] : entries) {
        // With freep 0 the buffer is not owned by libzip, so each content string must live until
        // zip_close; it does, since entries is borrowed for the whole call.
        zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
        const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_GUESS);
        ASSERT_GE(index, 0);
        const bool store = std::find(stored.begin(), stored.end(), name) != stored.end();
        // Entries named in stored get ZIP_CM_STORE and all others deflate, so tests cover both
        // methods side by side.
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    // A four-byte archive comment; the save test expects it to survive a rewrite.
    zip_set_archive_comment(zip, "kept", 4);
    // Nothing reaches disk before zip_close, so its result is asserted.
    ASSERT_EQ(zip_close(zip), 0);
}

std::string ArchiveComment(const fs::path& path)
{
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    int length = 0;
    // Yields an empty string both when the file cannot be opened and when it has no comment.
    const char* comment = zip ? zip_get_archive_comment(zip, &length, ZIP_FL_ENC_RAW) : nullptr;
    std::string out = comment ? std::string(comment, static_cast<std::size_t>(length)) : std::string();
    if (zip)
        zip_discard(zip);
    return out;
}

// Changes the recorded CRC of one entry in both its local and central header.
std::string WithBrokenCrc(std::string zip, const std::string& name)
{
    // Walks every local file header and every central directory header. In the zip format the name
    // starts at offset 30 and the CRC at 14 in a local header, and at 46 and 16 in a central
    // header.
    for (const std::string& signature : {std::string("PK\x03\x04", 4), std::string("PK\x01\x02", 4)}) {
        const std::size_t nameOffset = signature[2] == '\x03' ? 30 : 46;
        const std::size_t crcOffset = signature[2] == '\x03' ? 14 : 16;
        for (auto at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4)) {
            // Only name.size() bytes are compared, so any entry whose name begins with name is
            // also hit. XOR with 0x5a always changes the first CRC byte, so both copies of the
            // checksum become wrong together.
            if (zip.compare(at + nameOffset, name.size(), name) == 0)
                zip[at + crcOffset] = static_cast<char>(zip[at + crcOffset] ^ 0x5a);
        }
    }
    return zip;
}

// Sets a size that the central directory records for one entry: packed (at 20) or unpacked (at 24).
std::string WithSizeClaimed(std::string zip, const std::string& name, std::size_t field, std::uint32_t size)
{
    // Only central directory headers are changed; local headers keep their true sizes.
    const std::string central("PK\x01\x02", 4);
    for (auto at = zip.find(central); at != std::string::npos; at = zip.find(central, at + 4)) {
        if (zip.compare(at + 46, name.size(), name) == 0) {
            for (std::size_t i = 0; i < 4; ++i)
                zip[at + field + i] = static_cast<char>((size >> (8 * i)) & 0xff);
        }
    }
    return zip;
}

std::vector<std::pair<std::string, std::string>>
MinimalEntries(const std::string& mainName, const std::string& relTarget,
               const std::string& relType = kRelType + "officeDocument")
{
    // Always three entries in this order: [0] content types, [1] package relationships, [2] the
    // main part. Tests replace or remove entries by these indexes. The relationship's target and
    // type are separate from mainName, so their spelling can vary while the override still names
    // the real part.
    return {{"[Content_Types].xml",
             ContentTypes("<Override PartName=\"/" + mainName + "\" ContentType=\"" + kMainType + "\"/>")},
            {"_rels/.rels", Rels(Rel("rId1", relType, relTarget))},
            {mainName, Document(testsupport::Para("Hello"))}};
}

// The main part is found from the package relationship, not from its name. This holds for a
// relative target, a leading slash, a ./ prefix and the alternative relationship type namespace.
TEST(PackageOpen, FindsMainPartThroughPackageRelationship)
{
    struct Case {
        std::string mainName, target, type;
    };
    const Case cases[] = {
        {"word/document.xml", "word/document.xml", kRelType + "officeDocument"},
        {"word/blah_blah.xml", "word/blah_blah.xml", kRelType + "officeDocument"},
        {"word/document2.xml", "/word/document2.xml", kRelType + "officeDocument"},
        {"main/Body.xml", "./main/Body.xml", kRelType + "officeDocument"},
        {"word/document.xml", "word/document.xml",
         "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target + " " + c.type);
        // Each case writes the same path again and opens it anew.
        const fs::path file = dir / "doc.docx";
        testsupport::WriteZip(file, MinimalEntries(c.mainName, c.target, c.type));
        auto package = Package::Open(file);
        EXPECT_EQ(package->MainPartName(), c.mainName);
        EXPECT_EQ(package->ContentType(c.mainName), kMainType);
        // Xml parses the part; its root element name proves the right bytes were read.
        EXPECT_STREQ(package->Xml(c.mainName).document_element().name(), "w:document");
    }
}

// Targets resolve against the source part's folder. Here that is word/ for document.xml, and a
// leading slash means the package root.
TEST(PackageOpen, ResolvesRelationshipTargets)
{
    TempDir dir;
    const fs::path file = dir / "rels.docx";
    auto entries = MinimalEntries("word/document.xml", "word/document.xml");
    entries.emplace_back("word/_rels/document.xml.rels",
                         Rels(Rel("rId1", kRelType + "header", "header1.xml")
                              + Rel("rId2", kRelType + "customXml", "../customXml/item1.xml")
                              + Rel("rId3", kRelType + "image", "/word/media/image%201.png")
                              + Rel("rId4", kRelType + "hyperlink", "https://example.com/a.docx", true)
                              + Rel("rId5", kRelType + "footer", "../../../word/./footer1.xml")
                              + Rel("rId6", kRelType + "image", "MEDIA/Pic.PNG")));
    // Gives the case-varied target MEDIA/Pic.PNG a stored part to resolve to; the result takes the
    // stored spelling.
    entries.emplace_back("word/media/pic.png", "png");
    testsupport::WriteZip(file, entries);
    auto package = Package::Open(file);
    const auto rels = package->Relationships("word/document.xml");
    ASSERT_EQ(rels.size(), 6u);
    // Worked targets: header1.xml becomes word/header1.xml. ../customXml/item1.xml leaves word/.
    // %20 is decoded to a space. ../../../word/./footer1.xml goes up no further than the root and
    // drops the dot segment. An external link has no part.
    const std::pair<std::string, std::string> expected[] = {
        {"header1.xml", "word/header1.xml"},
        {"../customXml/item1.xml", "customXml/item1.xml"},
        {"/word/media/image%201.png", "word/media/image 1.png"},
        {"https://example.com/a.docx", ""},
        {"../../../word/./footer1.xml", "word/footer1.xml"},
        {"MEDIA/Pic.PNG", "word/media/pic.png"}, // part names compare without case
    };
    for (std::size_t i = 0; i < rels.size(); ++i) {
        EXPECT_EQ(rels[i].target, expected[i].first);
        EXPECT_EQ(rels[i].targetPart, expected[i].second);
        // A relationship is external exactly when it resolves to no part.
        EXPECT_EQ(rels[i].external, expected[i].second.empty());
    }
    // A part without a rels part yields no relationships rather than an error.
    EXPECT_TRUE(package->Relationships("word/settings.xml").empty());
    // An empty source name selects the package-level relationships.
    EXPECT_EQ(package->Relationships("")[0].targetPart, "word/document.xml");
}

TEST(PackageOpen, EachUnusableFileFailsWithADescriptionNamingIt)
{
    TempDir dir;
    const std::string ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    // Spreads ASCII to little-endian UTF-16 by putting a zero byte after each character, so "ab"
    // becomes a, 0, b, 0.
    auto utf16 = [](const std::string& ascii) {
        std::string out;
        for (char c : ascii)
            out += std::string{c, '\0'};
        return out;
    };
    testsupport::WriteDocx(dir / "valid.docx", {});
    const std::string valid = testsupport::ReadFile(dir / "valid.docx");
    auto noMain = MinimalEntries("word/document.xml", "word/document.xml");
    // Package relationships that keep the main part in the zip but have no officeDocument
    // relationship.
    noMain[1].second = Rels(Rel("rId1", kRelType + "extended-properties", "docProps/app.xml"));
    auto mainMissing = MinimalEntries("word/document.xml", "word/document.xml");
    // Drops the main part, the last entry, while the package relationship still points at it.
    mainMissing.pop_back();
    auto workbook = MinimalEntries("xl/workbook.xml", "xl/workbook.xml");
    // The main override names a spreadsheet main content type instead of a word-processing one.
    workbook[0].second = ContentTypes(
        R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)");
    auto malformed = MinimalEntries("word/document.xml", "word/document.xml");
    // w:body is never closed, so the part is not well-formed XML.
    malformed[2].second = "<w:document><w:body></w:document>";
    // A zip whose main part is stored rather than deflated, so the checksum case is tried on both
    // methods.
    WriteZipWithStored(dir / "stored.docx", MinimalEntries("word/document.xml", "word/document.xml"),
                       {"word/document.xml"});
    const std::string stored = testsupport::ReadFile(dir / "stored.docx");
    auto noTypes = MinimalEntries("word/document.xml", "word/document.xml");
    // Removes entry [0], the content types list.
    noTypes.erase(noTypes.begin());

    struct Case {
        std::string file;
        std::string bytes; // written as they are, unless entries are given
        std::vector<std::pair<std::string, std::string>> entries;
        std::string expected;
    };
    // Cases with no entries are written raw; empty.docx thus becomes a zero-byte file.
    const Case cases[] = {
        {"empty.docx", "", {}, "\"empty.docx\" is empty (0 bytes)"},
        {"report.doc",
         ole + std::string(600, '\0') + utf16("WordDocument"),
         {},
         "\"report.doc\" is a Word 97-2003 document (.doc); only .docx, .docm, .dotx and .dotm documents can be "
         "changed."},
        {"secret.docx",
         ole + std::string(600, '\0') + utf16("EncryptionInfo") + utf16("EncryptedPackage"),
         {},
         "\"secret.docx\" is encrypted with a password"},
        {"~$port.docx",
         std::string("\x05jdoe  ", 7) + std::string(150, '\x01'),
         {},
         "\"~$port.docx\" is not a document but the owner file Word keeps beside a document that is open."},
        {"notes.docx", "just some text", {}, "\"notes.docx\" is not a Word document: it is not a zip package"},
        {"letter.docx", "{\\rtf1\\ansi hello}", {}, "\"letter.docx\" is a Rich Text Format (RTF) document"},
        {"cut.docx",
         valid.substr(0, valid.size() - 60),
         {},
         "\"cut.docx\" is damaged: the end of its zip package is missing"},
        {"crc.docx",
         WithBrokenCrc(valid, "word/settings.xml"),
         {},
         "\"crc.docx\" is damaged: its part \"word/settings.xml\" fails its checksum (CRC)."},
        {"crc-stored.docx",
         WithBrokenCrc(stored, "word/document.xml"),
         {},
         "\"crc-stored.docx\" is damaged: its part \"word/document.xml\" fails its checksum (CRC)."},
        {"theme.docx", {}, noMain, "\"theme.docx\" is not a Word document: its package has no main document part."},
        {"hollow.docx",
         {},
         mainMissing,
         "\"hollow.docx\" is damaged: its main document part \"word/document.xml\" is missing."},
        {"sheet.docx", {}, workbook, "\"sheet.docx\" is not a Word document but an Excel workbook."},
        {"broken.docx",
         {},
         malformed,
         "\"broken.docx\" is damaged: the XML of its part \"word/document.xml\" is malformed"},
        {"bare.docx", {}, noTypes, "\"bare.docx\" is not a Word document: its package has no list of content types"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = dir / c.file;
        if (c.entries.empty())
            WriteBytes(file, c.bytes);
        else
            testsupport::WriteZip(file, c.entries);
        // Only the start of each message is compared, because some messages go on with more
        // detail. The streamed second call shows the full text when a case fails.
        EXPECT_EQ(ErrorOpening(file).substr(0, c.expected.size()), c.expected) << ErrorOpening(file);
    }

    // Missing paths, fifos and folders each get their own wording instead of a generic open
    // failure.
    EXPECT_EQ(ErrorOpening(dir / "absent.docx"), "\"absent.docx\" was not found.");
    ASSERT_EQ(::mkfifo((dir / "pipe.docx").c_str(), 0600), 0);
    EXPECT_EQ(ErrorOpening(dir / "pipe.docx"), "\"pipe.docx\" is not a document file (it is a device or a pipe).");
    fs::create_directory(dir / "folder.docx");
    EXPECT_EQ(ErrorOpening(dir / "folder.docx"), "\"folder.docx\" is a folder, not a document.");
}

TEST(PackageOpen, LimitsStopOversizedAndDeeplyNestedParts)
{
    TempDir dir;
    const fs::path bomb = dir / "bomb.docx";
    auto entries = MinimalEntries("word/document.xml", "word/document.xml");
    // 8 MiB of zeros (8u << 20 = 8388608 bytes), which deflate packs very tightly.
    entries.emplace_back("word/media/zeros.bin", std::string(8u << 20, '\0'));
    testsupport::WriteZip(bomb, entries);

    std::string nested;
    // 600 nested w:sdt elements, past the 512 levels that default limits allow.
    for (int i = 0; i < 600; ++i)
        nested += "<w:sdt>";
    for (int i = 0; i < 600; ++i)
        nested += "</w:sdt>";
    const fs::path deep = dir / "deep.docx";
    auto deepEntries = MinimalEntries("word/document.xml", "word/document.xml");
    deepEntries[2].second = Document(nested);
    testsupport::WriteZip(deep, deepEntries);

    struct Case {
        fs::path file;
        docx::Limits limits;
        std::string expected;
    };
    docx::Limits ratio; // deflated zeros pack about 1000 to 1
    ratio.maxRatio = 100;
    docx::Limits part;
    // 4 MiB per part is below the 8 MiB zeros part.
    part.maxPartBytes = 4u << 20;
    docx::Limits total;
    // Both limits are 6 MiB, yet the expected message is the total one, so the total check is what
    // reports this file.
    total.maxTotalBytes = 6u << 20;
    total.maxPartBytes = 6u << 20;
    docx::Limits count;
    // The bomb has four entries: the three minimal ones and the zeros part.
    count.maxEntries = 3;
    const Case cases[] = {
        {bomb, ratio,
         "\"bomb.docx\" cannot be opened safely: its part \"word/media/zeros.bin\" unpacks to more than 100 times its "
         "packed size (a decompression bomb)."},
        {bomb, part,
         "\"bomb.docx\" cannot be opened safely: its part \"word/media/zeros.bin\" unpacks to more than 4 MB."},
        {bomb, total, "\"bomb.docx\" cannot be opened safely: its parts unpack to more than 6 MB in all."},
        {bomb, count, "\"bomb.docx\" has too many parts (4; at most 3 are accepted)."},
        {deep,
         {},
         "\"deep.docx\" cannot be opened safely: the XML of its part \"word/document.xml\" is nested more than 512 "
         "levels deep."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(ErrorOpening(c.file, c.limits), c.expected);
    }
    // With default limits the ratio limit is 1000, and the zeros still trip it.
    EXPECT_EQ(
        ErrorOpening(bomb), // deflate packs at most about 1030 to 1
        "\"bomb.docx\" cannot be opened safely: its part \"word/media/zeros.bin\" unpacks to more than 1000 times "
        "its packed size (a decompression bomb).");
}

TEST(PackageOpen, AMemoryBudgetRefusesWhatItCannotHoldBeforeParsing)
{
    TempDir dir;
    const fs::path file = dir / "big.docx";
    testsupport::DocxSpec spec;
    // 4000 paragraphs make a main part big enough for the budget to matter.
    for (int i = 0; i < 4000; ++i)
        spec.body += testsupport::Para("paragraph " + std::to_string(i) + " of a document too big for its budget");
    testsupport::WriteDocx(file, spec);
    // The least budget that opens it: what opening estimates it to need.
    std::uint64_t refused = 0, needed = 1ull << 40;
    while (needed - refused > 1) {
        docx::Limits limits;
        limits.memoryBudget = refused + (needed - refused) / 2;
        (ErrorOpening(file, limits).empty() ? needed : refused) = limits.memoryBudget;
    }
    // The needed budget is more than ten times the main part's unpacked size.
    EXPECT_GT(needed, 10 * testsupport::ReadZipEntry(file, "word/document.xml").size());
    docx::Limits budget;
    // One byte less than needed must fail with the memory message, and needed itself must open
    // cleanly.
    budget.memoryBudget = needed - 1;
    const std::string error = ErrorOpening(file, budget);
    EXPECT_EQ(error.rfind("\"big.docx\" cannot be changed within the memory allowed: it needs about ", 0), 0u) << error;
    budget.memoryBudget = needed;
    EXPECT_EQ(ErrorOpening(file, budget), "");
    WriteBytes(dir / "not-a-zip.docx", "plain text");
    // The estimate reports 0 for a file that is not a zip instead of throwing.
    EXPECT_EQ(docx::EstimatedMemory(dir / "not-a-zip.docx", {}), 0u);
}

// A directory may claim gigabytes for a file of kilobytes: nothing may be allocated on such a
// claim, whether the file is estimated or opened.
TEST(PackageOpen, SizesTheDirectoryClaimsAreNotTakenAtTheirWord)
{
#if defined(__SANITIZE_ADDRESS__)
    // The skip sits before any setup, so nothing is written under a sanitizer.
    GTEST_SKIP() << "the address space limit this test sets would stop the sanitizer's own mappings";
#endif
    TempDir dir;
    testsupport::WriteDocx(dir / "valid.docx", {});
    const std::string valid = testsupport::ReadFile(dir / "valid.docx");
    struct Case {
        std::string part;
        std::vector<std::size_t> fields;
        std::uint32_t claim;
        std::string expected; // how opening ends; libzip reads an entry from its local header on, so
            // a wrong packed size may well unpack whole
    };
    // 0xFFFFFF00 claims almost 4 GiB. A false packed size alone opens normally. A false unpacked
    // size on document.xml is refused at the 512 MB part limit. Setting both to 128 MiB is refused
    // as a bomb. On settings.xml the shortfall is reported as damage.
    const Case cases[] = {
        {"_rels/.rels", {20}, 0xFFFFFF00u, ""},
        {"word/document.xml", {20}, 0xFFFFFF00u, ""},
        {"word/document.xml",
         {24},
         0xFFFFFF00u,
         "\"claims.docx\" cannot be opened safely: its part \"word/document.xml\" unpacks to more than 512 MB."},
        {"word/document.xml",
         {20, 24},
         128u << 20,
         "\"claims.docx\" cannot be opened safely: its part \"word/document.xml\" unpacks to more than 1000 times its "
         "packed size (a decompression bomb)."},
        {"word/settings.xml",
         {24},
         0xFFFFFF00u,
         "\"claims.docx\" is damaged: its part \"word/settings.xml\" unpacks to less than its zip directory says."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part + " " + std::to_string(c.fields.size()));
        const fs::path file = dir / "claims.docx";
        std::string bytes = valid;
        for (const std::size_t field : c.fields)
            bytes = WithSizeClaimed(bytes, c.part, field, c.claim);
        WriteBytes(file, bytes);
        // EXPECT_EXIT runs the block in a child process, so the 1 GiB address-space limit stays
        // there. An allocation sized by a claim near 4 GiB would fail under it. Exit codes: 3 if
        // the limit cannot be set, 2 on the wrong message, 0 when the message starts as expected.
        // _Exit skips destructors and flushing.
        EXPECT_EXIT(
            {
                rlimit space{};
                space.rlim_cur = space.rlim_max = 1ull << 30;
                if (setrlimit(RLIMIT_AS, &space) != 0)
                    std::_Exit(3);
                word::ChangeCost change;
                change.edits = word::ChangeCost::Edits::LineStart;
                // The opening checks as ever what the estimate read ahead.
                stories::ReadAhead readAhead;
                docx::EstimatedMemory(file, change);
                const std::string error = ErrorOpening(file);
                std::_Exit(error.starts_with(c.expected) ? 0 : 2);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// What the estimate read is taken by the opening that follows only while the file holds the same
// bytes: a file written over in between (at the same size, or in a moment, as another program
// saving may) is read again, and the estimate's unpacked parts go with what it read.
TEST(PackageOpen, TakesWhatTheEstimateReadOnlyWhileTheFileHoldsTheSameBytes)
{
    TempDir dir;
    const fs::path file = dir / "ahead.docx";
    // A replace edit gives EstimatedMemory a change to estimate for.
    word::ChangeCost change;
    change.edits = word::ChangeCost::Edits::Replace;
    change.replacements = {{u"one", u"two"}};
    // Opens the file afresh each time and returns the text of the first w:t in the main part.
    const auto mainText = [&] {
        auto package = Package::Open(file);
        return std::string(package->Xml(package->MainPartName()).select_node("//w:t").node().text().get());
    };
    // Rewrites the file at the same path with a single paragraph of the given text.
    const auto write = [&](const std::string& text) {
        testsupport::DocxSpec spec;
        spec.body = testsupport::Para(text);
        testsupport::WriteDocx(file, spec);
    };
    // All three texts have the same UTF-8 length. The third differs from the first only in its
    // four-byte character.
    const std::string texts[] = {"one 🙂 first", "two 🙂 other", "one 𐌰 first"}; // the last at the first's size
    for (const std::string& later : {texts[1], texts[2]}) {
        SCOPED_TRACE(later);
        write(texts[0]);
        // The read-ahead is scoped to one loop pass, so each pass starts without anything read
        // ahead.
        stories::ReadAhead readAhead;
        ASSERT_GT(docx::EstimatedMemory(file, change), 0u);
        // This opening takes what the estimate just read, and must show the first text.
        EXPECT_EQ(mainText(), texts[0]);
        // Taken once: the next opening reads for itself.
        ASSERT_GT(docx::EstimatedMemory(file, change), 0u);
        // Rewritten after the second estimate, so what that estimate read is stale.
        write(later);
        // The opening must notice the new bytes and read them itself instead of using the stale
        // read-ahead.
        EXPECT_EQ(mainText(), later);
    }
}

TEST(PackageXml, KeepsWhitespaceTextAndDeclarationAndIgnoresDoctype)
{
    TempDir dir;
    const fs::path file = dir / "ws.docx";
    auto entries = MinimalEntries("word/document.xml", "word/document.xml");
    // A byte-order mark, a DOCTYPE with an external entity, indentation and a whitespace-only run.
    entries[2].second = "\xEF\xBB\xBF" + kHead + "<!DOCTYPE w:document [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>"
                        + "<w:document" + testsupport::NamespaceDeclarations() + ">\n  <w:body>\n    "
                        + testsupport::P(testsupport::R(" ") + testsupport::R("&xxe;a"))
                        + "\n  </w:body>\n</w:document>";
    testsupport::WriteZip(file, entries);
    auto package = Package::Open(file);
    pugi::xml_node body = package->Xml("word/document.xml").document_element().child("w:body");
    // A run whose only text is a space keeps it, so whitespace-only text is not dropped.
    EXPECT_STREQ(body.child("w:p").first_child().child("w:t").text().get(), " ");
    EXPECT_STREQ(body.child("w:p").last_child().child("w:t").text().get(), "&xxe;a"); // not expanded, not fetched

    // Edits the tree and marks the part changed, so SaveAs serializes it instead of copying the
    // packed bytes.
    body.child("w:p").append_child("w:r").append_child("w:t").text().set("new");
    package->MarkChanged("word/document.xml");
    package->SaveAs(dir / "out.docx");
    const std::string saved = testsupport::ReadZipEntry(dir / "out.docx", "word/document.xml");
    // The declaration is written again with standalone="yes", with no byte-order mark and nothing
    // before the root element.
    EXPECT_EQ(saved.rfind(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document)", 0), 0u) << saved;
    // The original indentation between elements is written back unchanged.
    EXPECT_NE(saved.find(">\n  <w:body>\n    <w:p>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<w:r><w:t>new</w:t></w:r></w:p>\n  </w:body>"), std::string::npos) << saved;
    // The DOCTYPE is gone from the saved part.
    EXPECT_EQ(saved.find("DOCTYPE"), std::string::npos);
}

TEST(PackageSave, CopiesUntouchedPartsByteForByteAndRepacksChangedOnes)
{
    TempDir dir;
    const fs::path file = dir / "report.docx";
    auto entries = MinimalEntries("word/document.xml", "word/document.xml");
    // 5003 bytes of image data, which are stored uncompressed below.
    entries.emplace_back("word/media/image1.png", std::string(5000, 'x') + "end");
    entries.emplace_back("docProps/app.xml", kHead + "<Properties/>");
    // The literal is split after \x81 because a hex escape would otherwise take in the hex digits
    // b and e that follow. The result is a raw name byte that is not UTF-8.
    entries.emplace_back("word/embeddings/\x81"
                         "ber.bin",
                         "a name in the old DOS code page");
    // A folder entry with no content, put first to check that saving keeps entry order.
    entries.insert(entries.begin(), {"customXml/", ""});
    WriteZipWithStored(file, entries, {"word/media/image1.png", "_rels/.rels"});
    // Snapshot of the stored form before any save: name, method and packed bytes.
    const auto before = RawEntries(file);

    auto package = Package::Open(file);
    package->Xml("word/document.xml").document_element().append_attribute("w:x").set_value("1");
    package->MarkChanged("word/document.xml");
    package->SaveAs(dir / "copy.docx"); // another path
    package->SaveAs(file); // over itself

    // Checks both the save to another path and the save over the opened file itself.
    for (const fs::path& saved : {dir / "copy.docx", file}) {
        EXPECT_EQ(ArchiveComment(saved), "kept");
        const auto after = RawEntries(saved);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            SCOPED_TRACE(before[i].name);
            EXPECT_EQ(after[i].name, before[i].name);
            if (before[i].name == "word/document.xml") {
                // The changed part is repacked with deflate, and its new attribute is present.
                EXPECT_EQ(after[i].method, ZIP_CM_DEFLATE);
                EXPECT_NE(testsupport::ReadZipEntry(saved, "word/document.xml").find("w:x=\"1\""), std::string::npos);
            } else {
                // Every other entry, stored or deflated, is identical in name, method and packed
                // bytes.
                EXPECT_EQ(after[i], before[i]);
            }
        }
    }
    // Only the two documents are left; no temporary file from either save remains.
    std::set<std::string> left;
    for (const auto& item : fs::directory_iterator(dir.path()))
        left.insert(item.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"report.docx", "copy.docx"}));
}

TEST(PackageSave, NewPartsGetRelationshipsAndContentTypes)
{
    TempDir dir;
    const fs::path file = dir / "new.docx";
    testsupport::DocxSpec spec;
    spec.body = testsupport::Para("x");
    spec.header = testsupport::Para("h");
    testsupport::WriteDocx(file, spec);
    auto package = Package::Open(file);
    const std::string headerType = "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml";

    // %d is filled with a number. header1 already exists from spec.header, so the first unused
    // name is header2.
    const std::string name = package->UnusedPartName("word/header%d.xml");
    EXPECT_EQ(name, "word/header2.xml");
    package->AddXmlPart(name, headerType);
    package->Xml(name).append_child("w:hdr");
    // The target is relative to word/, the folder of document.xml.
    const std::string id = package->AddRelationship("word/document.xml", kRelType + "header", "header2.xml");
    // A part without relationships gets its rels part on demand.
    const std::string imageId = package->AddRelationship(name, kRelType + "image", "media/image9.png");
    // The header's new rels part exists before saving.
    EXPECT_TRUE(package->HasPart("word/_rels/header2.xml.rels"));
    package->SaveAs(file);

    auto reopened = Package::Open(file);
    EXPECT_EQ(reopened->ContentType("word/header2.xml"), headerType);
    // A leading slash names the same part.
    EXPECT_STREQ(reopened->Xml("/word/header2.xml").document_element().name(), "w:hdr");
    std::set<std::string> ids;
    bool found = false;
    for (const auto& rel : reopened->Relationships("word/document.xml")) {
        // Relationship ids in a part stay unique after one is added.
        EXPECT_TRUE(ids.insert(rel.id).second) << "duplicate id " << rel.id;
        found = found || (rel.id == id && rel.targetPart == "word/header2.xml");
    }
    EXPECT_TRUE(found);
    const auto headerRels = reopened->Relationships("word/header2.xml");
    ASSERT_EQ(headerRels.size(), 1u);
    EXPECT_EQ(headerRels[0].id, imageId);
    EXPECT_EQ(headerRels[0].targetPart, "word/media/image9.png");
    const auto names = reopened->PartNames();
    // Existing parts keep their order at the front of the list.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 6),
              (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                                        "word/_rels/document.xml.rels", "word/settings.xml", "word/header1.xml"}));
}

class SaveRefusal : public ::testing::Test {
protected:
    // Writes the document and keeps its original bytes, then opens it and marks a change. Each
    // case therefore has a real write to refuse.
    void SetUp() override
    {
        testsupport::DocxSpec spec;
        spec.body = testsupport::Para("keep me");
        testsupport::WriteDocx(m_file, spec);
        m_original = testsupport::ReadFile(m_file);
        m_package = Package::Open(m_file);
        m_package->Xml("word/document.xml").document_element().append_attribute("w:changed").set_value("1");
        m_package->MarkChanged("word/document.xml");
    }

    // A refused save must leave the file and its folder exactly as they were.
    void ExpectRefused(const std::string& expected)
    {
        EXPECT_EQ(ErrorSaving(*m_package, m_file), expected);
        ExpectUntouched();
    }

    void ExpectUntouched()
    {
        EXPECT_EQ(testsupport::ReadFile(m_file), m_original);
        // No leftover temporary file may be in the folder; its name would contain the marker
        // checked below.
        for (const auto& item : fs::directory_iterator(m_dir.path()))
            EXPECT_EQ(item.path().filename().string().find(".~quillmend"), std::string::npos) << item.path();
    }

    TempDir m_dir;
    // m_dir is declared before m_file, so it is already constructed when m_file is built from it.
    fs::path m_file = m_dir / "OfficeReport.docx";
    std::string m_original;
    std::unique_ptr<Package> m_package;
};

TEST_F(SaveRefusal, ReadOnlyFile)
{
    // No write bit for anyone, so replacing the file must be refused.
    fs::permissions(m_file, fs::perms::owner_read | fs::perms::group_read);
    ExpectRefused("\"OfficeReport.docx\" could not be saved: the file is read-only.");
}

TEST_F(SaveRefusal, ReadOnlyFolder)
{
    // The file stays writable, but nothing new can be created in the folder, which is the reason
    // the save is refused here.
    fs::permissions(m_dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    ExpectRefused("\"OfficeReport.docx\" could not be saved: the folder \"" + m_dir.path().string()
                  + "\" is read-only.");
}

TEST_F(SaveRefusal, TargetsThatCannotBeWritten)
{
    fs::create_directory(m_dir / "taken.docx");
    // A target in a missing folder, and a target path already taken by a folder.
    const std::pair<fs::path, std::string> cases[] = {
        {m_dir / "missing" / "new.docx",
         "\"new.docx\" could not be saved: the folder \"" + (m_dir / "missing").string() + "\" does not exist."},
        {m_dir / "taken.docx", "\"taken.docx\" could not be saved: a folder of that name is in the way."},
    };
    for (const auto& [target, expected] : cases)
        EXPECT_EQ(ErrorSaving(*m_package, target), expected);
    ExpectUntouched();
}

TEST_F(SaveRefusal, LockFileOfAnotherProgramBesideIt)
{
    struct Case {
        std::string document, lock, expected;
    };
    const std::string open = " could not be saved: it is open in another program (";
    // Each case pairs a document with one lock file name the save must recognize beside it. For
    // OfficeReport.docx the owner file drops the first two characters of the name. essay.docx is
    // checked against two owner-file spellings.
    const Case cases[] = {
        {"OfficeReport.docx", "~$ficeReport.docx", "Word's owner file \"~$ficeReport.docx\""},
        {"Reports.docx", "~$eports.docx", "Word's owner file \"~$eports.docx\""}, // seven characters
        {"essay.docx", "~$essay.docx", "Word's owner file \"~$essay.docx\""}, // short names get a prefix
        {"essay.docx", "~$say.docx", "Word's owner file \"~$say.docx\""},
        {"OfficeReport.docx", ".~lock.OfficeReport.docx#", "LibreOffice's lock file \".~lock.OfficeReport.docx#\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lock);
        fs::path target = m_dir / c.document;
        // Copies the document to other targets so each has content to compare after the refusal.
        if (target != m_file)
            fs::copy_file(m_file, target, fs::copy_options::overwrite_existing);
        WriteBytes(m_dir / c.lock, "owner");
        const std::string before = testsupport::ReadFile(target);
        EXPECT_EQ(ErrorSaving(*m_package, target),
                  "\"" + c.document + "\"" + open + c.expected + " is beside it). Close it there and try again.");
        EXPECT_EQ(testsupport::ReadFile(target), before);
        // Removes this case's lock so the next case sees only its own.
        fs::remove(m_dir / c.lock);
    }
    EXPECT_NO_THROW(m_package->SaveAs(m_file)); // no lock left: the save goes through
}

TEST_F(SaveRefusal, AnotherProgramSavedTheDocumentMeanwhile)
{
    // As Word and most editors save: a new file renamed over the old one.
    WriteBytes(m_dir / "theirs.tmp", "their version");
    // The rename gives the path a different file, as an editor's save would.
    fs::rename(m_dir / "theirs.tmp", m_file);
    // The expected content is now the other program's version, which the refused save must not
    // touch.
    m_original = "their version";
    ExpectRefused("\"OfficeReport.docx\" was not saved: another program changed it during the run; the file is left as "
                  "that program wrote it, without this change.");
}

TEST_F(SaveRefusal, TheOpenedDocumentIsLockedUntilTheChangeIsSaved)
{
    docx::Limits impatient;
    // Zero patience makes a second Open fail at once instead of waiting for the lock that
    // m_package holds.
    impatient.lockPatience = std::chrono::milliseconds(0);
    EXPECT_EQ(ErrorOpening(m_file, impatient), "\"OfficeReport.docx\" is being changed by another program, which holds "
                                               "it locked; it was left alone.");
    // Saving releases the lock, so the following Open succeeds.
    m_package->SaveAs(m_file);
    EXPECT_EQ(ErrorOpening(m_file, impatient), "");
    // A second save checks against the file the first one wrote.
    EXPECT_NO_THROW(m_package->SaveAs(m_file));
}

TEST_F(SaveRefusal, FailedWriteLeavesOriginalAndNoTemporaryFile)
{
    // The file size limit makes the write fail part-way, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // A 600-byte file-size limit; the saved package is larger, so the write stops part-way.
    small.rlim_cur = 600;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string error = ErrorSaving(*m_package, m_file);
    // The old limit and signal handling are restored before the checks, so later writes and
    // cleanup are unaffected.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(error, "\"OfficeReport.docx\" could not be saved: file too large (over the file-size limit, or more than "
                     "the disk can hold in one file); the file on disk is unchanged.");
    ExpectUntouched();
}

TEST(PackageSave, KeepsThePermissionBitsOfTheFileItReplaces)
{
    TempDir dir;
    const fs::path file = dir / "shared.docx";
    testsupport::WriteDocx(file, {});
    // Owner read and write plus group read; the replacement file must end with the same bits.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    auto package = Package::Open(file);
    package->MarkChanged("word/document.xml");
    package->SaveAs(file);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(PackageSave, ThroughASymbolicLinkReplacesTheLinkedFile)
{
    TempDir dir;
    fs::create_directory(dir / "real");
    const fs::path real = dir / "real" / "doc.docx";
    testsupport::WriteDocx(real, {});
    fs::create_symlink(real, dir / "link.docx");
    auto package = Package::Open(dir / "link.docx");
    package->Xml("word/document.xml").document_element().append_attribute("w:x").set_value("1");
    package->MarkChanged("word/document.xml");
    package->SaveAs(dir / "link.docx");
    // The link itself remains a link, and the file it points to receives the change.
    EXPECT_TRUE(fs::is_symlink(dir / "link.docx"));
    EXPECT_NE(testsupport::ReadZipEntry(real, "word/document.xml").find("w:x=\"1\""), std::string::npos);
}

std::vector<fs::path> CorpusFiles(const std::string& folder)
{
    std::vector<fs::path> files;
    const fs::path corpus = testsupport::CorpusDir();
    // An empty list when no corpus directory is configured.
    if (corpus.empty())
        return files;
    for (const auto& item : fs::directory_iterator(corpus / folder)) {
        // Only regular files count, and .md files are skipped.
        if (item.is_regular_file() && item.path().extension() != ".md")
            files.push_back(item.path());
    }
    // Sorted so files are checked in a stable order.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(PackageCorpus, BadAndLegacyFilesFailWithADescription)
{
    if (testsupport::CorpusDir().empty())
        GTEST_SKIP() << "the corpus of real documents is not there";
    // Files with a specific expected message; every other file is expected to be reported as a
    // legacy .doc document.
    const std::map<std::string, std::string> expected = {
        {"poi-bug53475-password-is-pass.docx", "is encrypted with a password"},
        {"poi-truncated62886.docx", "is damaged: the end of its zip package is missing"},
        {"poi-clusterfuzz-testcase-minimized-POIXWPFFuzzer-6733884933668864.docx",
         "is damaged: its part \"word/theme/theme1.xml\" fails its checksum (CRC)."},
        {"poi-stress025.docx",
         "is not a Word document: its main part \"theme/theme/themeManager.xml\" is not a word-processing document."},
        {"docx2python-__strict.docx",
         "is not a document but the owner file Word keeps beside a document that is open."},
        {"poi-PasswordProtected.doc", "is a Word 97-2003 document (.doc)"},
    };
    auto files = CorpusFiles("bad");
    const auto legacy = CorpusFiles("doc");
    files.insert(files.end(), legacy.begin(), legacy.end());
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        const std::string error = ErrorOpening(file);
        // Each message must begin with the quoted file name and a space.
        EXPECT_EQ(error.rfind("\"" + name + "\" ", 0), 0u) << name << ": " << error;
        if (auto it = expected.find(name); it != expected.end())
            EXPECT_NE(error.find(it->second), std::string::npos) << error;
        else
            EXPECT_NE(error.find("is a Word 97-2003 document (.doc)"), std::string::npos) << error;
    }
}

TEST(PackageCorpus, EveryDocumentOpensAndSavesUnchanged)
{
    if (testsupport::CorpusDir().empty())
        GTEST_SKIP() << "the corpus of real documents is not there";
    TempDir dir;
    const auto files = CorpusFiles("docx");
    ASSERT_FALSE(files.empty());
    // No change is made before saving, so every entry must be copied unchanged and RawEntries must
    // match exactly.
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        try {
            auto package = Package::Open(file);
            EXPECT_TRUE(package->HasPart(package->MainPartName()));
            const fs::path copy = dir / file.filename();
            package->SaveAs(copy);
            EXPECT_EQ(RawEntries(copy), RawEntries(file));
            auto reopened = Package::Open(copy);
            EXPECT_EQ(reopened->PartNames(), package->PartNames());
            EXPECT_EQ(reopened->MainPartName(), package->MainPartName());
        } catch (const docx::Error& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

} // namespace
