// What becomes of objects and recorded changes when LibreOffice removes paragraph
// marks and saves: the marks that stay because removing them would delete an object
// (and only those), a tracked .doc whose removed marks must all stay recorded, and
// text boxes in a footer that no page shows once the page breaks are gone. The .odt
// cases go through the office and, as copies, to the built-in OpenDocument engine,
// which keeps every object without keeping a mark.

#include "provider/RoutingProvider.h"
#include "provider/tests/ObjectCensus.h"
#include "provider/tests/OfficeDriver.h"
#include "provider/tests/OfficeSuite.h"
#include "provider/tests/SharedOffice.h"
#include "libreoffice/LibreOffice.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;
using officetest::Readable;
using testsupport::P;
using testsupport::Para;
using testsupport::R;

// ---- the marks that stay -------------------------------------------------------------

// A red pixel.
const char* kPixel = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC";

struct ObjectKind {
    const char* name;
    std::string (*make)(const char* anchor);
    const char* anchor;
};

std::string Picture(const char* anchor)
{
    return std::string("<draw:frame draw:name=\"Pixel\" text:anchor-type=\"") + anchor
           + "\" svg:width=\"1cm\" svg:height=\"1cm\"><draw:image><office:binary-data>" + kPixel
           + "</office:binary-data></draw:image></draw:frame>";
}

std::string TextFrame(const char* anchor)
{
    return std::string("<draw:frame draw:name=\"Box\" text:anchor-type=\"") + anchor
           + "\" svg:width=\"3cm\" "
             "svg:height=\"1cm\"><draw:text-box><text:p>Boxed</text:p></draw:text-box></draw:frame>";
}

std::string Shape(const char* anchor)
{
    return std::string("<draw:custom-shape draw:name=\"Ellipse\" text:anchor-type=\"") + anchor
           + "\" svg:width=\"2cm\" svg:height=\"1cm\"><draw:enhanced-geometry svg:viewBox=\"0 0 21600 21600\" "
             "draw:type=\"ellipse\"/></draw:custom-shape>";
}

const ObjectKind kKinds[] = {
    {"picture-as-character", Picture, "as-char"}, {"picture-at-paragraph", Picture, "paragraph"},
    {"picture-at-character", Picture, "char"},    {"frame-at-paragraph", TextFrame, "paragraph"},
    {"frame-at-character", TextFrame, "char"},    {"shape-at-paragraph", Shape, "paragraph"},
};

std::string FlatOdt(const std::string& body, const std::string& header = {}, const std::string& footer = {})
{
    std::string master;
    if (!header.empty() || !footer.empty())
        master = "<office:master-styles><style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\">"
                 + (header.empty() ? std::string() : "<style:header>" + header + "</style:header>")
                 + (footer.empty() ? std::string() : "<style:footer>" + footer + "</style:footer>")
                 + "</style:master-page></office:master-styles>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
           "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
           "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" office:version=\"1.3\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:automatic-styles>"
           "<style:page-layout style:name=\"pm1\"><style:page-layout-properties fo:page-width=\"21cm\" "
           "fo:page-height=\"29.7cm\"/></style:page-layout></office:automatic-styles>"
           + master + "<office:body><office:text>" + body + "</office:text></office:body></office:document>\n";
}

// Where the two empty paragraphs stand, one of them holding the object; whole: they are
// all of their text or text section. removed: the marks the change takes when none stays.
struct Placement {
    const char* name;
    std::string (*make)(const std::string& pair);
    bool whole;
    int removed;
};

