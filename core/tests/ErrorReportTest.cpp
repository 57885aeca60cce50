#include "core/AppTitle.h"
#include "core/ErrorReport.h"
#include "core/SettingsStore.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/ScriptedModalUi.h"

#include <gtest/gtest.h>

#include <QFile>

#include <climits>
#include <stdexcept>

namespace {

using testsupport::RecordingReporter;

void Fail()
{
    throw std::runtime_error("Subscript out of range");
}

} // namespace

TEST(ErrorReport, TextAndBox)
{
    const QString tail
        = QStringLiteral("in Kestrine2021/08/31.Form1.Form_Load at line 162\r\rPlease email screenshot of "
                         "this message to ")
          + QString::fromLatin1(core::kSupportAddress);
    EXPECT_EQ(core::ErrorReportText("Type mismatch", "in Kestrine2021/08/31.Form1.Form_Load ", 162),
              "Type mismatch\r\n" + tail);
    EXPECT_EQ(core::ErrorReportText("", "in Kestrine2021/08/31.Form1.Form_Load ", 162), "\r\n" + tail);

    testsupport::ScriptedModalUi ui;
    core::MessageBoxReporter reporter(ui);
    reporter.Report("in DorvaneTitle2021/08/31.AddFolder.GetSubDirectories2016 ", 1000, "Path not found");
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].text.startsWith(
        "Path not found\r\nin DorvaneTitle2021/08/31.AddFolder.GetSubDirectories2016 at line 1000\r\r"));
    EXPECT_EQ(ui.messages[0].caption, "Application Error");
    EXPECT_EQ(ui.messages[0].icon, core::MessageIcon::Warning);
    EXPECT_EQ(ui.messages[0].buttons, core::MessageButtons::Ok);
}

TEST(Procedure, AFailedStatementIsReportedAndTheNextOneRuns)
{
    RecordingReporter reporter;
    core::Procedure proc(reporter, "in Kestrine2021/08/31.Form1.Test ");
    std::vector<int> ran;
    proc.Do(100, [&] { ran.push_back(100); });
    EXPECT_FALSE(proc.Do(102, [&] {
        Fail();
        ran.push_back(-1);
    }));
    // A failure inside a routine without a report of its own is quoted with the caller's number.
    proc.Do(104, [&] { [] { Fail(); }(); });
    // A failed test counts as passed; a test that answers false does not.
    EXPECT_TRUE(proc.Test(106, [&]() -> bool {
        Fail();
        return false;
    }));
    EXPECT_FALSE(proc.Test(108, [] { return false; }));
    EXPECT_EQ(proc.Get<int>(110,
                            []() -> int {
                                Fail();
                                return 1;
                            }),
              std::nullopt);
    EXPECT_EQ(proc.Get<int>(112, [] { return 7; }), 7);
    EXPECT_EQ(ran, std::vector<int>{100});
    EXPECT_EQ(reporter.Statements(), (std::vector<int>{102, 104, 106, 110}));
    EXPECT_EQ(reporter.reports[0].location, "in Kestrine2021/08/31.Form1.Test ");
    EXPECT_EQ(reporter.reports[0].description, "Subscript out of range");
}

TEST(Procedure, CountedLoops)
{
    struct Case {
        const char* name;
        int first;
        std::function<int()> last;
        int stopAfter; // the body answers false at this position (0: never)
        std::vector<int> positions;
        std::vector<int> reported;
    };
    const Case cases[] = {
        {"three passes", 1, [] { return 3; }, 0, {1, 2, 3}, {}},
        {"no pass", 1, [] { return 0; }, 0, {}, {}},
        {"body leaves", 1, [] { return 5; }, 2, {1, 2}, {}},
        {"bound fails: one pass",
         1,
         []() -> int {
             Fail();
             return 0;
         },
         0,
         {1},
         {108}},
        {"step overflows", INT_MAX - 1, [] { return INT_MAX; }, 0, {INT_MAX - 1, INT_MAX}, {176}},
    };
    for (const auto& c : cases) {
        RecordingReporter reporter;
        core::Procedure proc(reporter, "in Kestrine2021/08/31.Form1.Test ");
        std::vector<int> positions;
        proc.For(108, c.first, c.last, 176, [&](int i) {
            positions.push_back(i);
            return i != c.stopAfter;
        });
        EXPECT_EQ(positions, c.positions) << c.name;
        EXPECT_EQ(reporter.Statements(), c.reported) << c.name;
    }
}

TEST(AppTitle, CutsAtTheLastSpaceAtLeastOnce)
{
    EXPECT_EQ(core::MakeAppTitle("Quillmend"), "Quillmend");
    EXPECT_EQ(core::MakeAppTitle("Quillmend Batch Editor"), "Quillmend Batch");
    EXPECT_EQ(core::MakeAppTitle("Quillmend changes many Word documents at once for you"),
              "Quillmend changes many Word documents at");
    EXPECT_EQ(core::AppTitle(), "Quillmend");
}

TEST(SettingsStore, ReadsDefaultsWithoutCreatingAndWritesAtOnce)
{
    testsupport::TempDir dir;
    const QString file = QString::fromStdString((dir / "store.ini").string());
    {
        core::SettingsStore store(file);
        EXPECT_EQ(store.Read("Extension", "doc"), "doc");
        EXPECT_FALSE(QFile::exists(file));
        store.Write("Check2", "0");
        store.Write("LastFolder", "/home/u/My, Documents");
    }
    core::SettingsStore again(file);
    EXPECT_EQ(again.Read("Check2", "1"), "0");
    EXPECT_EQ(again.Read("LastFolder", ""), "/home/u/My, Documents");
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(raw.readAll().contains("[Quillmend]"));
}

TEST(SettingsStore, AnUnwritableStoreFailsTheWrite)
{
    core::SettingsStore store("/proc/quillmend-cannot-write/store.ini");
    EXPECT_THROW(store.Write("Check1", "1"), std::runtime_error);
}

TEST(SettingsStore, NumbersReadBackAsSixteenBitIntegers)
{
    const std::pair<const char*, int> good[]
        = {{"0", 0}, {"1", 1}, {"-1", -1}, {" 13 ", 13}, {"+4", 4}, {"32767", 32767}, {"-32768", -32768}};
    for (const auto& [text, value] : good)
        EXPECT_EQ(core::ToInteger16(text), value) << text;
    const std::pair<const char*, const char*> bad[]
        = {{"abc", "Type mismatch"}, {"", "Type mismatch"}, {"1x", "Type mismatch"},
           {"-", "Type mismatch"},   {"32768", "Overflow"}, {"-99999999999999999999", "Overflow"}};
    for (const auto& [text, message] : bad) {
        try {
            core::ToInteger16(text);
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), message) << text;
        }
    }
}
