// What legacy documents went wrong with, each made from scratch as a .docx and
// converted by the office to .doc, .rtf and .odt: the page-one pass beside a field,
// spaces beside a check box, text added after a footer's last field, and counts
// that are what changed (a date field's digits, an index's entries, a table, notes).
// The .odt is changed through the office and, as a copy, by the built-in
// OpenDocument engine; the .docx by the built-in engine.

#include "provider/RoutingProvider.h"
#include "provider/tests/OfficeDriver.h"
#include "provider/tests/OfficeSuite.h"
#include "provider/tests/SharedOffice.h"
#include "libreoffice/LibreOffice.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

namespace fs = std::filesystem;
using officetest::Readable;
using testsupport::P;
using testsupport::Para;
using testsupport::R;

// Each format with the back end that changes it: "odt" through the office,
// "odt-engine" (a copy of the .odt) by the built-in OpenDocument engine.
const std::vector<std::string> kFormats = {"docx", "doc", "rtf", "odt", "odt-engine"};

bool ByEngine(const std::string& format)
{
    return format == "docx" || format == "odt-engine";
}

// A document's file in a format: the engine's .odt is a copy of its own.
std::string FileName(const std::string& stem, const std::string& format)
{
    return format == "odt-engine" ? stem + "-engine.odt" : stem + "." + format;
}