const Placement kPlacements[] = {
    {"all of the body", [](const std::string& pair) { return FlatOdt(pair); }, true, 1},
    {"part of the body",
     [](const std::string& pair) { return FlatOdt("<text:p>Before</text:p>" + pair + "<text:p>After</text:p>"); },
     false, 3},
    {"a header", [](const std::string& pair) { return FlatOdt("<text:p>Body</text:p>", pair); }, true, 1},
    {"a footer", [](const std::string& pair) { return FlatOdt("<text:p>Body</text:p>", {}, pair); }, true, 1},
    {"a table cell",
     [](const std::string& pair) {
         return FlatOdt("<table:table table:name=\"T\"><table:table-column/><table:table-row><table:table-cell>" + pair
                        + "</table:table-cell></table:table-row></table:table><text:p>After</text:p>");
     },
     true, 1},
    {"a text frame",
     [](const std::string& pair) {
         return FlatOdt("<text:p>Body<draw:frame draw:name=\"Outer\" text:anchor-type=\"paragraph\" svg:width=\"6cm\" "
                        "svg:height=\"3cm\"><draw:text-box>"
                        + pair + "</draw:text-box></draw:frame></text:p>");
     },
     true, 1},
    {"a text section",
     [](const std::string& pair) {
         return FlatOdt("<text:p>Before</text:p><text:section text:name=\"Part\">" + pair
                        + "</text:section><text:p>After</text:p>");
     },
     true, 1},
};

int Marks(const officetest::StoryTexts& stories)
{
    int marks = 0;
    for (const auto& [type, texts] : stories.byType)
        for (const auto& text : texts)
            marks += static_cast<int>(std::count(text.begin(), text.end(), u'\r'));
    return marks;
}

void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class LegacyMarks : public officetest::OfficeSuite {};

// LibreOffice deletes what is anchored to either of two paragraphs without characters
// when they are joined and are all of their text or text section (a picture or frame at
// the paragraph or at a character; one anchored as a character is a character and
// stays). Removing every paragraph mark through the office keeps exactly the marks
// whose removal would delete an object: every object stays, and every other mark goes.
// The built-in engine moves what the first paragraph holds into the next as it joins
// them, as the .docx engine does: every object stays and every mark goes.
TEST_F(LegacyMarks, AMarkStaysExactlyWhereRemovingItWouldDeleteAnObject)
{
    std::vector<fs::path> flat;
    for (std::size_t p = 0; p < std::size(kPlacements); ++p) {
        for (std::size_t k = 0; k < std::size(kKinds); ++k) {
            const std::string pair = std::string("<text:p>") + kKinds[k].make(kKinds[k].anchor) + "</text:p><text:p/>";
            flat.push_back(*dir / ("pair-" + std::to_string(p) + "-" + std::to_string(k) + ".fodt"));
            WriteText(flat.back(), kPlacements[p].make(pair));
        }
    }
    const fs::path converted = *dir / "pairs";
    fs::create_directories(converted);
    const std::vector<fs::path> documents = officetest::AsOdt(flat, converted);
    std::size_t n = 0;
    for (const Placement& placement : kPlacements) {
        for (const ObjectKind& kind : kKinds) {
            const fs::path& document = documents[n++];
            SCOPED_TRACE(std::string(kind.name) + " in " + placement.name);
            fs::path copy = document;
            copy.replace_extension(".engine.odt");
            fs::copy_file(document, copy);
            const officetest::Census objects = officetest::CensusOfOdt(document);
            for (const bool engine : {false, true}) {
                SCOPED_TRACE(engine ? "the built-in engine" : "the office");
                // Each back end reads the marks before and after its own change.
                provider::RoutingProvider& backEnd = engine ? *changer : *office;
                const fs::path& changed = engine ? copy : document;
                const int marks = Marks(officetest::ReadStories(backEnd, changed));
                const auto failures = officetest::RunChange(backEnd, {"RemoveBlankLines", {}, u"\r"}, changed);
                EXPECT_EQ(failures, std::vector<std::string>{});
                EXPECT_EQ(officetest::LostKinds(objects, officetest::CensusOfOdt(changed)), "");
                const bool stays = !engine && placement.whole && std::string(kind.anchor) != "as-char";
                EXPECT_EQ(marks - Marks(officetest::ReadStories(backEnd, changed)),
                          placement.removed - (stays ? 1 : 0));
            }
        }
    }
}

// ---- a tracked .doc --------------------------------------------------------------------

std::string Link(const std::string& text)
{
    return "<w:hyperlink w:anchor=\"Target\">" + R(text) + "</w:hyperlink>";
}

