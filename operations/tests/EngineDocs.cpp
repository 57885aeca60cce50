#include "operations/tests/EngineDocs.h"

#include "docx/Engine.h"
#include "tests/support/DocxWriter.h"

#include <QString>

#include <pugixml.hpp>

#include <cstdio>
#include <sstream>

namespace optest {

using namespace testsupport;

namespace {

const char* const kBold = "<w:b/>";
const char* const kItalic = "<w:i/>";

} // namespace

void WriteRichDocument(const std::filesystem::path& path)
{
    DocxSpec spec;
    const std::string tab = "<w:r><w:tab/></w:r>";
    const std::string cell = "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>";
    spec.body = P(R("Alpha  beta, ") + R("Bold7", kBold) + R(" and") + tab + R("gamma ") + R("Ital8", kItalic) + R("."))
                + "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/>"
                  "<w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr>"
                + cell + Para("c1 x") + "</w:tc>" + cell + Para("d\xC3\xA9j\xC3\xA0 9") + "</w:tc></w:tr></w:tbl>"
                + P("<w:r><w:br w:type=\"page\"/></w:r>" + R("Page 3")) + P("")
                + P(R("See")
                    + "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:footnoteReference w:id=\"1\"/></w:r>"
                    + R("   end; 100%!"))
                + P(R("Box:") + FloatingTextBox("1", "In  box 4")) + Para("Last.");
    spec.header = Para("Head  1 \xC3\xA9");
    spec.footer = Para("Foot  2!");
    spec.footnotes = "<w:footnote w:id=\"1\"><w:p><w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>"
                     "<w:footnoteRef/></w:r>"
                     + R(" Note  5.") + "</w:p></w:footnote>";
    WriteDocx(path, spec);
}

void WriteTwoSectionDocument(const std::filesystem::path& path)
{
    DocxSpec spec;
    const std::string headerType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header";
    spec.extraParts["word/header2.xml"] = {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:hdr"
                                               + NamespaceDeclarations() + ">" + Para("Cat heads one") + "</w:hdr>",
                                           "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"};
    spec.extraRelationships.emplace_back("rIdHeader2", headerType, "header2.xml");
    spec.body = P(R("Cat one") + FloatingTextBox("1", "Cat box one"),
                  "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdHeader2\"/>"
                  "<w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>")
                + P(R("Cat two") + FloatingTextBox("2", "Cat box two"));
    spec.header = Para("Cat heads two");
    WriteDocx(path, spec);
}

void WriteParagraphs(const std::filesystem::path& path, const std::vector<std::string>& paragraphs,
                     const std::string& header, const std::string& footer)
{
    DocxSpec spec;
    for (const auto& text : paragraphs)
        spec.body += text.empty() ? P("") : Para(text);
    if (!header.empty())
        spec.header = Para(header);
    if (!footer.empty())
        spec.footer = Para(footer);
    WriteDocx(path, spec);
}

Stories ReadStories(const std::filesystem::path& path)
{
    return testsupport::ReadStories(*docx::CreateApplication(), path);
}

std::map<std::string, std::u16string> TextByRunFormatting(const std::filesystem::path& path, const std::string& part)
{
    pugi::xml_document xml;
    const std::string content = ReadZipEntry(path, part);
    xml.load_buffer(content.data(), content.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    std::map<std::string, std::u16string> byFormat;
    for (const auto& hit : xml.select_nodes("//w:r[not(ancestor::mc:Fallback)]")) {
        const pugi::xml_node run = hit.node();
        std::string format;
        if (const auto rPr = run.child("w:rPr")) {
            std::ostringstream out;
            rPr.print(out, "", pugi::format_raw);
            format = out.str();
        }
        std::u16string text;
        for (const auto& child : run.children()) {
            if (std::string(child.name()) == "w:t") {
                text += QString::fromUtf8(child.text().get()).toStdU16String();
            } else if (std::string(child.name()) == "w:tab") {
                text += u'\t';
            }
        }
        byFormat[format] += text;
    }
    return byFormat;
}

std::string Readable(const std::u16string& text)
{
    std::string out;
    for (const char16_t c : text) {
        if (c == u'\r')
            out += "\\r";
        else if (c == u'\t')
            out += "\\t";
        else if (c < 32) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(c));
            out += buffer;
        } else
            out += QString(QChar(c)).toStdString();
    }
    return out;
}

} // namespace optest
