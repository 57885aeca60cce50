// The routines' own logic against a scripted stand-in for Word: character sets,
// file names, prompts, and which statement a failure is reported at and what runs
// after it.

#include "operations/AddRemove.h"
#include "operations/Catalogue.h"
#include "tests/support/FakeWord.h"
#include "operations/tests/RoutineHarness.h"
#include "core/AppTitle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using operations::Routine;

Routine RoutineNamed(const std::string& name)
{
    for (const auto& entry : operations::Catalogue())
        if (entry.routineName && name == entry.routineName)
            return entry.routine;
    throw std::logic_error("no routine " + name);
}

std::u16string U(const char16_t* text)
{
    return text;
}

// ---- FilterCharacters ----------------------------------------------------------------

TEST(FilterCharacters, EachRemovalKeepsWhatItShould)
{
    const std::u16string sample = u"Abc 123, d\u00e9j\u00e0!";
    struct Case {
        std::u16string charSet;
        bool keepListed;
        std::u16string expected;
    };
    const std::vector<Case> cases = {
        {std::u16string(operations::kAlphaCharacters), false, u" 123, \u00e9\u00e0!"},
        {std::u16string(operations::kNumericCharacters), false, u"Abc , d\u00e9j\u00e0!"},
        {std::u16string(operations::kAlphaNumericCharacters), false, u" , \u00e9\u00e0!"},
        {operations::NonAlphaNumericKeptCharacters(), true, u"Abc 123 dj"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(operations::FilterCharacters(sample, c.charSet, c.keepListed), c.expected);
}

TEST(FilterCharacters, OnlyAsciiLettersAndDigitsAreMembers)
{
    // Capital and small letters go; ß, Greek, Cyrillic and Arabic-Indic digits stay.
    EXPECT_EQ(operations::FilterCharacters(u"aZ\u00df\u03b1\u0436", operations::kAlphaCharacters, false),
              u"\u00df\u03b1\u0436");
    EXPECT_EQ(operations::FilterCharacters(u"7\u0667", operations::kNumericCharacters, false), u"\u0667");
    // A surrogate pair is two code units, neither of them a member.
    EXPECT_EQ(operations::FilterCharacters(u"a\U0001D400b", operations::kAlphaCharacters, false), u"\U0001D400");
}

TEST(FilterCharacters, LineEndsAndTabsSurviveEveryRemoval)
{
    const std::u16string text = u"a1\r\n\tb2\r";
    EXPECT_EQ(operations::FilterCharacters(text, operations::kAlphaNumericCharacters, false), u"\r\n\t\r");
    // Kept: letters, digits, space, CR, LF, tab. Gone: line break 11, page break 12, cell end 7, no-break space.
    EXPECT_EQ(
        operations::FilterCharacters(u"a \x0b\x0c\r\x07\u00a0\n\t.", operations::NonAlphaNumericKeptCharacters(), true),
        u"a \r\n\t");
    EXPECT_EQ(operations::NonAlphaNumericKeptCharacters().size(), 66u);
    EXPECT_EQ(operations::FilterCharacters(u"", operations::kAlphaCharacters, false), u"");
    EXPECT_EQ(operations::FilterCharacters(u"abc", operations::kAlphaCharacters, false), u"");
}

TEST(GetFileNameFromPath, CutsAfterTheLastSeparator)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"/home/ann/letters/a.docx", "a.docx"}, {"a.docx", "a.docx"}, {"/home/ann/", ""}, {"", ""}, {"/x.y/z", "z"},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(operations::GetFileNameFromPath(path), name) << path.toStdString();
}

// ---- failures: which statement is reported and what runs after it ----------------------

struct FailureCase {
    std::string routine;
    std::string failing; // the member of the stand-in that throws
    std::vector<int> reported;
    bool executed; // whether any replace-all ran
    bool typed; // whether anything was typed into a header or footer
};

