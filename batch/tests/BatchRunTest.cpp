#include "batch/BatchRun.h"
#include "core/AppTitle.h"
#include "core/ErrorReport.h"
#include "operations/tests/EngineDocs.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/FakeWord.h"
#include "tests/support/OperationStandIns.h"
#include "tests/support/ScriptedModalUi.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <utility>

namespace {

struct Call {
    int position;
    QString path;
    QStringList answers;
};
std::vector<Call> g_calls;
std::function<void(int position)> g_routineHook;
operations::Outcome g_outcome; // what every recording routine answers

template <int N>
operations::Outcome Recording(const QString& path, const QStringList& answers, operations::OperationContext&)
{
    g_calls.push_back({N, path, answers});
    if (g_routineHook)
        g_routineHook(N);
    return g_outcome;
}

// The real catalogue with recording routines in place of the operations; without
// the prompts unless asked for, so that the run's own steps can be watched alone.
std::array<operations::CatalogueEntry, 14> RecordingCatalogue(bool withPrompts = false)
{
    static constexpr operations::Routine routines[]
        = {&Recording<0>, &Recording<1>, &Recording<2>, &Recording<3>,  &Recording<4>,  &Recording<5>,  &Recording<6>,
           &Recording<7>, &Recording<8>, &Recording<9>, &Recording<10>, &Recording<11>, &Recording<12>, &Recording<13>};
    std::array<operations::CatalogueEntry, 14> table{};
    const auto real = operations::Catalogue();
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = real[i];
        if (table[i].routine)
            table[i].routine = routines[i];
        if (!withPrompts)
            table[i].prompts = {};
    }
    return table;
}

struct Snapshot {
    int pointer;
    double value;
    QString text;
};

// The window: its list, chooser and pointer, and the progress bar the routines' context reaches.
class Host : public batch::RunHost, public operations::ProgressSink {
public:
    QStringList entries;
    int chooser = -1;
    int pointer = 0;
    double value = 42;
    QString text = QStringLiteral("Processing: x");
    std::vector<int> pointerHistory;
    int failAtMember = 0; // 1 EntryCount, 2 EntryText, 3 SetText

    int EntryCount() override
    {
        if (failAtMember == 1)
            throw std::runtime_error("count failed");
        return static_cast<int>(entries.size());
    }
    QString EntryText(int position) override
    {
        if (failAtMember == 2)
            throw std::runtime_error("text failed");
        return entries.at(position - 1);
    }
    int ChooserIndex() override { return chooser; }
    void SetPointer(core::Pointer p) override
    {
        pointer = static_cast<int>(p);
        pointerHistory.push_back(pointer);
    }
    void SetValue(double percent) override { value = percent; }
    void SetText(const QString& t) override
    {
        if (failAtMember == 3)
            throw std::runtime_error("text failed");
        text = t;
    }
    void ProcessPendingEvents() override {}
};

// Records the state of the window each time a message is shown, and lets a test act then.
class WatchingUi : public testsupport::ScriptedModalUi {
public:
    Host* host = nullptr;
    std::vector<Snapshot> atMessage;
    std::function<void()> onMessage;
    core::MessageAnswer Message(const QString& text, const QString& caption, core::MessageIcon icon,
                                core::MessageButtons buttons) override
    {
        atMessage.push_back({host->pointer, host->value, host->text});
        if (onMessage)
            onMessage();
        return ScriptedModalUi::Message(text, caption, icon, buttons);
    }
};

class BatchRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        g_routineHook = nullptr;
        g_outcome = {};
        ui.host = &host;
    }
    void TearDown() override { g_routineHook = nullptr; }

    Host host;
    WatchingUi ui;
    core::MessageBoxReporter reporter{ui};
    fakeword::Provider provider;
    testsupport::AllStoriesTicked stories;
    operations::AlwaysSave save;
    operations::OperationContext context{provider, reporter, stories, host, save};
    std::array<operations::CatalogueEntry, 14> catalogue = RecordingCatalogue();
    batch::BatchRun run{host, ui, context, catalogue};
};

QString ReportLine(int statement)
{
    return QStringLiteral("in Kestrine2021/08/31.Form1.PushButton7_Click at line %1").arg(statement);
}

} // namespace