std::string Field(const std::string& instruction, const std::string& result, const std::string& formData = {})
{
    std::string runs = "<w:r><w:fldChar w:fldCharType=\"begin\">" + formData
                       + "</w:fldChar></w:r><w:r><w:instrText xml:space=\"preserve\"> " + instruction
                       + " </w:instrText></w:r>";
    if (!result.empty())
        runs += "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + R(result);
    return runs + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

std::string CheckBox()
{
    return Field("FORMCHECKBOX", {},
                 "<w:ffData><w:name w:val=\"Check1\"/><w:enabled/><w:calcOnExit w:val=\"0\"/>"
                 "<w:checkBox><w:sizeAuto/><w:default w:val=\"0\"/></w:checkBox></w:ffData>");
}

// A header whose field shows letters the page-one pass searches for, a footer that ends
// in a page number, and a check box between two spaces.
void WritePageOne(const fs::path& path)
{
    testsupport::DocxSpec spec;
    spec.body = Para("Body text.") + P(R("Yes ") + CheckBox() + R(" No")) + Para("a  b");
    spec.header = P(R("Title: ") + Field("DOCPROPERTY Company", "Peter Nelee"));
    spec.footer = P(R("Foot ") + Field("PAGE", "1"));
    testsupport::WriteDocx(path, spec);
}

// Digits only in a date field (the office shows the year alone, the same over midnight).
void WriteDated(const fs::path& path)
{
    testsupport::DocxSpec spec;
    spec.body = P(R("Dated ") + Field("DATE \\@ \"yyyy\"", "2026") + R("."));
    testsupport::WriteDocx(path, spec);
}

// Text, digits and spaces beside what the word processor keeps: field results, an index
// (Word's TOC field, of whole paragraphs), a table, a note, a header and a footer.
void WriteMixed(const fs::path& path)
{
    testsupport::DocxSpec spec;
    const std::string tab = "<w:r><w:tab/></w:r>";
    spec.body = P("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> TOC \\o "
                  "\"1-3\" </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
                  + R("Entry be one") + tab + R("1"))
                + P(R("Entry two") + tab + R("2") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>")
                + P(R("Alpha 12  beta, see ") + Field("PAGE", "1") + R(" and  7 be."))
                + "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/>"
                  "</w:tblGrid><w:tr><w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>"
                + Para("cell  3 be") + "</w:tc></w:tr></w:tbl>"
                + P(R("Note")
                    + "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:footnoteReference w:id=\"1\"/>"
                      "</w:r>"
                    + R(" 9 bee") + Field("DATE \\@ \"yyyy\"", "2026"))
                + Para("") + Para("Last 4.");
    spec.header = Para("Head  5 be");
    spec.footer = P(R("Foot  6 ") + Field("PAGE", "1"));
    spec.footnotes = "<w:footnote w:id=\"1\"><w:p><w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>"
                     "<w:footnoteRef/></w:r>"
                     + R(" Note  8 be.") + "</w:p></w:footnote>";
    testsupport::WriteDocx(path, spec);
}

class LegacyFaults : public officetest::OfficeSuite {
protected:
    static provider::RoutingProvider& BackEnd(const std::string& format)
    {
        return ByEngine(format) ? *changer : *office;
    }

    // The documents in every format, made when a test first needs them: each test is a
    // program run of its own, and the office's conversions are what costs.
    static void Make(const std::vector<std::pair<std::string, void (*)(const fs::path&)>>& documents)
    {
        std::vector<fs::path> sources;
        for (const auto& [stem, write] : documents) {
            sources.push_back(*dir / (stem + ".docx"));
            write(sources.back());
        }
        for (const std::string format : {"doc", "rtf", "odt"})
            officetest::ConvertAllInOffice(sources, format, dir->path());
        for (const fs::path& source : sources)
            fs::copy_file(dir->path() / (source.stem().string() + ".odt"),
                          dir->path() / FileName(source.stem().string(), "odt-engine"));
    }

    // Each format of a document, changed in its own folder; their stories read
    // afterwards, each by the back end that changed it.
    static std::map<std::string, officetest::StoryTexts> Changed(const std::string& stem,
                                                                 const officetest::Change& change)
    {
        std::map<std::string, officetest::StoryTexts> stories;
        const fs::path folder = *dir / (stem + "-" + change.name);
        fs::create_directories(folder);
        for (const std::string& format : kFormats) {
            const fs::path copy = folder / FileName(stem, format);
            fs::copy_file(*dir / FileName(stem, format), copy);
            EXPECT_EQ(officetest::RunChange(BackEnd(format), change, copy), std::vector<std::string>{}) << format;
            stories[format] = officetest::ReadStories(BackEnd(format), copy);
        }
        return stories;
    }
};

// A header with a field, a check box between two spaces, a footer that ends in a page
// number; in every format:
// - the header is changed twice, once as a story and once on page one, and both times
//   nothing goes into the field's result (LibreOffice once put an x before the field
//   for every match inside its result);
// - a user sees the check box between the spaces: they are no run of spaces;
// - x added at the footer's end goes after its page number, in both back ends (the
//   built-in engine once typed it into the field's result, where the field's next
//   update took it away).
TEST_F(LegacyFaults, FieldsAndACheckBoxKeepTheirPlace)
{
    Make({{"pageone", WritePageOne}});
    for (const auto& [format, stories] : Changed("pageone", {"AddXBeforeEveryY", u"#", u"e"})) {
        EXPECT_EQ(Readable(stories.header), "Titl##e: Peter Nelee") << format;
        EXPECT_EQ(Readable(stories.byType.at(word::wdMainTextStory).at(0)), "Body t#ext.\\rY#es  No\\ra  b\\r")
            << format;
    }
    for (const auto& [format, stories] : Changed("pageone", {"RemoveAllSpacesExceptSingle", {}, {}}))
        EXPECT_EQ(Readable(stories.byType.at(word::wdMainTextStory).at(0)), "Body text.\\rYes  No\\ra b\\r") << format;
    for (const auto& [format, stories] : Changed("pageone", {"AddToEndOfEachLine", u";", {}}))
        EXPECT_EQ(Readable(stories.footer), "Foot 1;") << format;
    // In the .docx, the field's result is as it was and x follows the field's end.
    const std::string footer
        = testsupport::ReadZipEntry(*dir / "pageone-AddToEndOfEachLine" / "pageone.docx", "word/footer1.xml");
    const std::size_t end = footer.find("w:fldCharType=\"end\"");
    ASSERT_NE(end, std::string::npos) << footer;
    EXPECT_NE(footer.find(">1</w:t>"), std::string::npos) << footer;
    EXPECT_GT(footer.find(">;</w:t>"), end) << footer;
}

std::size_t CodePoints(const std::u16string& text)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        count += (text[i] >= 0xDC00 && text[i] <= 0xDFFF && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF)
                     ? 0
                     : 1;
    return count;
}

// Characters in every story a document reads (the page-one header and footer are among them).
long long Characters(const officetest::StoryTexts& stories)
{
    long long total = 0;
    for (const auto& [type, texts] : stories.byType)
        for (const auto& text : texts)
            total += static_cast<long long>(CodePoints(text));
    return total;
}

// A document's count is the number of places its text changed, in both back ends:
// for a removal of characters the characters gone, for an insertion or replacement
// the growth of the text over what each place grows by. What the word processor
// keeps (a field's result, an index's entries) is neither changed nor counted, and a
// document whose only digits are a date field's is unchanged by removing digits.
TEST_F(LegacyFaults, CountsAreWhatChanged)
{
    Make({{"mixed", WriteMixed}, {"dated", WriteDated}});
    struct Case {
        const char* operation;
        QStringList answers;
        long long growth; // characters a place adds; 0: characters are removed
    };
    const Case cases[] = {
        {"remove-digits", {}, 0},
        {"keep-letters-digits", {}, 0},
        {"remove-paragraph-marks", {}, 0},
        {"add-before", {"--find", "e", "--text", "#"}, 1},
        {"replace", {"--find", "be", "--text", "BEE"}, 1},
        {"add-line-end", {"--text", ";"}, 1},
        {"collapse-spaces", {}, 0},
    };
    std::map<std::string, officetest::StoryTexts> before;
    for (const std::string& format : kFormats)
        before[format] = officetest::ReadStories(BackEnd(format), *dir / FileName("mixed", format));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        const fs::path folder = *dir / (std::string("count-") + c.operation);
        fs::create_directories(folder);
        // One run for the built-in engines, one through the office.
        std::map<QString, QJsonObject> documents;
        for (const bool engine : {true, false}) {
            QStringList arguments = QStringList{"--json", "--operation", c.operation} + c.answers;
            if (!engine)
                arguments << "--engine"
                          << "libreoffice";
            for (const std::string& format : kFormats) {
                if (ByEngine(format) != engine)
                    continue;
                for (const std::string stem : {"mixed", "dated"}) {
                    fs::copy_file(*dir / FileName(stem, format), folder / FileName(stem, format));
                    arguments << QString::fromStdString((folder / FileName(stem, format)).string());
                }
            }
            const auto run = testsupport::RunProgram(QStringLiteral(QUILLMEND_BATCH), arguments);
            ASSERT_EQ(run.exitCode, 0) << run.lines.join(QLatin1Char('\n')).toStdString() << run.errors.toStdString();
            documents.merge(testsupport::JsonDocuments(run.lines.join(QLatin1Char('\n')).toStdString() + "\n"));
        }
        for (const std::string& format : kFormats) {
            SCOPED_TRACE(format);
            const auto document = [&](const std::string& stem) {
                return documents.at(QString::fromStdString((folder / FileName(stem, format)).string()));
            };
            const long long count = document("mixed").value(QStringLiteral("replacements")).toInteger();
            const officetest::StoryTexts after
                = officetest::ReadStories(BackEnd(format), folder / FileName("mixed", format));
            const long long difference = Characters(after) - Characters(before.at(format));
            EXPECT_EQ(count, c.growth ? difference / c.growth : -difference)
                << Readable(after.byType.at(word::wdMainTextStory).at(0));
            EXPECT_GT(count, 0);
            if (std::string(c.operation) == "remove-digits") {
                EXPECT_EQ(document("dated").value(QStringLiteral("status")).toString(), QStringLiteral("unchanged"));
                EXPECT_EQ(testsupport::ReadFile(folder / FileName("dated", format)),
                          testsupport::ReadFile(*dir / FileName("dated", format)));
            }
        }
    }
}

} // namespace