// The Word 97-2003 export drops the recorded removal of the one mark after a paragraph
// whose text ends in a link, and keeps one that spans several marks: every removal
// counted is recorded in the saved file.
TEST_F(LegacyMarks, ATrackedDocKeepsEveryRemovedMarkRecorded)
{
    testsupport::DocxSpec spec;
    spec.settingsInner = "<w:trackRevisions/>";
    spec.body = "<w:bookmarkStart w:id=\"9\" w:name=\"Target\"/><w:bookmarkEnd w:id=\"9\"/>"
                + P(R("Item one, see ") + Link("the link")) + Para("")
                + P("<w:r><w:br w:type=\"page\"/></w:r>" + R("Next page")) + Para("End.");
    testsupport::WriteDocx(*dir / "tracked.docx", spec);
    // One paragraph ending in a link before one with text: its mark stays, and is not counted.
    spec.body = P(R("Item, see ") + Link("the link")) + Para("then text") + Para("End.");
    testsupport::WriteDocx(*dir / "linked.docx", spec);
    officetest::ConvertAllInOffice({*dir / "tracked.docx", *dir / "linked.docx"}, "doc", dir->path());

    std::map<std::string, long long> counts;
    for (const std::string mode : {"off", "on"}) {
        const fs::path folder = *dir / ("tracking-" + mode);
        fs::create_directories(folder);
        for (const char* name : {"tracked.doc", "linked.doc"})
            fs::copy_file(*dir / name, folder / name);
        const auto run = testsupport::RunProgram(QStringLiteral(QUILLMEND_BATCH),
                                                 {"--json", "--track-changes", QString::fromStdString(mode),
                                                  "--operation", "remove-paragraph-marks",
                                                  QString::fromStdString((folder / "tracked.doc").string()),
                                                  QString::fromStdString((folder / "linked.doc").string())});
        ASSERT_EQ(run.exitCode, 0) << run.lines.join(QLatin1Char('\n')).toStdString();
        for (const auto& [path, document] :
             testsupport::JsonDocuments(run.lines.join(QLatin1Char('\n')).toStdString() + "\n"))
            counts[mode + "/" + fs::path(path.toStdString()).filename().string()]
                = document.value(QStringLiteral("replacements")).toInteger();
        officetest::ConvertAllInOffice({folder / "tracked.doc", folder / "linked.doc"}, "docx", folder);
    }
    // Every mark counted as removed is recorded so in the saved file (read as .docx, where a
    // removed mark is a deletion among its paragraph's mark properties).
    for (const std::string name : {"tracked", "linked"}) {
        pugi::xml_document xml;
        const std::string part
            = testsupport::ReadZipEntry(*dir / "tracking-on" / (name + ".docx"), "word/document.xml");
        ASSERT_TRUE(xml.load_string(part.c_str()));
        EXPECT_EQ(static_cast<long long>(xml.select_nodes("//w:pPr/w:rPr/w:del").size()),
                  counts.at("on/" + name + ".doc"))
            << name;
    }
    // Recorded, the mark before the page that starts anew goes too, as in Word: the saved
    // file holds the break as Word's page break character, which accepting keeps.
    EXPECT_EQ(counts.at("on/tracked.doc"), counts.at("off/tracked.doc") + 1);
    // The mark after the link stays, and is not counted.
    EXPECT_EQ(counts.at("on/linked.doc"), counts.at("off/linked.doc") - 1);
}

// ---- text boxes in a footer --------------------------------------------------------------