TEST_F(BatchRunTest, AnEmptyListSaysNoFilesAddedOnEveryPress)
{
    provider.runningName = u"Microsoft Word";
    run.PushButton7_Click();
    run.PushButton7_Click();
    EXPECT_EQ(ui.messageTexts(), (QStringList{"No files added.", "No files added."}));
    for (const auto& shown : ui.messages) {
        EXPECT_EQ(shown.caption, core::AppTitle());
        EXPECT_EQ(shown.icon, core::MessageIcon::None);
        EXPECT_EQ(shown.buttons, core::MessageButtons::Ok);
    }
    EXPECT_EQ(provider.attachCalls, 0);
    EXPECT_FALSE(run.RunInProgress());
}

TEST_F(BatchRunTest, EachEntryEndsWithDoneAndAResetProgressBar)
{
    for (const int chooser : {4, -1}) {
        ui.messages.clear();
        ui.atMessage.clear();
        host.entries = {"/d/a.docx", "/d/b.docx", "/d/a.docx"};
        host.chooser = chooser;
        host.value = 42;
        run.PushButton7_Click();
        EXPECT_EQ(ui.messageTexts(), (QStringList{"Done.", "Done.", "Done."}));
        for (const auto& state : ui.atMessage) {
            EXPECT_EQ(state.pointer, 0);
            EXPECT_EQ(state.value, 0.0);
            EXPECT_EQ(state.text, "Progress Bar");
        }
        EXPECT_TRUE(g_calls.empty());
        EXPECT_FALSE(run.RunInProgress());
    }
}

TEST_F(BatchRunTest, TheChosenPositionPicksTheRoutine)
{
    for (int chosen = -1; chosen <= 14; ++chosen) {
        g_calls.clear();
        host.entries = {"/d/one.docx"};
        host.chooser = chosen;
        run.PushButton7_Click();
        const bool operation = chosen >= 0 && chosen < 14 && chosen != 4;
        if (!operation) {
            EXPECT_TRUE(g_calls.empty()) << chosen;
        } else {
            ASSERT_EQ(g_calls.size(), 1u) << chosen;
            EXPECT_EQ(g_calls[0].position, chosen);
            EXPECT_EQ(g_calls[0].path, "/d/one.docx");
        }
    }
}

TEST_F(BatchRunTest, AFailingRoutineIsReportedAtItsCallAndTheRunGoesOn)
{
    const std::pair<int, int> cases[] = {{0, 118}, {3, 130}, {5, 134}, {12, 162}, {13, 166}};
    for (const auto& [position, statement] : cases) {
        ui.messages.clear();
        g_routineHook = [](int) { throw word::Error("Cannot open the document."); };
        host.entries = {"/d/a.docx", "/d/b.docx"};
        host.chooser = position;
        run.PushButton7_Click();
        const QString report = "Cannot open the document.\r\n" + ReportLine(statement);
        ASSERT_EQ(ui.messages.size(), 4);
        EXPECT_TRUE(ui.messages[0].text.startsWith(report)) << ui.messages[0].text.toStdString();
        EXPECT_EQ(ui.messages[0].caption, "Application Error");
        EXPECT_EQ(ui.messages[1].text, "Done.");
        EXPECT_TRUE(ui.messages[2].text.startsWith(report));
        EXPECT_EQ(ui.messages[3].text, "Done.");
    }
}

TEST_F(BatchRunTest, APressDuringTheRunDoesNothing)
{
    host.entries = {"/d/a.docx", "/d/b.docx", "/d/c.docx"};
    host.chooser = 0;
    g_routineHook = [&](int) { run.PushButton7_Click(); };
    ui.onMessage = [&] { run.PushButton7_Click(); };
    run.PushButton7_Click();
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[1].path, "/d/b.docx");
    EXPECT_EQ(ui.messageTexts(), (QStringList{"Done.", "Done.", "Done."}));
    EXPECT_EQ(host.pointerHistory, (std::vector<int>{11, 11, 0, 11, 11, 0, 11, 11, 0}));
    EXPECT_FALSE(run.RunInProgress());
}

TEST_F(BatchRunTest, ARunningWordIsAskedAboutOncePerRun)
{
    provider.runningName = u"Microsoft Word";
    host.entries = {"/d/a.docx", "/d/b.docx"};
    host.chooser = 4;
    ui.messageAnswers.enqueue(core::MessageAnswer::Yes);
    run.PushButton7_Click();
    ASSERT_EQ(ui.messages.size(), 3);
    EXPECT_EQ(ui.messages[0].buttons, core::MessageButtons::YesNo);
    EXPECT_EQ(ui.messageTexts().mid(1), (QStringList{"Done.", "Done."}));

    ui.messages.clear();
    ui.messageAnswers.enqueue(core::MessageAnswer::No);
    run.PushButton7_Click();
    EXPECT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(provider.attachCalls, 2);
    EXPECT_FALSE(run.RunInProgress());
}

