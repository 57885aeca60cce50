#pragma once

// Generates small .docx packages for tests and reads parts back.

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The xmlns declarations that generated parts use (w, r, wp, a, pic, wps, mc, v, o, w10, w14).
std::string NamespaceDeclarations();

struct DocxSpec {
    std::string body; // inner XML of w:body, before the final w:sectPr
    std::string sectPrInner; // extra children of the final w:sectPr (e.g. "<w:titlePg/>")
    std::string header; // inner XML of the default header (paragraphs); empty: no header
    std::string footer; // inner XML of the default footer; empty: no footer
    std::string footnotes; // extra w:footnote elements (ids from 1); empty: no footnotes part
    std::string endnotes; // extra w:endnote elements (ids from 1); empty: no endnotes part
    std::string comments; // w:comment elements; empty: no comments part
    std::string settingsInner; // inner XML of w:settings
    // Further parts: name -> content; with a content type each (empty: default by extension).
    std::map<std::string, std::pair<std::string, std::string>> extraParts;
    // Further relationships of the main part: (id, type URI, target).
    std::vector<std::tuple<std::string, std::string, std::string>> extraRelationships;
};

// Writes entries into a new zip (deflated, but those named in stored), in the given order.
void WriteZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries,
              const std::vector<std::string>& stored = {});
// Reads one entry of a zip; throws std::runtime_error when missing.
std::string ReadZipEntry(const std::filesystem::path& path, const std::string& name);
std::vector<std::string> ZipEntryNames(const std::filesystem::path& path);

void WriteDocx(const std::filesystem::path& path, const DocxSpec& spec);

// Shorthands for WordprocessingML.
std::string P(const std::string& runs, const std::string& pPr = {}); // <w:p>
std::string R(const std::string& text, const std::string& rPr = {}); // <w:r> with xml:space preserved text
std::string Para(const std::string& text); // a paragraph with one plain run
// A run holding a floating text box of one paragraph as Word writes it: the drawing,
// then the same text as VML for readers without the 2010 shapes.
std::string FloatingTextBox(const std::string& id, const std::string& text);

// What the benchmarks time the changes on: paragraphs of differently formatted runs with a
// tab, doubled spaces and "the", a small table every fifty, and a header and a footer.
DocxSpec MixedDocument(int paragraphs);

std::string ReadFile(const std::filesystem::path& path);

// A fresh temporary folder, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// The shared corpus folder of real-world documents, or empty when absent.
std::filesystem::path CorpusDir();

} // namespace testsupport
