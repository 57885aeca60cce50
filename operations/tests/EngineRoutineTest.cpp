// The thirteen routines end to end: real generated documents, changed through the
// built-in engine, saved, and read back.

#include "operations/AddRemove.h"
#include "operations/Catalogue.h"
#include "operations/tests/EngineDocs.h"
#include "operations/tests/RoutineHarness.h"
#include "tests/support/DocxWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using optest::Readable;
namespace fs = std::filesystem;

operations::Routine RoutineNamed(const std::string& name)
{
    for (const auto& entry : operations::Catalogue())
        if (entry.routineName && name == entry.routineName)
            return entry.routine;
    throw std::logic_error("no routine " + name);
}

QString PathText(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

std::u16string Story(const optest::Stories& stories, int type)
{
    const auto found = stories.byType.find(type);
    return found == stories.byType.end() ? u"(none)" : found->second.at(0);
}

std::u16string Formatted(const std::map<std::string, std::u16string>& byFormat, const std::string& rPr)
{
    const auto found = byFormat.find("<w:rPr>" + rPr + "</w:rPr>");
    return found == byFormat.end() ? u"" : found->second;
}

struct RichCase {
    std::string routine;
    QStringList answers;
    std::u16string main;
    std::u16string footnote;
    std::u16string textBox;
    std::u16string header;
    std::u16string footer;
    std::u16string bold;
    std::u16string italic;
};

// Before: main "Alpha  beta, Bold7 and\tgamma Ital8." (Bold7 bold, Ital8 italic), a table of "c1 x" and
// "déjà 9", "\fPage 3", an empty paragraph, "See" + footnote reference + "   end; 100%!", "Box:" with a
// text box anchored, "Last."; footnote " Note  5."; text box "In  box 4"; header "Head  1 é"; footer "Foot  2!".
const std::vector<RichCase> kRichCases = {
    {"AddToBeginningOfEachLine", {">"},
     u">Alpha  beta, Bold7 and\tgamma Ital8.\r>c1 x\r\a>d\u00e9j\u00e0 9\r\a\r\a\f>Page 3\r\r>See\x02   end; 100%!\r"
     u">Box:\r>Last.\r",
     u"\x02 Note  5.\r", u"In  box 4\r", u">Head  1 \u00e9\r", u">Foot  2!\r", u"Bold7", u"Ital8"},
    {"AddToEndOfEachLine", {"<"},
     u"Alpha  beta, Bold7 and\tgamma Ital8.<\rc1 x<\r\ad\u00e9j\u00e0 9<\r\a\r\a\fPage 3<\r\rSee\x02   end; 100%!<\r"
     u"Box:<\rLast.<\r",
     u"\x02 Note  5.\r", u"In  box 4\r", u"Head  1 \u00e9<\r", u"Foot  2!<\r", u"Bold7", u"Ital8"},
    // The body walk changes the header and footer stories too; their own phases then change them again.
    {"AddXBeforeEveryY", {"a", "["},
     u"Alph[a  bet[a, Bold7 [and\tg[amm[a It[al8.\rc1 x\r\ad\u00e9j\u00e0 9\r\a\r\a\fP[age 3\r\rSee\x02   end; 100%!\r"
     u"Box:\rL[ast.\r",
     u"\x02 Note  5.\r", u"In  box 4\r", u"He[[ad  1 \u00e9\r", u"Foot  2!\r", u"Bold7", u"It[al8"},
    {"AddXAfterEveryY", {"o", "0"},
     u"Alpha  beta, Bo0ld7 and\tgamma Ital8.\rc1 x\r\ad\u00e9j\u00e0 9\r\a\r\a\fPage 3\r\rSee\x02   end; 100%!\r"
     u"Bo0x:\rLast.\r",
     u"\x02 No0te  5.\r", u"In  bo0x 4\r", u"Head  1 \u00e9\r", u"Fo00o00t  2!\r", u"Bo0ld7", u"Ital8"},
    {"RemoveAllSpaces", {},
     u"Alphabeta,Bold7and\tgammaItal8.\rc1x\r\ad\u00e9j\u00e09\r\a\r\a\fPage3\r\rSee\x02"
     u"end;100%!\rBox:\rLast.\r",
     u"\x02Note5.\r", u"Inbox4\r", u"Head1\u00e9\r", u"Foot2!\r", u"Bold7", u"Ital8"},
    {"RemoveBlankLines", {},
     u"Alpha  beta, Bold7 and\tgamma Ital8.\rc1 x\r\ad\u00e9j\u00e0 9\r\a\r\a\fPage 3See\x02   end; 100%!Box:Last.\r",
     u"\x02 Note  5.\r", u"In  box 4\r", u"Head  1 \u00e9\r", u"Foot  2!\r", u"Bold7", u"Ital8"},
    // The character removals change the main story, the header and the footer only.
    {"RemoveAlpha", {},
     u"  , 7 \t 8.\r1 \r\a\u00e9\u00e0 9\r\a\r\a\f 3\r\r\x02   ; 100%!\r:\r.\r",
     u"\x02 Note  5.\r", u"In  box 4\r", u"  1 \u00e9\r", u"  2!\r", u"7", u"8"},
    {"RemoveNumeric", {},
     u"Alpha  beta, Bold and\tgamma Ital.\rc x\r\ad\u00e9j\u00e0 \r\a\r\a\fPage \r\rSee\x02   end; %!\rBox:\rLast.\r",
     u"\x02 Note  5.\r", u"In  box 4\r", u"Head   \u00e9\r", u"Foot  !\r", u"Bold", u"Ital"},
    {"RemoveAlphaNumeric", {},
     u"  ,  \t .\r \r\a\u00e9\u00e0 \r\a\r\a\f \r\r\x02   ; %!\r:\r.\r",
     u"\x02 Note  5.\r", u"In  box 4\r", u"   \u00e9\r", u"  !\r", u"", u""},
    // Cell and row ends and the footnote reference stay, so no note is orphaned; the page break goes.
    {"RemoveNonAlphaNumeric", {},
     u"Alpha  beta Bold7 and\tgamma Ital8\rc1 x\r\adj 9\r\a\r\aPage 3\r\rSee\x02   end 100\rBox\rLast\r",
     u"\x02 Note  5.\r", u"In  box 4\r", u"Head  1 \r", u"Foot  2\r", u"Bold7", u"Ital8"},
    {"RemoveUserText", {"a"},
     u"Alph  bet, Bold7 nd\tgmm Itl8.\rc1 x\r\ad\u00e9j\u00e0 9\r\a\r\a\fPge 3\r\rSee\x02   end; 100%!\rBox:\rLst.\r",
     u"\x02 Note  5.\r", u"In  box 4\r", u"Hed  1 \u00e9\r", u"Foot  2!\r", u"Bold7", u"Itl8"},
    {"FindAndReplace", {"e", "E"},
     u"Alpha  bEta, Bold7 and\tgamma Ital8.\rc1 x\r\ad\u00e9j\u00e0 9\r\a\r\a\fPagE 3\r\rSEE\x02   End; 100%!\rBox:\r"
     u"Last.\r",
     u"\x02 NotE  5.\r", u"In  box 4\r", u"HEad  1 \u00e9\r", u"Foot  2!\r", u"Bold7", u"Ital8"},
    {"RemoveAllSpacesExceptSingle", {},
     u"Alpha beta, Bold7 and\tgamma Ital8.\rc1 x\r\ad\u00e9j\u00e0 9\r\a\r\a\fPage 3\r\rSee\x02 end; 100%!\rBox:\rLast.\r",
     u"\x02 Note 5.\r", u"In box 4\r", u"Head 1 \u00e9\r", u"Foot 2!\r", u"Bold7", u"Ital8"},
};

TEST(EveryOperation, ChangesEachStoryOfARichDocumentAndKeepsFormatting)
{
    for (const auto& c : kRichCases) {
        SCOPED_TRACE(c.routine);
        testsupport::TempDir dir;
        const fs::path path = dir / "rich.docx";
        optest::WriteRichDocument(path);
        optest::EngineProvider provider;
        optest::Harness h(provider);
        for (const auto& answer : c.answers)
            h.ui.promptAnswers.enqueue(answer);
        RoutineNamed(c.routine)(PathText(path), h.context);

        for (const auto& r : h.reporter.reports)
            ADD_FAILURE() << "report at " << r.statement << ": " << r.description.toStdString();
        EXPECT_TRUE(h.ui.messages.isEmpty());
        const auto stories = optest::ReadStories(path);
        EXPECT_EQ(Readable(stories.Main()), Readable(c.main));
        EXPECT_EQ(Readable(Story(stories, word::wdFootnotesStory)), Readable(c.footnote));
        EXPECT_EQ(Readable(Story(stories, word::wdTextFrameStory)), Readable(c.textBox));
        EXPECT_EQ(Readable(Story(stories, word::wdPrimaryHeaderStory)), Readable(c.header));
        EXPECT_EQ(Readable(Story(stories, word::wdPrimaryFooterStory)), Readable(c.footer));

        const auto formats = optest::TextByRunFormatting(path);
        EXPECT_EQ(Readable(Formatted(formats, "<w:b/>")), Readable(c.bold));
        EXPECT_EQ(Readable(Formatted(formats, "<w:i/>")), Readable(c.italic));
        // No run gained a formatting the document did not have.
        for (const auto& [format, text] : formats)
            EXPECT_TRUE(format.empty() || format == "<w:rPr><w:b/></w:rPr>" || format == "<w:rPr><w:i/></w:rPr>"
                        || format == "<w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>")
                << format;
        EXPECT_GT(h.tally.replacements, 0);
    }
}

} // namespace