TEST_F(BatchRunTest, AListShortenedDuringTheRunEndsTheLoop)
{
    host.entries = {"/d/a.docx", "/d/b.docx", "/d/c.docx"};
    host.chooser = 1;
    g_routineHook = [&](int) { host.entries = {"/d/a.docx"}; };
    run.PushButton7_Click();
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(ui.messageTexts(), QStringList{"Done."});
}

TEST_F(BatchRunTest, ItsOwnFailuresAreReportedAndTheRunGoesOn)
{
    struct Case {
        int failAt;
        int statement;
        QStringList after; // messages after the report
    };
    const Case cases[] = {
        {1, 104, {"No files added."}},
        {2, 112, {"Done."}},
        {3, 172, {"Done."}},
    };
    for (const auto& c : cases) {
        ui.messages.clear();
        host.entries = {"/d/a.docx"};
        host.chooser = 4;
        host.failAtMember = c.failAt;
        run.PushButton7_Click();
        ASSERT_EQ(ui.messages.size(), 1 + c.after.size()) << c.statement;
        EXPECT_TRUE(ui.messages[0].text.contains(ReportLine(c.statement))) << ui.messages[0].text.toStdString();
        EXPECT_EQ(ui.messageTexts().mid(1), c.after);
        EXPECT_FALSE(run.RunInProgress());
    }
}

// ---- the questions the window asks before each document --------------------------------

class BatchRunPromptTest : public BatchRunTest {
protected:
    void SetUp() override
    {
        BatchRunTest::SetUp();
        catalogue = RecordingCatalogue(true);
    }
};

TEST_F(BatchRunPromptTest, EachOperationAsksItsQuestionsWithTheApplicationTitle)
{
    const std::vector<std::pair<int, QStringList>> cases = {
        {0, {"Enter text to add to beginning of each line: "}},
        {1, {"Enter text to add to end of each line: "}},
        {2, {"Enter before character(s) to find (y):", "Enter new text to insert (x):"}},
        {3, {"Enter before character(s) to find (y):", "Enter new text to insert (x):"}},
        {5, {}},
        {11, {"Enter text or characters to remove: "}},
        {12, {"Find what:", "Replace with:"}},
        {13, {}},
    };
    for (const auto& [position, prompts] : cases) {
        SCOPED_TRACE(position);
        g_calls.clear();
        ui.prompts.clear();
        ui.messages.clear();
        for (int i = 0; i < prompts.size(); ++i)
            ui.promptAnswers.enqueue(QStringLiteral("answer %1").arg(i));
        host.entries = {"/d/a.docx"};
        host.chooser = position;
        run.PushButton7_Click();
        ASSERT_EQ(ui.prompts.size(), prompts.size());
        for (int i = 0; i < prompts.size(); ++i) {
            EXPECT_EQ(ui.prompts[i].prompt, prompts[i]);
            EXPECT_EQ(ui.prompts[i].caption, core::AppTitle());
            EXPECT_TRUE(ui.prompts[i].defaultText.isEmpty());
        }
        ASSERT_EQ(g_calls.size(), 1u);
        QStringList expected;
        for (int i = 0; i < prompts.size(); ++i)
            expected << QStringLiteral("answer %1").arg(i);
        EXPECT_EQ(g_calls[0].answers, expected);
        EXPECT_TRUE(ui.messageTexts() == QStringList{"Done."});
    }
}

TEST_F(BatchRunPromptTest, AnEmptyAnswerSkipsOnlyThatDocumentAndAsksNoFurther)
{
    for (const int position : {1, 2, 12}) {
        const int prompts = static_cast<int>(catalogue[static_cast<std::size_t>(position)].prompts.size());
        for (int emptyAt = 0; emptyAt < prompts; ++emptyAt) {
            SCOPED_TRACE(testing::Message() << position << " empty at " << emptyAt);
            g_calls.clear();
            ui.prompts.clear();
            ui.messages.clear();
            for (int i = 0; i < emptyAt; ++i)
                ui.promptAnswers.enqueue(QStringLiteral("T"));
            ui.promptAnswers.enqueue(QString()); // Cancel gives empty text
            for (int i = 0; i < prompts; ++i)
                ui.promptAnswers.enqueue(QStringLiteral("U"));
            host.entries = {"/d/a.docx", "/d/b.docx"};
            host.chooser = position;
            run.PushButton7_Click();
            EXPECT_EQ(ui.prompts.size(), emptyAt + 1 + prompts);
            ASSERT_EQ(g_calls.size(), 1u);
            EXPECT_EQ(g_calls[0].path, "/d/b.docx");
            EXPECT_EQ(ui.messageTexts(), (QStringList{"Done.", "Done."}));
        }
    }
}

