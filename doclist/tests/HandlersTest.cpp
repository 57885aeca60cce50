#include "doclist/Handlers.h"

#include "doclist/DocumentList.h"
#include "doclist/tests/HostFixture.h"
#include "tests/support/TreeFixture.h"
#include "core/AppTitle.h"

#include <gtest/gtest.h>

namespace {

using doclisttest::HostFixture;
using doclisttest::Q;
using doclisttest::Touch;

struct OpenDialogTest : ::testing::Test, HostFixture {};

TEST_F(OpenDialogTest, AsksWithTheTitleAndFiltersAndAddsNothingOnCancel)
{
    doclist::PushButton3_Click(*list, host);
    ASSERT_EQ(ui.openRequests.size(), 1);
    EXPECT_EQ(ui.openRequests[0].title, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
    EXPECT_EQ(ui.openRequests[0].filters,
              (QStringList{QStringLiteral("Word Documents (*.do*)"), QStringLiteral("All Files (*.*)"),
                           QStringLiteral("Word, RTF and OpenDocument Documents (*.doc* *.dot* *.rtf *.odt *.ott)")}));
    EXPECT_TRUE(ui.openRequests[0].multiSelect);
    EXPECT_EQ(list->Count(), 0);
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(OpenDialogTest, OneFileIsAddedUnchangedAndSeveralAreComposedInTheDialogsOrder)
{
    const struct {
        QStringList chosen;
        QStringList added;
    } cases[] = {
        {{QStringLiteral("/home/u//odd.doc")}, {QStringLiteral("/home/u//odd.doc")}},
        {{QStringLiteral("/docs/c.doc"), QStringLiteral("/docs/a.docx"), QStringLiteral("/docs/b.txt")},
         {QStringLiteral("/docs/c.doc"), QStringLiteral("/docs/a.docx"), QStringLiteral("/docs/b.txt")}},
        {{QStringLiteral("/a.doc"), QStringLiteral("/b.doc")}, {QStringLiteral("/a.doc"), QStringLiteral("/b.doc")}},
        {{QStringLiteral("/Документы/отчёт.docx"), QStringLiteral("/Документы/報告.doc")},
         {QStringLiteral("/Документы/отчёт.docx"), QStringLiteral("/Документы/報告.doc")}},
    };
    for (const auto& c : cases) {
        list->clear();
        ui.openAnswers.enqueue(c.chosen);
        doclist::PushButton3_Click(*list, host);
        EXPECT_EQ(list->Entries(), c.added) << c.chosen.join(u' ').toStdString();
    }
    ui.openAnswers.enqueue({QStringLiteral("/Документы/報告.doc")});
    doclist::PushButton3_Click(*list, host);
    EXPECT_EQ(list->Entries().count(QStringLiteral("/Документы/報告.doc")), 2) << "a listed file is added again";
    EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(OpenDialogTest, ASelectionBeyondTheResultRoomAddsNothingAndSaysSo)
{
    // Folder "/f" (2) and names of 9 characters after a NUL: 10 per file.
    const auto selection = [](int files, int extra) {
        QStringList chosen;
        for (int i = 0; i < files; ++i)
            chosen.append(QStringLiteral("/f/%1.doc").arg(i, 5, 10, QLatin1Char('0')));
        chosen.last().insert(3, QString(extra, QLatin1Char('x')));
        return chosen;
    };
    ui.openAnswers.enqueue(selection(2999, 8)); // exactly 30000 characters
    doclist::PushButton3_Click(*list, host);
    EXPECT_EQ(list->Count(), 2999);
    EXPECT_TRUE(ui.messages.isEmpty());

    list->clear();
    ui.openAnswers.enqueue(selection(2999, 9));
    doclist::PushButton3_Click(*list, host);
    EXPECT_EQ(list->Count(), 0);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].text, QStringLiteral("You've selected too many files to add.\r\rPlease try adding via "
                                                  "the \"Add All\" button."));
    EXPECT_EQ(ui.messages[0].caption, core::AppTitle());
    EXPECT_EQ(ui.messages[0].icon, core::MessageIcon::None);
    EXPECT_EQ(ui.messages[0].buttons, core::MessageButtons::Ok);
}

TEST(OpenDialogResult, JoinsFolderAndNamesWithNuls)
{
    EXPECT_EQ(doclist::JoinedOpenDialogResult({QStringLiteral("/d/a.doc")}), QStringLiteral("/d/a.doc"));
    EXPECT_EQ(doclist::JoinedOpenDialogResult({QStringLiteral("/d/a.doc"), QStringLiteral("/d/b.doc")}),
              QStringLiteral("/d") + QChar(u'\0') + QStringLiteral("a.doc") + QChar(u'\0') + QStringLiteral("b.doc"));
    EXPECT_EQ(doclist::JoinedOpenDialogResult({QStringLiteral("/a.doc"), QStringLiteral("/b.doc")}),
              QStringLiteral("/") + QChar(u'\0') + QStringLiteral("a.doc") + QChar(u'\0') + QStringLiteral("b.doc"));
}

struct FolderButtonTest : ::testing::Test, HostFixture {
    const QString prompt = QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt files, "
                                          "doc for all doc files, etc.)");
};

TEST_F(FolderButtonTest, CancellingThePromptOrThePickerAddsNothing)
{
    ui.promptAnswers.enqueue(QString());
    doclist::PushButton6_Click(*list, host);
    ASSERT_EQ(ui.prompts.size(), 1);
    EXPECT_EQ(ui.prompts[0].prompt, prompt);
    EXPECT_EQ(ui.prompts[0].caption, core::AppTitle());
    EXPECT_EQ(ui.prompts[0].defaultText, QStringLiteral("doc;dot;rtf;odt;ott"));
    EXPECT_TRUE(ui.folderRequests.isEmpty());
    EXPECT_EQ(settings.Read(QStringLiteral("Extension"), QStringLiteral("unset")), QStringLiteral("unset"));

    ui.promptAnswers.enqueue(QStringLiteral("txt"));
    doclist::PushButton6_Click(*list, host); // the picker is cancelled
    ASSERT_EQ(ui.folderRequests.size(), 1);
    EXPECT_EQ(ui.folderRequests[0], qMakePair(QStringLiteral("Please select folder:"), QString()));
    EXPECT_EQ(settings.Read(QStringLiteral("Extension"), {}), QStringLiteral("txt"));
    EXPECT_EQ(settings.Read(QStringLiteral("LastFolder"), QStringLiteral("unset")), QStringLiteral("unset"));
    EXPECT_EQ(list->Count(), 0);
    EXPECT_TRUE(pointerHistory.isEmpty());
}

TEST_F(FolderButtonTest, AddsTheMatchingFilesOfTheTreeUnderTheHourglassAndRemembersTheChoices)
{
    const auto start = tmp / "start";
    Touch(start / "one.doc");
    Touch(start / "skip.txt");
    Touch(start / "sub1" / "two.docx");
    Touch(start / "sub2" / "deeper" / "three.docm");
    QList<core::Pointer> pointerDuringWalk;
    host.processEvents = [&] { pointerDuringWalk.append(pointer); };

    ui.promptAnswers.enqueue(QStringLiteral("doc"));
    ui.folderAnswers.enqueue(Q(start));
    doclist::PushButton6_Click(*list, host);
    const QStringList expected{Q(start / "one.doc"), Q(start / "sub1" / "two.docx"),
                               Q(start / "sub2" / "deeper" / "three.docm")};
    EXPECT_EQ(list->Entries(), expected);
    EXPECT_EQ(pointerHistory, (QList<core::Pointer>{core::Pointer::Hourglass, core::Pointer::Default}));
    ASSERT_FALSE(pointerDuringWalk.isEmpty());
    EXPECT_TRUE(std::all_of(pointerDuringWalk.begin(), pointerDuringWalk.end(),
                            [](core::Pointer p) { return p == core::Pointer::Hourglass; }));
    EXPECT_EQ(settings.Read(QStringLiteral("LastFolder"), {}), Q(start));

    // The next time both answers are offered again; "*" takes every file, and
    // the same folder twice lists its files twice.
    ui.promptAnswers.enqueue(QStringLiteral("*"));
    ui.folderAnswers.enqueue(Q(start));
    doclist::PushButton6_Click(*list, host);
    EXPECT_EQ(ui.prompts[1].defaultText, QStringLiteral("doc"));
    EXPECT_EQ(ui.folderRequests[1].second, Q(start));
    EXPECT_EQ(list->Entries().mid(3),
              (QStringList{Q(start / "one.doc"), Q(start / "skip.txt"), Q(start / "sub1" / "two.docx"),
                           Q(start / "sub2" / "deeper" / "three.docm")}));
    EXPECT_EQ(settings.Read(QStringLiteral("Extension"), {}), QStringLiteral("*"));
    EXPECT_TRUE(reporter.reports.empty());
}

} // namespace
