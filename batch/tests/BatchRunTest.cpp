#include "batch/BatchRun.h"
#include "tests/support/FakeCycleWord.h"
#include "core/AppTitle.h"
#include "core/ErrorReport.h"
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
};
std::vector<Call> g_calls;
std::function<void(int position)> g_routineHook;

template <int N>
void Recording(const QString& path, operations::OperationContext&)
{
    g_calls.push_back({N, path});
    if (g_routineHook)
        g_routineHook(N);
}

// The real catalogue with recording routines in place of the operations.
std::array<operations::CatalogueEntry, 14> RecordingCatalogue()
{
    static constexpr operations::Routine routines[] = {
        &Recording<0>, &Recording<1>, &Recording<2>,  &Recording<3>,  &Recording<4>,  &Recording<5>,  &Recording<6>,
        &Recording<7>, &Recording<8>, &Recording<9>, &Recording<10>, &Recording<11>, &Recording<12>, &Recording<13>};
    std::array<operations::CatalogueEntry, 14> table{};
    const auto real = operations::Catalogue();
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = real[i];
        if (table[i].routine)
            table[i].routine = routines[i];
    }
    return table;
}

struct Snapshot {
    int pointer;
    double value;
    QString text;
};

class Host : public batch::RunHost {
public:
    QStringList entries;
    QString chooser;
    int pointer = 0;
    double value = 42;
    QString text = QStringLiteral("Processing: x");
    std::vector<int> pointerHistory;
    int failAtMember = 0; // 1 EntryCount, 2 EntryText, 3 SetProgressText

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
    QString ChooserText() override { return chooser; }
    void SetPointer(int p) override
    {
        pointer = p;
        pointerHistory.push_back(p);
    }
    void SetProgressValue(double percent) override { value = percent; }
    void SetProgressText(const QString& t) override
    {
        if (failAtMember == 3)
            throw std::runtime_error("text failed");
        text = t;
    }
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
        ui.host = &host;
    }
    void TearDown() override { g_routineHook = nullptr; }

    Host host;
    WatchingUi ui;
    core::MessageBoxReporter reporter{ui};
    batchtest::FakeProvider provider;
    testsupport::AllStoriesTicked stories;
    testsupport::IgnoredProgress progress;
    operations::OperationContext context{provider, ui, reporter, stories, progress};
    std::array<operations::CatalogueEntry, 14> catalogue = RecordingCatalogue();
    batch::BatchRun run{host, context, catalogue};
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
    for (const QString& chooser : {QStringLiteral("-"), QString()}) {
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

TEST_F(BatchRunTest, TheChooserTextPicksTheRoutine)
{
    const auto real = operations::Catalogue();
    std::vector<std::pair<QString, int>> cases;
    for (const auto& entry : real)
        cases.emplace_back(QString::fromUtf8(entry.caption), entry.routine ? entry.position : -1);
    cases.emplace_back(QStringLiteral(">> Add x to end of each line in Word document(s) <<"), 1);
    cases.emplace_back(QStringLiteral("remove all spaces in word document(s)"), -1);
    cases.emplace_back(QStringLiteral("Remove all spaces except for single space between words "), -1);
    for (const auto& [chooser, expected] : cases) {
        g_calls.clear();
        host.entries = {"/d/one.docx"};
        host.chooser = chooser;
        run.PushButton7_Click();
        if (expected < 0) {
            EXPECT_TRUE(g_calls.empty()) << chooser.toStdString();
        } else {
            ASSERT_EQ(g_calls.size(), 1u) << chooser.toStdString();
            EXPECT_EQ(g_calls[0].position, expected) << chooser.toStdString();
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
        host.chooser = QString::fromUtf8(operations::Catalogue()[static_cast<std::size_t>(position)].caption);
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
    host.chooser = QString::fromUtf8(operations::Catalogue()[0].caption);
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
    host.chooser = "-";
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
    host.chooser = QString::fromUtf8(operations::Catalogue()[1].caption);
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
        host.chooser = "-";
        host.failAtMember = c.failAt;
        run.PushButton7_Click();
        ASSERT_EQ(ui.messages.size(), 1 + c.after.size()) << c.statement;
        EXPECT_TRUE(ui.messages[0].text.contains(ReportLine(c.statement))) << ui.messages[0].text.toStdString();
        EXPECT_EQ(ui.messageTexts().mid(1), c.after);
        EXPECT_FALSE(run.RunInProgress());
    }
}
