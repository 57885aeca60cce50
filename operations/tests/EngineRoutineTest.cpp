// The thirteen routines end to end: real generated documents, changed through the
// built-in engine, saved, and read back.

#include "operations/AddRemove.h"
#include "operations/Catalogue.h"
#include "operations/tests/EngineDocs.h"
#include "operations/tests/RoutineHarness.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/RevisionViews.h"

#include <gtest/gtest.h>

#include <cmath>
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
    {"AddToBeginningOfEachLine",
     {">"},
     u">Alpha  beta, Bold7 and\tgamma Ital8.\r>c1 x\r\a>d\u00e9j\u00e0 9\r\a\r\a\f>Page 3\r\r>See\x02   end; 100%!\r"
     u">Box:\r>Last.\r",
     u"\x02 Note  5.\r",
     u"In  box 4\r",
     u">Head  1 \u00e9\r",
     u">Foot  2!\r",
     u"Bold7",
     u"Ital8"},
    {"AddToEndOfEachLine",
     {"<"},
     u"Alpha  beta, Bold7 and\tgamma Ital8.<\rc1 x<\r\ad\u00e9j\u00e0 9<\r\a\r\a\fPage 3<\r\rSee\x02   end; 100%!<\r"
     u"Box:<\rLast.<\r",
     u"\x02 Note  5.\r",
     u"In  box 4\r",
     u"Head  1 \u00e9<\r",
     u"Foot  2!<\r",
     u"Bold7",
     u"Ital8"},
    // The body walk changes the header and footer stories too; their own phases then change them again.
    {"AddXBeforeEveryY",
     {"a", "["},
     u"Alph[a  bet[a, Bold7 [and\tg[amm[a It[al8.\rc1 x\r\ad\u00e9j\u00e0 9\r\a\r\a\fP[age 3\r\rSee\x02   end; 100%!\r"
     u"Box:\rL[ast.\r",
     u"\x02 Note  5.\r",
     u"In  box 4\r",
     u"He[[ad  1 \u00e9\r",
     u"Foot  2!\r",
     u"Bold7",
     u"It[al8"},
    {"AddXAfterEveryY",
     {"o", "0"},
     u"Alpha  beta, Bo0ld7 and\tgamma Ital8.\rc1 x\r\ad\u00e9j\u00e0 9\r\a\r\a\fPage 3\r\rSee\x02   end; 100%!\r"
     u"Bo0x:\rLast.\r",
     u"\x02 No0te  5.\r",
     u"In  bo0x 4\r",
     u"Head  1 \u00e9\r",
     u"Fo00o00t  2!\r",
     u"Bo0ld7",
     u"Ital8"},
    {"RemoveAllSpaces",
     {},
     u"Alphabeta,Bold7and\tgammaItal8.\rc1x\r\ad\u00e9j\u00e09\r\a\r\a\fPage3\r\rSee\x02"
     u"end;100%!\rBox:\rLast.\r",
     u"\x02Note5.\r",
     u"Inbox4\r",
     u"Head1\u00e9\r",
     u"Foot2!\r",
     u"Bold7",
     u"Ital8"},
    {"RemoveBlankLines",
     {},
     u"Alpha  beta, Bold7 and\tgamma Ital8.\rc1 x\r\ad\u00e9j\u00e0 9\r\a\r\a\fPage 3See\x02   end; 100%!Box:Last.\r",
     u"\x02 Note  5.\r",
     u"In  box 4\r",
     u"Head  1 \u00e9\r",
     u"Foot  2!\r",
     u"Bold7",
     u"Ital8"},
    // The character removals change the main story, the header and the footer only.
    {"RemoveAlpha",
     {},
     u"  , 7 \t 8.\r1 \r\a\u00e9\u00e0 9\r\a\r\a\f 3\r\r\x02   ; 100%!\r:\r.\r",
     u"\x02 Note  5.\r",
     u"In  box 4\r",
     u"  1 \u00e9\r",
     u"  2!\r",
     u"7",
     u"8"},
    {"RemoveNumeric",
     {},
     u"Alpha  beta, Bold and\tgamma Ital.\rc x\r\ad\u00e9j\u00e0 \r\a\r\a\fPage \r\rSee\x02   end; %!\rBox:\rLast.\r",
     u"\x02 Note  5.\r",
     u"In  box 4\r",
     u"Head   \u00e9\r",
     u"Foot  !\r",
     u"Bold",
     u"Ital"},
    {"RemoveAlphaNumeric",
     {},
     u"  ,  \t .\r \r\a\u00e9\u00e0 \r\a\r\a\f \r\r\x02   ; %!\r:\r.\r",
     u"\x02 Note  5.\r",
     u"In  box 4\r",
     u"   \u00e9\r",
     u"  !\r",
     u"",
     u""},
    // Cell and row ends and the footnote reference stay, so no note is orphaned; the page break goes.
    {"RemoveNonAlphaNumeric",
     {},
     u"Alpha  beta Bold7 and\tgamma Ital8\rc1 x\r\adj 9\r\a\r\aPage 3\r\rSee\x02   end 100\rBox\rLast\r",
     u"\x02 Note  5.\r",
     u"In  box 4\r",
     u"Head  1 \r",
     u"Foot  2\r",
     u"Bold7",
     u"Ital8"},
    {"RemoveUserText",
     {"a"},
     u"Alph  bet, Bold7 nd\tgmm Itl8.\rc1 x\r\ad\u00e9j\u00e0 9\r\a\r\a\fPge 3\r\rSee\x02   end; 100%!\rBox:\rLst.\r",
     u"\x02 Note  5.\r",
     u"In  box 4\r",
     u"Hed  1 \u00e9\r",
     u"Foot  2!\r",
     u"Bold7",
     u"Itl8"},
    {"FindAndReplace",
     {"e", "E"},
     u"Alpha  bEta, Bold7 and\tgamma Ital8.\rc1 x\r\ad\u00e9j\u00e0 9\r\a\r\a\fPagE 3\r\rSEE\x02   End; 100%!\rBox:\r"
     u"Last.\r",
     u"\x02 NotE  5.\r",
     u"In  box 4\r",
     u"HEad  1 \u00e9\r",
     u"Foot  2!\r",
     u"Bold7",
     u"Ital8"},
    {"RemoveAllSpacesExceptSingle",
     {},
     u"Alpha beta, Bold7 and\tgamma Ital8.\rc1 x\r\ad\u00e9j\u00e0 9\r\a\r\a\fPage 3\r\rSee\x02 end; "
     u"100%!\rBox:\rLast.\r",
     u"\x02 Note 5.\r",
     u"In box 4\r",
     u"Head 1 \u00e9\r",
     u"Foot 2!\r",
     u"Bold7",
     u"Ital8"},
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
            h.answers << answer;
        h.Run(RoutineNamed(c.routine), PathText(path));

        for (const auto& r : h.reporter.reports)
            ADD_FAILURE() << "report at " << r.statement << ": " << r.description.toStdString();
        EXPECT_FALSE(h.outcome.stillProtected);
        EXPECT_TRUE(h.outcome.saved);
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
        EXPECT_GT(h.outcome.changes, 0);
    }
}

