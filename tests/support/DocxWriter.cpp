/*
 * Builds small Word packages on disk for tests and reads zips back to check them. WriteDocx turns
 * a DocxSpec into the content types, relationships, main document, settings and optional story
 * parts, as an ordered list of entries that WriteZip writes through libzip. P, R, Para,
 * FloatingTextBox and MixedDocument produce the WordprocessingML fragments a spec's body and
 * stories are made of, and these rely on the prefixes NamespaceDeclarations puts on every root.
 * ReadZipEntry and ZipEntryNames open a written package read-only, and TempDir and CorpusDir give
 * tests a scratch folder and the sample documents.
 */
#include "tests/support/DocxWriter.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace fs = std::filesystem;

// Every generated root element carries these declarations, so any fragment may use any of these
// prefixes; mc:Ignorable lists w14 so that readers which do not know it may skip its markup.
std::string NamespaceDeclarations()
{
    return R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
           R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
           R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
           R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
           R"( xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture")"
           R"( xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape")"
           R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006")"
           R"( xmlns:v="urn:schemas-microsoft-com:vml")"
           R"( xmlns:o="urn:schemas-microsoft-com:office:office")"
           R"( xmlns:w10="urn:schemas-microsoft-com:office:word")"
           R"( xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml")"
           R"( mc:Ignorable="w14")";
}

// libzip reads buffer sources only when zip_close writes the archive, so the strings in entries
// must stay unchanged until this call returns; entries are written in the order given.
void WriteZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries,
              const std::vector<std::string>& stored)
{
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        throw std::runtime_error("cannot create zip " + path.string());
    for (const auto& [name, content] : entries) {
        zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
        // A null source or a failed add gives -1; the source was not taken over by the archive, so
        // it is freed here, and zip_discard drops the archive without writing it.
        const zip_int64_t index = source ? zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            zip_source_free(source);
            zip_discard(zip);
            throw std::runtime_error("cannot add " + name);
        }
        // Only names listed in stored are written uncompressed; the others keep libzip's default
        // method.
        if (std::find(stored.begin(), stored.end(), name) != stored.end())
            zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // A failed zip_close leaves the handle open, so it is discarded to free it.
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        throw std::runtime_error("cannot write zip " + path.string());
    }
}

// The name must match exactly (no case-insensitive flag); the buffer is sized from the size the
// directory declares, and a short or failed read throws.
std::string ReadZipEntry(const fs::path& path, const std::string& name)
{
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip)
        throw std::runtime_error("cannot open zip " + path.string());
    zip_stat_t st;
    if (zip_stat(zip, name.c_str(), 0, &st) != 0) {
        zip_discard(zip);
        throw std::runtime_error("no entry " + name + " in " + path.string());
    }
    std::string data(st.size, '\0');
    zip_file_t* file = zip_fopen(zip, name.c_str(), 0);
    const zip_int64_t got = file ? zip_fread(file, data.data(), st.size) : -1;
    if (file)
        zip_fclose(file);
    zip_discard(zip);
    // A failed zip_fopen leaves got at -1, so it also ends here.
    if (got != static_cast<zip_int64_t>(st.size))
        throw std::runtime_error("cannot read " + name);
    return data;
}

// Names in the directory's order, directory entries included.
std::vector<std::string> ZipEntryNames(const fs::path& path)
{
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip)
        throw std::runtime_error("cannot open zip " + path.string());
    std::vector<std::string> names;
    const zip_int64_t n = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        names.emplace_back(zip_get_name(zip, static_cast<zip_uint64_t>(i), 0));
    zip_discard(zip);
    return names;
}

namespace {

// Prefixes completed by a suffix, e.g. kRelDoc + "settings" or kCtWord + "document.main+xml".
const char* const kRelDoc = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const char* const kCtWord = "application/vnd.openxmlformats-officedocument.wordprocessingml.";

std::string XmlHead()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
}

} // namespace