TEST_F(BatchRunPromptTest, AFailingQuestionIsReportedWhereItsRoutineAsks)
{
    // The line operations ask as their own first statement; the others before the routine,
    // so that a failure reaches the run's report at the call.
    const std::vector<std::tuple<int, QString, int>> cases = {
        {1, "in Kestrine2021/08/31.AddRemove.AddToEndOfEachLine ", 100},
        {0, "in Kestrine2021/08/31.AddRemove.AddToBeginningOfEachLine ", 100},
        {12, "in Kestrine2021/08/31.Form1.PushButton7_Click ", 162},
        {2, "in Kestrine2021/08/31.Form1.PushButton7_Click ", 126},
    };
    for (const auto& [position, location, statement] : cases) {
        SCOPED_TRACE(position);
        g_calls.clear();
        ui.messages.clear();
        host.entries = {"/d/a.docx"};
        host.chooser = position;
        run.PushButton7_Click(); // no answer queued: the scripted prompt throws
        EXPECT_TRUE(g_calls.empty());
        ASSERT_EQ(ui.messages.size(), 2);
        EXPECT_TRUE(ui.messages[0].text.contains(location + QStringLiteral("at line %1").arg(statement)))
            << ui.messages[0].text.toStdString();
        EXPECT_EQ(ui.messages[1].text, "Done.");
    }
}

TEST_F(BatchRunTest, ADocumentThatStaysProtectedIsNamedBeforeDone)
{
    host.entries = {"/d/locked.docx", "/d/gone.docx"};
    host.chooser = 5;
    g_routineHook = [&](int) {
        const bool first = g_calls.size() == 1;
        g_outcome.stillProtected = true;
        // A document that never opened has no name to show.
        g_outcome.protectedName = first ? std::optional<QString>(QStringLiteral("locked.docx")) : std::nullopt;
    };
    run.PushButton7_Click();
    EXPECT_EQ(ui.messageTexts(),
              (QStringList{"locked.docx is protected. \r\n\r\nPlease remove read-only protection", "Done.", "Done."}));
    EXPECT_EQ(ui.messages[0].caption, core::AppTitle());
}

// The run over two real documents: a cancelled question skips only its own document.
TEST(BatchRunOnDocuments, ACancelledQuestionSkipsOnlyItsDocument)
{
    struct Case {
        int position;
        QStringList answers; // for the first document, then the second
        std::u16string secondAfter;
    };
    const std::vector<Case> cases = {
        {12, {"", "cat", "dog"}, u"dog\r"},
        {12, {"cat", "", "cat", "dog"}, u"dog\r"},
        {1, {"", "!"}, u"cat!\r"},
        {11, {"", "c"}, u"at\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        testsupport::TempDir dir;
        optest::WriteParagraphs(dir / "first.docx", {"cat"});
        optest::WriteParagraphs(dir / "second.docx", {"cat"});
        const std::string firstBefore = testsupport::ReadFile(dir / "first.docx");
        testsupport::EngineProvider provider;
        testsupport::ScriptedModalUi ui;
        core::MessageBoxReporter reporter(ui);
        testsupport::IgnoredProgress progress;
        testsupport::AllStoriesTicked stories;
        operations::AlwaysSave save;
        operations::OperationContext context{provider, reporter, stories, progress, save};
        for (const auto& answer : c.answers)
            ui.promptAnswers.enqueue(answer);
        Host host;
        host.entries = {QString::fromStdString((dir / "first.docx").string()),
                        QString::fromStdString((dir / "second.docx").string())};
        host.chooser = c.position;
        batch::BatchRun run(host, ui, context);
        run.PushButton7_Click();

        EXPECT_TRUE(ui.promptAnswers.isEmpty());
        EXPECT_EQ(ui.messageTexts(), QStringList({"Done.", "Done."}));
        EXPECT_EQ(provider.created, 1);
        EXPECT_EQ(testsupport::ReadFile(dir / "first.docx"), firstBefore);
        EXPECT_EQ(optest::Readable(optest::ReadStories(dir / "second.docx").Main()), optest::Readable(c.secondAfter));
    }
}