TEST(EveryOperation, KeepsTheTableAndTabsWhenOnlyLettersAndDigitsAreKept)
{
    testsupport::TempDir dir;
    const fs::path path = dir / "rich.docx";
    optest::WriteRichDocument(path);
    optest::EngineProvider provider;
    optest::Harness h(provider);
    h.Run(operations::RemoveNonAlphaNumeric, PathText(path));
    const std::string xml = testsupport::ReadZipEntry(path, "word/document.xml");
    const auto count = [&](const std::string& needle) {
        int n = 0;
        for (auto at = xml.find(needle); at != std::string::npos; at = xml.find(needle, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("<w:tbl>"), 1);
    EXPECT_EQ(count("<w:tr>"), 1);
    EXPECT_EQ(count("<w:tc>"), 2);
    EXPECT_EQ(count("<w:tab/>"), 1);
    EXPECT_EQ(count("<w:p>") + count("<w:p "), 9); // every paragraph, two of them in the cells
    EXPECT_EQ(count("w:type=\"page\""), 0);
}

TEST(StoryWalk, AReplaceReachesEverySectionsHeaderAndEveryTextBox)
{
    testsupport::TempDir dir;
    const fs::path path = dir / "two sections.docx";
    optest::WriteTwoSectionDocument(path);
    optest::EngineProvider provider;
    optest::Harness h(provider);
    h.answers << QStringLiteral("Cat");
    h.answers << QStringLiteral("Dog");
    h.Run(operations::FindAndReplace, PathText(path));

    EXPECT_TRUE(h.reporter.reports.empty());
    const auto stories = optest::ReadStories(path);
    const std::vector<std::u16string> headers = {u"Dog heads one\r", u"Dog heads two\r"};
    const std::vector<std::u16string> boxes = {u"Dog box one\r", u"Dog box two\r"};
    EXPECT_EQ(stories.byType.at(word::wdPrimaryHeaderStory), headers);
    EXPECT_EQ(stories.byType.at(word::wdTextFrameStory), boxes);
    EXPECT_EQ(Readable(stories.Main()), "Dog one\\x0cDog two\\r");
    // main, two boxes, two headers: five ranges, counted over the whole walk
    const std::vector<double> expected = {20.0, 40.0, 60.0, 80.0, 100.0};
    EXPECT_EQ(h.progress.values, expected);
    EXPECT_EQ(h.progress.texts, QStringList(5, QStringLiteral("Processing: two sections.docx")));
    EXPECT_EQ(h.progress.eventPasses, 5);
    EXPECT_EQ(h.outcome.changes, 6); // both paragraphs, boxes and headers; the header phase finds none left
}

struct EdgeCase {
    std::string name;
    std::string routine;
    QStringList answers;
    std::vector<std::string> paragraphs;
    std::string header;
    std::u16string expectedMain;
    std::u16string expectedHeader;
};

TEST(EdgeCases, TextsAfterwards)
{
    const std::string spaces101(101, ' ');
    const std::string spaces30000(30000, ' ');
    const std::vector<EdgeCase> cases = {
        // Changed once by the body walk (the header is one of the stories) and again by the header phase.
        {"header a twice", "AddXBeforeEveryY", {"a", "b"}, {"x"}, "a", u"x\r", u"bba\r"},
        {"search is case-sensitive",
         "FindAndReplace",
         {"cat", "dog"},
         {"Cat cat"},
         "Cat cat",
         u"Cat dog\r",
         u"Cat dog\r"},
        {"body search is not whole-word",
         "FindAndReplace",
         {"an", "AN"},
         {"plan an"},
         "plan an",
         u"plAN AN\r",
         u"plAN AN\r"},
        {"runs of 2, 101 and 30000 spaces",
         "RemoveAllSpacesExceptSingle",
         {},
         {"a  b" + spaces101 + "c", "d" + spaces30000 + "e", "f g"},
         "h" + spaces101 + "i",
         u"a b c\rd e\rf g\r",
         u"h i\r"},
        {"a single space by a tab stays",
         "RemoveAllSpacesExceptSingle",
         {},
         {"a \tb\t c"},
         "x \ty",
         u"a \tb\t c\r",
         u"x \ty\r"},
        // The header phase types x into the page's header even when the document had none.
        {"empty paragraphs keep no x", "AddToEndOfEachLine", {">"}, {"one", "", "two"}, "", u"one>\r\rtwo>\r", u">\r"},
        {"empty paragraphs keep no x",
         "AddToBeginningOfEachLine",
         {">"},
         {"one", "", "two"},
         "",
         u">one\r\r>two\r",
         u">\r"},
        {"every paragraph mark goes but the last", "RemoveBlankLines", {}, {"a", "", "b"}, "h", u"ab\r", u"h\r"},
        {"a story of letters only empties", "RemoveAlpha", {}, {"abc", "XYZ"}, "Head", u"\r\r", u"\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.routine);
        testsupport::TempDir dir;
        const fs::path path = dir / "doc.docx";
        optest::WriteParagraphs(path, c.paragraphs, c.header);
        optest::EngineProvider provider;
        optest::Harness h(provider);
        for (const auto& answer : c.answers)
            h.answers << answer;
        h.Run(RoutineNamed(c.routine), PathText(path));
        for (const auto& r : h.reporter.reports)
            ADD_FAILURE() << "report at " << r.statement << ": " << r.description.toStdString();
        const auto stories = optest::ReadStories(path);
        EXPECT_EQ(Readable(stories.Main()), Readable(c.expectedMain));
        EXPECT_EQ(Readable(Story(stories, word::wdPrimaryHeaderStory)), Readable(c.expectedHeader));
    }
}

TEST(EdgeCases, ProgressOfTheLineOperations)
{
    struct Case {
        std::string routine;
        int paragraphs;
        std::vector<double> expected; // the values handed over, all of them or the first ones
    };
    const std::vector<Case> cases = {
        {"AddToEndOfEachLine", 3, {33.0, 66.0, 100.0}},
        {"AddToBeginningOfEachLine", 3, {1.0 / 3.0 * 100.0, 2.0 / 3.0 * 100.0, 100.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routine);
        testsupport::TempDir dir;
        optest::WriteParagraphs(dir / "three.docx", {"a", "b", "c"});
        optest::EngineProvider provider;
        optest::Harness h(provider);
        h.answers << QStringLiteral("x");
        h.Run(RoutineNamed(c.routine), PathText(dir / "three.docx"));
        EXPECT_EQ(h.progress.values, c.expected);
        EXPECT_EQ(h.progress.texts, QStringList(3, QStringLiteral("Processing: three.docx")));
        EXPECT_EQ(h.progress.eventPasses, 3);
    }

    // Paragraph 29 of 100: 29 / 100 * 100 lies just below 29, which the end variant cuts to 28.
    std::vector<std::string> hundred(100, "p");
    for (const char* routine : {"AddToEndOfEachLine", "AddToBeginningOfEachLine"}) {
        testsupport::TempDir dir;
        optest::WriteParagraphs(dir / "hundred.docx", hundred);
        optest::EngineProvider provider;
        optest::Harness h(provider);
        h.answers << QStringLiteral("x");
        h.Run(RoutineNamed(routine), PathText(dir / "hundred.docx"));
        ASSERT_EQ(h.progress.values.size(), 100u);
        const double exact = 29.0 / 100.0 * 100.0;
        EXPECT_EQ(h.progress.values[28], std::string(routine) == "AddToEndOfEachLine" ? 28.0 : exact) << routine;
    }
}

TEST(EdgeCases, AFindTextWordRefusesIsReportedPerStoryAndChangesNothingThere)
{
    testsupport::TempDir dir;
    const fs::path path = dir / "doc.docx";
    optest::WriteParagraphs(path, {"a^qb"}, "c^qd");
    optest::EngineProvider provider;
    optest::Harness h(provider);
    h.answers << QStringLiteral("^q");
    h.Run(operations::RemoveUserText, PathText(path));

    // The body walk's replace-all is refused in the main story and the header story.
    EXPECT_EQ(h.reporter.Statements(), (std::vector<int>{142, 142}));
    for (const auto& r : h.reporter.reports)
        EXPECT_EQ(r.location, QStringLiteral("in Kestrine2021/08/31.AddRemove.ReplaceByFileXY "));
    const auto stories = optest::ReadStories(path);
    EXPECT_EQ(Readable(stories.Main()), "a^qb\\r");
    // The header phase matches the text literally, character for character.
    EXPECT_EQ(Readable(Story(stories, word::wdPrimaryHeaderStory)), "cd\\r");
}

QStringList AnswersFor(const operations::CatalogueEntry& entry)
{
    const std::string name = entry.routineName;
    if (name == "AddXBeforeEveryY" || name == "AddXAfterEveryY" || name == "FindAndReplace")
        return {"o", "0"};
    if (name == "RemoveUserText" || name == "AddToEndOfEachLine" || name == "AddToBeginningOfEachLine")
        return {"o"};
    return {};
}

bool ReplacesThroughTheCommonRoutine(const std::string& name)
{
    return name == "AddXBeforeEveryY" || name == "AddXAfterEveryY" || name == "RemoveAllSpaces"
           || name == "RemoveBlankLines" || name == "RemoveUserText" || name == "FindAndReplace";
}

TEST(EveryOperation, WithNoBoxTickedTheDocumentIsStillOpenedDeframedAndSaved)
{
    for (const auto& entry : operations::Catalogue()) {
        if (!entry.routine)
            continue;
        SCOPED_TRACE(entry.routineName);
        testsupport::TempDir dir;
        const fs::path path = dir / "framed.docx";
        testsupport::DocxSpec spec;
        spec.body
            = testsupport::P(testsupport::R("In  a frame 1"),
                             "<w:framePr w:w=\"2000\" w:h=\"600\" w:hAnchor=\"page\" w:vAnchor=\"page\" w:x=\"500\" "
                             "w:y=\"500\"/>")
              + testsupport::Para("Body  2");
        spec.header = testsupport::Para("Head  3");
        spec.footer = testsupport::Para("Foot  4");
        testsupport::WriteDocx(path, spec);
        optest::EngineProvider provider;
        optest::Harness h(provider);
        h.boxes.values = {0, 0, 0};
        for (const auto& answer : AnswersFor(entry))
            h.answers << answer;
        h.Run(entry.routine, PathText(path));

        EXPECT_TRUE(h.reporter.reports.empty());
        EXPECT_TRUE(h.progress.values.empty());
        EXPECT_EQ(provider.created, 1);
        const std::string xml = testsupport::ReadZipEntry(path, "word/document.xml");
        EXPECT_EQ(xml.find("framePr"), std::string::npos);
        const auto stories = optest::ReadStories(path);
        EXPECT_EQ(Readable(stories.Main()), "In  a frame 1\\rBody  2\\r");
        EXPECT_EQ(Readable(Story(stories, word::wdPrimaryHeaderStory)), "Head  3\\r");
        EXPECT_EQ(Readable(Story(stories, word::wdPrimaryFooterStory)), "Foot  4\\r");
    }
}

TEST(EveryOperation, AMissingFileIsReportedOnceAtTheOpeningStatement)
{
    for (const auto& entry : operations::Catalogue()) {
        if (!entry.routine)
            continue;
        const std::string name = entry.routineName;
        SCOPED_TRACE(name);
        testsupport::TempDir dir;
        optest::EngineProvider provider;
        optest::Harness h(provider);
        for (const auto& answer : AnswersFor(entry))
            h.answers << answer;
        h.Run(entry.routine, PathText(dir / "missing.docx"));

        ASSERT_EQ(h.reporter.reports.size(), 1u);
        const auto& report = h.reporter.reports.front();
        const std::string reporting = ReplacesThroughTheCommonRoutine(name) ? "ReplaceByFileXY" : name;
        EXPECT_EQ(report.location.toStdString(), "in Kestrine2021/08/31.AddRemove." + reporting + " ");
        const bool lineOperation = name == "AddToEndOfEachLine" || name == "AddToBeginningOfEachLine";
        EXPECT_EQ(report.statement, lineOperation ? 106 : 102);
        EXPECT_TRUE(report.description.contains(QStringLiteral("missing.docx"))) << report.description.toStdString();
        EXPECT_TRUE(h.outcome.stillProtected);
        EXPECT_FALSE(h.outcome.protectedName); // nothing to name: it never opened
        EXPECT_FALSE(fs::exists(dir / "missing.docx"));
    }
}

TEST(EveryOperation, APasswordProtectedDocumentIsNamedAndLeftByteForByte)
{
    for (const auto& entry : operations::Catalogue()) {
        if (!entry.routine)
            continue;
        SCOPED_TRACE(entry.routineName);
        testsupport::TempDir dir;
        const fs::path path = dir / "locked.docx";
        testsupport::DocxSpec spec;
        spec.body = testsupport::Para("Secret  text 1");
        spec.header = testsupport::Para("Head");
        spec.settingsInner
            = "<w:documentProtection w:edit=\"readOnly\" w:enforcement=\"1\" w:cryptProviderType=\"rsaAES\" "
              "w:cryptAlgorithmClass=\"hash\" w:cryptAlgorithmType=\"typeAny\" w:cryptAlgorithmSid=\"14\" "
              "w:cryptSpinCount=\"100000\" w:hash=\"q8bW3mGfQy1Vx0Kk2mUqkg==\" w:salt=\"Zm9vYmFyYmF6cXV4\"/>";
        testsupport::WriteDocx(path, spec);
        const std::string before = testsupport::ReadFile(path);
        optest::EngineProvider provider;
        optest::Harness h(provider);
        for (const auto& answer : AnswersFor(entry))
            h.answers << answer;
        h.Run(entry.routine, PathText(path));

        EXPECT_TRUE(h.reporter.reports.empty());
        EXPECT_TRUE(h.outcome.stillProtected);
        EXPECT_EQ(h.outcome.protectedName, QStringLiteral("locked.docx"));
        EXPECT_FALSE(h.outcome.saved);
        EXPECT_EQ(testsupport::ReadFile(path), before);
    }
}

// Text typed after a paragraph mark that ends the replaced range goes into the paragraph
// after that mark, with its formatting, as Word types it.
TEST(EdgeCases, TextAfterATrailingMarkGoesIntoTheNextParagraph)
{
    using testsupport::P;
    using testsupport::Para;
    using testsupport::R;
    const std::string bold = "<w:rPr><w:b/></w:rPr>";
    const std::string emptyBold = P("", bold);
    const std::string field = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE </w:instrText>"
                              "</w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
                              + R("1") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
    const std::string box = "<w:r><w:pict><v:shape><v:textbox><w:txbxContent>" + Para("In box") + emptyBold
                            + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
    const std::string cell = "<w:tbl><w:tr><w:tc>" + Para("In cell") + emptyBold + "</w:tc></w:tr></w:tbl>";
    struct Shape {
        const char* name;
        const char* routine;
        QStringList answers;
        std::string body;
        std::string header;
        std::string story; // the story read back, as paragraphs ending in ¶
        std::string expected;
    };
    const char* hdr = "word/header1.xml";
    const char* doc = "word/document.xml";
    const char* inBox = "word/document.xml#box1";
    const Shape shapes[] = {
        {"no empty paragraph", "AddToEndOfEachLine", {" x"}, "", Para("My header"), hdr, "My header x¶"},
        {"one empty paragraph", "AddToEndOfEachLine", {" x"}, "", Para("My header") + emptyBold, hdr, "My header¶ x¶"},
        {"two empty paragraphs",
         "AddToEndOfEachLine",
         {" x"},
         "",
         Para("My header") + P("") + emptyBold,
         hdr,
         "My header¶¶ x¶"},
        {"three empty paragraphs",
         "AddToEndOfEachLine",
         {" x"},
         "",
         Para("My header") + P("") + P("") + emptyBold,
         hdr,
         "My header¶¶¶ x¶"},
        {"a field before the mark",
         "AddToEndOfEachLine",
         {" x"},
         "",
         P(R("Page ") + field) + emptyBold,
         hdr,
         "Page  PAGE 1¶ x¶"},
        {"a table ending the header", "AddToEndOfEachLine", {" x"}, "", cell + emptyBold, hdr, "In cell¶¶ x¶"},
        {"replacing a mark in a cell", "AddXAfterEveryY", {"^p", " x"}, cell + Para("End"), "", doc, "In cell¶ x¶End¶"},
        {"replacing a mark in a text box",
         "AddXAfterEveryY",
         {"^p", " x"},
         P(box) + Para("End"),
         "",
         inBox,
         "In box¶ x¶"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        testsupport::TempDir dir;
        const fs::path path = dir / "shape.docx";
        testsupport::DocxSpec spec;
        spec.body = shape.body.empty() ? Para("Body") : shape.body;
        spec.header = shape.header;
        testsupport::WriteDocx(path, spec);
        optest::EngineProvider provider;
        optest::Harness h(provider);
        h.answers = shape.answers;
        h.boxes.values = {shape.header.empty() ? 1 : 0, shape.header.empty() ? 0 : 1, 0};
        h.Run(RoutineNamed(shape.routine), PathText(path));
        EXPECT_TRUE(h.reporter.reports.empty());
        EXPECT_EQ(testsupport::ReadViews(path).stories[shape.story].accepted, shape.expected);
        // The typed text takes the empty paragraph's formatting.
        const std::string part = shape.story.substr(0, shape.story.find('#'));
        const std::string xml = testsupport::ReadZipEntry(path, part);
        if (shape.expected.find("¶ x¶") != std::string::npos) {
            EXPECT_NE(xml.find("<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\"> x</w:t>"), std::string::npos)
                << xml;
        }
    }
}

} // namespace