// Entries go in this order: content types, package relationships, document, its relationships,
// settings, then the story parts and extraParts in the order they were added. Settings is always
// present, referenced as rIdSettings.
void WriteDocx(const fs::path& path, const DocxSpec& spec)
{
    std::vector<std::pair<std::string, std::string>> parts;
    std::ostringstream types, rels, sect;
    types << XmlHead() << R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
          << R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
          << R"(<Default Extension="xml" ContentType="application/xml"/>)"
          << R"(<Default Extension="png" ContentType="image/png"/>)"
          << R"(<Override PartName="/word/document.xml" ContentType=")" << kCtWord << R"(document.main+xml"/>)"
          << R"(<Override PartName="/word/settings.xml" ContentType=")" << kCtWord << R"(settings+xml"/>)";
    rels << XmlHead() << R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         << R"(<Relationship Id="rIdSettings" Type=")" << kRelDoc << R"(settings" Target="settings.xml"/>)";

    // An empty inner adds nothing at all: no override, no relationship, no part. A header "<w:p/>"
    // gives word/header1.xml with root w:hdr, content type kCtWord + "header+xml" and relationship
    // rIdHeader1.
    auto addStory = [&](const std::string& inner, const std::string& name, const std::string& root,
                        const std::string& type, const std::string& id) {
        if (inner.empty())
            return;
        types << R"(<Override PartName="/word/)" << name << R"(" ContentType=")" << kCtWord << type << R"(+xml"/>)";
        rels << R"(<Relationship Id=")" << id << R"(" Type=")" << kRelDoc << type << R"(" Target=")" << name
             << R"("/>)";
        parts.emplace_back("word/" + name,
                           XmlHead() + "<w:" + root + NamespaceDeclarations() + ">" + inner + "</w:" + root + ">");
    };
    addStory(spec.header, "header1.xml", "hdr", "header", "rIdHeader1");
    addStory(spec.footer, "footer1.xml", "ftr", "footer", "rIdFooter1");
    const std::string noteSeparators
        = R"(<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>)"
          R"(<w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>)";
    // Checked here because the separators would make inner non-empty even when there are no
    // footnotes.
    if (!spec.footnotes.empty())
        addStory(noteSeparators + spec.footnotes, "footnotes.xml", "footnotes", "footnotes", "rIdFootnotes");
    if (!spec.endnotes.empty()) {
        std::string separators = noteSeparators;
        // Each search starts again from the beginning; "endnote" holds no "footnote", so the loop
        // ends after the four tag names (two opening, two closing) are replaced.
        for (auto pos = separators.find("footnote"); pos != std::string::npos; pos = separators.find("footnote"))
            separators.replace(pos, 8, "endnote");
        addStory(separators + spec.endnotes, "endnotes.xml", "endnotes", "endnotes", "rIdEndnotes");
    }
    addStory(spec.comments, "comments.xml", "comments", "comments", "rIdComments");
    // Written as given: type here is a full relationship URI, not a suffix of kRelDoc.
    for (const auto& [id, type, target] : spec.extraRelationships)
        rels << R"(<Relationship Id=")" << id << R"(" Type=")" << type << R"(" Target=")" << target << R"("/>)";
    // Each extra part maps its name to (content, content type); an empty content type adds no
    // override, leaving the part to the Default for its extension (rels, xml or png). The name has
    // no leading slash; the override adds one.
    for (const auto& [name, content] : spec.extraParts) {
        if (!content.second.empty())
            types << R"(<Override PartName="/)" << name << R"(" ContentType=")" << content.second << R"("/>)";
        parts.emplace_back(name, content.first);
    }
    types << "</Types>";
    rels << "</Relationships>";

    // The header and footer references appear only when those stories were written, matching the
    // relationship ids addStory used.
    sect << "<w:sectPr>";
    if (!spec.header.empty())
        sect << R"(<w:headerReference w:type="default" r:id="rIdHeader1"/>)";
    if (!spec.footer.empty())
        sect << R"(<w:footerReference w:type="default" r:id="rIdFooter1"/>)";
    // 12240 by 15840 twips is 8.5 by 11 inches at 1440 twips an inch; sectPrInner follows the page
    // size.
    sect << R"(<w:pgSz w:w="12240" w:h="15840"/>)" << spec.sectPrInner << "</w:sectPr>";

    std::vector<std::pair<std::string, std::string>> entries;
    entries.emplace_back("[Content_Types].xml", types.str());
    entries.emplace_back(
        "_rels/.rels", XmlHead()
                           + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                             R"(<Relationship Id="rId1" Type=")"
                           + std::string(kRelDoc) + R"(officeDocument" Target="word/document.xml"/></Relationships>)");
    entries.emplace_back("word/document.xml", XmlHead() + "<w:document" + NamespaceDeclarations() + "><w:body>"
                                                  + spec.body + sect.str() + "</w:body></w:document>");
    entries.emplace_back("word/_rels/document.xml.rels", rels.str());
    entries.emplace_back("word/settings.xml", XmlHead() + "<w:settings" + NamespaceDeclarations() + ">"
                                                  + spec.settingsInner + "</w:settings>");
    for (auto& part : parts)
        entries.push_back(std::move(part));
    WriteZip(path, entries);
}