TEST(Failures, ReportedAtTheStatementAndTheCycleGoesOn)
{
    std::vector<int> everyFindSetting;
    for (int n = 120; n <= 140; n += 2)
        everyFindSetting.push_back(n);
    std::vector<int> failedWalkStart = {110, 114};
    failedWalkStart.insert(failedWalkStart.end(), everyFindSetting.begin(), everyFindSetting.end());
    failedWalkStart.push_back(144);

    const std::vector<FailureCase> cases = {
        // Word refused the find or replacement text: that story's replace-all is skipped.
        {"RemoveAllSpaces", "Find.SetText", {122}, false, true},
        {"RemoveAllSpaces", "Find.Replacement", {124}, false, true},
        {"RemoveAllSpaces", "Range.Find", {120, 122, 124, 126, 128, 130, 132, 134, 136, 138, 140}, false, true},
        {"RemoveAllSpaces", "Find.Execute", {142}, false, true},
        // The walk's start fails: its body runs once without a range; the advance ends it.
        {"RemoveAllSpaces", "Document.StoryRanges", failedWalkStart, false, true},
        {"RemoveAllSpaces", "Selection.Text", {156, 170}, true, false},
        {"RemoveAllSpaces", "Selection.TypeText", {156, 170}, true, false},
        {"RemoveAllSpaces", "View.Type", {148, 162}, true, true},
        {"RemoveAllSpaces", "SaveAs", {174}, true, true},
        {"RemoveAlpha", "Range.Text", {110}, false, true},
        {"RemoveAlpha", "Range.SetText", {114}, false, true},
        // A header that could not be read is neither filtered nor typed over.
        {"RemoveAlpha", "Selection.Text", {126, 144}, false, false},
        {"RemoveAlpha", "Selection.TypeText", {130, 148}, false, false},
        {"RemoveAlpha", "SaveAs", {152}, false, true},
        {"RemoveAllSpacesExceptSingle", "Find.Execute", std::vector<int>(99, 144), false, true},
        {"RemoveAllSpacesExceptSingle", "Selection.Text", {160, 174}, true, false},
        {"RemoveAllSpacesExceptSingle", "SaveAs", {178}, true, true},
        {"AddToEndOfEachLine", "Paragraphs.Count", {114}, false, true},
        {"AddToEndOfEachLine", "Paragraph.SetText", {124, 124}, false, true},
        {"AddToEndOfEachLine", "Selection.Text", {138, 152}, false, false},
        {"AddToEndOfEachLine", "SaveAs", {156}, false, true},
        // Failed tests count as passed; the rewrite after a page break reads afresh and fails too.
        {"AddToBeginningOfEachLine", "Paragraph.Text", {122, 124, 126, 122, 124, 126}, false, true},
        {"AddToBeginningOfEachLine", "Paragraph.SetText", {128, 128}, false, true},
        {"AddToBeginningOfEachLine", "Selection.Text", {142, 156}, false, false},
        {"AddToBeginningOfEachLine", "SaveAs", {160}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routine + " / " + c.failing);
        auto state = std::make_shared<fakeword::State>();
        state->chains = {{u"a  b\rc  d\r"}};
        state->failing = {c.failing};
        fakeword::Provider provider(state);
        optest::Harness h(provider);
        h.answers << QStringLiteral(">");
        h.Run(RoutineNamed(c.routine), QStringLiteral("/tmp/a.docx"));
        EXPECT_EQ(h.reporter.Statements(), c.reported);
        const bool replaces = c.routine.rfind("RemoveAll", 0) == 0 && c.routine != "RemoveAllSpacesExceptSingle";
        const std::string reporting = replaces ? "ReplaceByFileXY" : c.routine;
        for (const auto& r : h.reporter.reports)
            EXPECT_EQ(r.location.toStdString(), "in Kestrine2021/08/31.AddRemove." + reporting + " ");
        const auto has = [&](const std::string& call) {
            return std::any_of(state->calls.begin(), state->calls.end(),
                               [&](const std::string& made) { return made.rfind(call, 0) == 0; });
        };
        EXPECT_EQ(has("Execute"), c.executed);
        EXPECT_EQ(has("TypeText"), c.typed);
        EXPECT_EQ(state->calls.back(), "Quit");
        EXPECT_EQ(has("SaveAs"), c.failing != "SaveAs");
    }
}

TEST(Failures, ADocumentThatDoesNotOpenIsReportedOnceAndQuit)
{
    const std::vector<std::pair<std::string, int>> cases = {
        {"RemoveAllSpaces", 102},
        {"RemoveAlpha", 102},
        {"RemoveAllSpacesExceptSingle", 102},
        {"AddToEndOfEachLine", 106},
        {"AddToBeginningOfEachLine", 106},
    };
    for (const auto& [routine, statement] : cases) {
        auto state = std::make_shared<fakeword::State>();
        state->chains = {{u"x\r"}};
        state->openFails = true;
        fakeword::Provider provider(state);
        optest::Harness h(provider);
        h.answers << QStringLiteral(">");
        h.Run(RoutineNamed(routine), QStringLiteral("/tmp/a.docx"));
        EXPECT_EQ(h.reporter.Statements(), std::vector<int>{statement}) << routine;
        EXPECT_FALSE(h.outcome.protectedName) << routine; // nothing to name for a missing document
        EXPECT_EQ(state->calls, std::vector<std::string>{"Quit"}) << routine;
    }
}

// ---- the story walk ------------------------------------------------------------------