std::string PageField()
{
    return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> PAGE "
           "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
           + R("1") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

// Three pages and a footer with a text box that holds the page number; with firstPage,
// the first page has a footer of its own, so the text box is on pages two and three only.
void WritePagesWithFooterBox(const fs::path& path, bool firstPage)
{
    testsupport::DocxSpec spec;
    const std::string brk = "<w:r><w:br w:type=\"page\"/></w:r>";
    spec.body = Para("One") + P(brk + R("Two")) + P(brk + R("Three"));
    std::string box = testsupport::FloatingTextBox("7", "PAGENUMBER");
    const std::string placeholder = R("PAGENUMBER");
    box.replace(box.find(placeholder), placeholder.size(), R("Page ") + PageField());
    box.replace(box.find(placeholder), placeholder.size(), R("Page ") + PageField());
    spec.footer = P(R("Foot ") + box);
    if (firstPage) {
        spec.extraParts["word/footer9.xml"]
            = {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:ftr"
                   + testsupport::NamespaceDeclarations() + ">" + Para("First foot") + "</w:ftr>",
               "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"};
        spec.extraRelationships.emplace_back(
            "rIdFirstFooter", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer",
            "footer9.xml");
        spec.sectPrInner = "<w:footerReference w:type=\"first\" r:id=\"rIdFirstFooter\"/><w:titlePg/>";
    }
    testsupport::WriteDocx(path, spec);
}

// The Word 97-2003 and RTF exports write the objects of a footer that no page shows as
// empty, the office's own save too: a .doc or .rtf whose page breaks are removed until
// no page shows the footer with the text box is left as it is and fails saying so. Where
// a page still shows it, and in OpenDocument (through the office or the built-in
// engine), the change is saved with the box.
TEST_F(LegacyMarks, AFooterBoxNoPageShowsAnyMoreIsNotLostSilently)
{
    WritePagesWithFooterBox(*dir / "firstpage.docx", true);
    WritePagesWithFooterBox(*dir / "everypage.docx", false);
    QStringList paths; // through the office
    QStringList enginePaths; // the .odt's copies, by the built-in engine
    for (const std::string format : {"doc", "rtf", "odt"}) {
        fs::create_directories(*dir / format);
        officetest::ConvertAllInOffice({*dir / "firstpage.docx", *dir / "everypage.docx"}, format, *dir / format);
        for (const char* stem : {"firstpage", "everypage"}) {
            const fs::path file = *dir / format / (std::string(stem) + "." + format);
            paths.push_back(QString::fromStdString(file.string()));
            fs::copy_file(file, *dir / format / (std::string(stem) + "-original." + format));
            if (format != "odt")
                continue;
            fs::create_directories(*dir / "odt-engine");
            const fs::path copy = *dir / "odt-engine" / file.filename();
            fs::copy_file(file, copy);
            enginePaths.push_back(QString::fromStdString(copy.string()));
        }
    }
    // Which of them hold the box (the office's own conversion of the first-page case to RTF drops it).
    std::map<QString, bool> boxed;
    auto holdsBox = [](const officetest::StoryTexts& stories) {
        const auto frames = stories.byType.find(word::wdTextFrameStory);
        return frames != stories.byType.end()
               && std::any_of(frames->second.begin(), frames->second.end(),
                              [](const std::u16string& text) { return text.starts_with(u"Page "); });
    };
    for (const QString& path : paths + enginePaths)
        boxed[path] = holdsBox(officetest::ReadStories(*office, path.toStdString()));
    ASSERT_TRUE(boxed.at(QString::fromStdString((*dir / "doc" / "firstpage.doc").string())));
    std::map<QString, QJsonObject> documents;
    for (const bool engine : {false, true}) {
        QStringList arguments = {"--json", "--operation", "remove-text", "--find", "^m"};
        if (!engine)
            arguments << "--engine"
                      << "libreoffice";
        for (const QString& path : engine ? enginePaths : paths)
            arguments << path;
        const auto run = testsupport::RunProgram(QStringLiteral(QUILLMEND_BATCH), arguments);
        documents.merge(testsupport::JsonDocuments(run.lines.join(QLatin1Char('\n')).toStdString() + "\n"));
    }
    for (const QString& path : paths + enginePaths) {
        SCOPED_TRACE(path.toStdString());
        const fs::path file = path.toStdString();
        const QJsonObject document = documents.at(path);
        const bool lost = file.stem() == "firstpage" && file.extension() != ".odt" && boxed.at(path);
        if (lost) {
            EXPECT_EQ(document.value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
            EXPECT_NE(document.value(QStringLiteral("error"))
                          .toString()
                          .indexOf(QStringLiteral("no page shows the footer of page style")),
                      -1)
                << document.value(QStringLiteral("error")).toString().toStdString();
            const fs::path original
                = file.parent_path() / (file.stem().string() + "-original" + file.extension().string());
            EXPECT_EQ(testsupport::ReadFile(file), testsupport::ReadFile(original));
            continue;
        }
        EXPECT_EQ(document.value(QStringLiteral("status")).toString(), QStringLiteral("changed"));
        EXPECT_EQ(holdsBox(officetest::ReadStories(*office, file)), boxed.at(path));
    }
}

} // namespace