// The w:pPr wrapper is written only when properties are given.
std::string P(const std::string& runs, const std::string& pPr)
{
    return "<w:p>" + (pPr.empty() ? std::string() : "<w:pPr>" + pPr + "</w:pPr>") + runs + "</w:p>";
}

std::string R(const std::string& text, const std::string& rPr)
{
    // xml:space="preserve" keeps the leading, trailing and doubled spaces the text holds; text is
    // inserted as is, so it must already be valid XML content.
    return "<w:r>" + (rPr.empty() ? std::string() : "<w:rPr>" + rPr + "</w:rPr>") + "<w:t xml:space=\"preserve\">"
           + text + "</w:t></w:r>";
}

std::string Para(const std::string& text)
{
    return P(R(text));
}

// The same paragraph appears twice, in the DrawingML choice and in the VML fallback; the extent
// 914400 by 457200 EMU is 1 by 0.5 inches at 914400 EMU an inch. id is used both as docPr's id and
// in the shape id "Box" + id.
std::string FloatingTextBox(const std::string& id, const std::string& text)
{
    const std::string content = "<w:txbxContent>" + Para(text) + "</w:txbxContent>";
    return "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing>"
           "<wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" simplePos=\"0\" relativeHeight=\"1\" "
           "behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/>"
           "<wp:positionH relativeFrom=\"column\"><wp:posOffset>0</wp:posOffset></wp:positionH>"
           "<wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>0</wp:posOffset></wp:positionV>"
           "<wp:extent cx=\"914400\" cy=\"457200\"/><wp:wrapSquare wrapText=\"bothSides\"/>"
           "<wp:docPr id=\""
           + id + "\" name=\"Text Box " + id
           + "\"/>"
             "<a:graphic><a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">"
             "<wps:wsp><wps:spPr/><wps:txbx>"
           + content
           + "</wps:txbx><wps:bodyPr/></wps:wsp>"
             "</a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>"
             "<mc:Fallback><w:pict><v:shape id=\"Box"
           + id + "\" type=\"#_x0000_t202\"><v:textbox>" + content
           + "</v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>";
}

// Indices 25, 75, 125 and so on become a one-row, two-cell table instead of a paragraph; with 60,
// index 25 is a table and the other 59 are paragraphs. The paragraphs mix doubled spaces, a tab,
// bold and italic runs and UTF-8 "é", and a header and footer are always set.
DocxSpec MixedDocument(int paragraphs)
{
    DocxSpec spec;
    for (int i = 0; i < paragraphs; ++i) {
        if (i % 50 == 25) {
            spec.body += "<w:tbl><w:tblGrid><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid><w:tr><w:tc>"
                         + Para("cell  " + std::to_string(i)) + "</w:tc><w:tc>" + Para("x 42, y")
                         + "</w:tc></w:tr></w:tbl>";
            continue;
        }
        spec.body
            += P(R("Paragraph " + std::to_string(i) + ": the quick  brown fox, ") + R("bold words", "<w:b/>")
                 + R(" and   plain text") + "<w:r><w:tab/></w:r>" + R("caf\xC3\xA9 12.5%", "<w:i/>") + R(" end."));
    }
    spec.header = Para("Header  text 1 the");
    spec.footer = Para("Footer  text 2 the");
    return spec;
}

std::string ReadFile(const fs::path& path)
{
    // Read in binary so that zip bytes and line ends come back unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TempDir::TempDir()
{
    std::random_device device;
    // create_directory returns false when the name is already taken, so another random name is
    // tried; after 100 collisions the constructor throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = fs::temp_directory_path() / ("quillmend-test-" + std::to_string(device()));
        if (fs::create_directory(candidate)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Tests may leave read-only files and folders behind; make them writable first.
    for (auto it = fs::recursive_directory_iterator(m_path, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (!it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    // The iterator does not visit the root itself, so it is made writable separately before
    // remove_all.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_path, ignored);
}

fs::path CorpusDir()
{
    // A non-empty QUILLMEND_CORPUS always wins: when it names nothing, the result is an empty
    // path, with no fallback to the source tree.
    if (const char* env = std::getenv("QUILLMEND_CORPUS"); env && *env)
        return fs::exists(env) ? fs::path(env) : fs::path();
    // Otherwise the corpus is looked for relative to QUILLMEND_SOURCE_DIR; an empty path tells
    // callers that no corpus exists.
    const fs::path candidate = fs::path(QUILLMEND_SOURCE_DIR) / ".." / "shared" / "corpus";
    std::error_code ec;
    return fs::is_directory(candidate, ec) ? fs::canonical(candidate, ec) : fs::path();
}

} // namespace testsupport