TEST(StoryWalk, FollowsEveryRangeOnAndCountsProgressOverAllOfThem)
{
    auto state = std::make_shared<fakeword::State>();
    // main text; two headers of one type (two sections); three linked-box chains of text frames
    state->chains = {{u"cat\r"}, {u"cat 1\r", u"cat 2\r"}, {u"cat a\r", u"cat b\r", u"cat c\r"}};
    fakeword::Provider provider(state);
    optest::Harness h(provider);
    h.boxes.values = {1, 0, 0};
    h.answers << QStringLiteral("cat");
    h.answers << QStringLiteral("dog");
    h.Run(operations::FindAndReplace, QStringLiteral("/docs/letter.docx"));

    for (const auto& chain : state->chains)
        for (const auto& text : chain)
            EXPECT_EQ(text.substr(0, 3), u"dog");
    ASSERT_EQ(h.progress.values.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(h.progress.values[i], static_cast<double>(i + 1) / 6.0 * 100.0);
    EXPECT_EQ(h.progress.texts, QStringList(6, QStringLiteral("Processing: letter.docx")));
    EXPECT_EQ(h.progress.eventPasses, 6);
    EXPECT_EQ(h.outcome.changes, 6);
}

TEST(LineOperations, XGoesAfterAMarkThatEndsTheSelectedText)
{
    // A selection that ends with a mark (the story ends in an empty paragraph) gets x after it,
    // in that last paragraph, as Word types it.
    for (const auto& [routine, header] :
         {std::pair{"AddToEndOfEachLine", u"L1\rL2\r>"}, std::pair{"AddToBeginningOfEachLine", u">L1\rL2\r"}}) {
        auto state = std::make_shared<fakeword::State>();
        state->chains = {{u"p\r"}};
        state->header = u"L1\rL2\r";
        fakeword::Provider provider(state);
        optest::Harness h(provider);
        h.boxes.values = {0, 1, 0};
        h.answers << QStringLiteral(">");
        h.Run(RoutineNamed(routine), QStringLiteral("/tmp/a.docx"));
        EXPECT_EQ(state->header, header) << routine;
        EXPECT_EQ(state->Main(), u"p\r") << routine;
        EXPECT_EQ(h.outcome.changes, 1) << routine;
    }
}

TEST(LineOperations, CellEndsAndSectionBreaksStayLast)
{
    struct Case {
        const char* routine;
        std::u16string before;
        std::u16string after;
    };
    const std::vector<Case> cases = {
        {"AddToEndOfEachLine", u"cell\r\a", u"cell>\r\a"},   {"AddToBeginningOfEachLine", u"cell\r\a", u">cell\r\a"},
        {"AddToEndOfEachLine", u"\fbreak\r", u"\fbreak>\r"}, {"AddToBeginningOfEachLine", u"\fbreak\r", u"\f>break\r"},
        {"AddToEndOfEachLine", u"\f\r", u"\f>\r"},
    };
    for (const auto& c : cases) {
        auto state = std::make_shared<fakeword::State>();
        state->chains = {{c.before}};
        fakeword::Provider provider(state);
        optest::Harness h(provider);
        h.boxes.values = {1, 0, 0};
        h.answers << QStringLiteral(">");
        h.Run(RoutineNamed(c.routine), QStringLiteral("/tmp/a.docx"));
        EXPECT_EQ(state->Main(), c.after) << c.routine;
    }
}

// Unticks a box while the routine lets the window handle its events.
class UntickingProgress : public optest::RecordingProgress {
public:
    explicit UntickingProgress(optest::Boxes& boxes) : m_boxes(boxes) {}
    void ProcessPendingEvents() override { m_boxes.values = {1, 0, 1}; }

private:
    optest::Boxes& m_boxes;
};

TEST(StoryWalk, EachBoxIsReadWhenItsPhaseIsReached)
{
    auto state = std::make_shared<fakeword::State>();
    state->chains = {{u"a a\r"}};
    state->header = u"a\r";
    state->footer = u"a\r";
    fakeword::Provider provider(state);
    optest::Harness h(provider);
    UntickingProgress progress(h.boxes);
    operations::OperationContext context{provider, h.reporter, h.boxes, progress, h.save};
    const auto outcome = operations::FindAndReplace(QStringLiteral("/tmp/a.docx"), {"a", "b"}, context);
    EXPECT_EQ(state->Main(), u"b b\r");
    EXPECT_EQ(state->header, u"a\r"); // unticked during the body walk
    EXPECT_EQ(state->footer, u"b\r");
    EXPECT_EQ(outcome.changes, 3);
}

TEST(StoryWalk, NoBoxTickedStillOpensSavesAndQuitsWithoutProgress)
{
    for (const char* routine :
         {"RemoveAllSpaces", "RemoveAlpha", "RemoveAllSpacesExceptSingle", "AddToEndOfEachLine"}) {
        auto state = std::make_shared<fakeword::State>();
        state->chains = {{u"a  b\r"}};
        fakeword::Provider provider(state);
        optest::Harness h(provider);
        h.boxes.values = {0, 0, 0};
        h.answers << QStringLiteral(">");
        h.Run(RoutineNamed(routine), QStringLiteral("/tmp/a.docx"));
        EXPECT_EQ(state->calls, (std::vector<std::string>{"SaveAs", "Quit"})) << routine;
        EXPECT_EQ(state->Main(), U(u"a  b\r")) << routine;
        EXPECT_TRUE(h.progress.values.empty()) << routine;
    }
}

} // namespace
