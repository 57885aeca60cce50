#include "doclist/DocumentList.h"
#include "doclist/Handlers.h"

#include "doclist/tests/HostFixture.h"
#include "tests/support/TreeFixture.h"

#include <QApplication>
#include <QImage>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using doclisttest::HostFixture;
using doclisttest::Q;
using doclisttest::Touch;

const QStringList kABCD{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")};

QPoint Centre(doclist::DocumentList& list, int position)
{
    return list.visualItemRect(list.topLevelItem(position - 1)).center();
}

void Press(doclist::DocumentList& list, QPoint at)
{
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, at);
}

void Release(doclist::DocumentList& list, QPoint at)
{
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, at);
}

// A move with the given screen row, as the pointer position the gesture reads.
void Move(doclist::DocumentList& list, QPoint at, Qt::MouseButtons held = Qt::LeftButton, double screenY = 335)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(at.x(), screenY), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &move);
}

int SelectedPosition(doclist::DocumentList& list)
{
    const auto selected = list.selectedItems();
    return selected.isEmpty() ? 0 : list.indexOfTopLevelItem(selected.front()) + 1;
}

struct ListTest : ::testing::Test, HostFixture {
    void SetUp() override
    {
        list->resize(400, 300);
        list->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    }
    void Select(int position) { list->setCurrentItem(list->topLevelItem(position - 1)); }
};

TEST_F(ListTest, DeleteKeyRemovesTheSelectedEntryWhateverModifiersAreHeld)
{
    Fill({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")});
    Select(3);
    QTest::keyClick(list.get(), Qt::Key_Delete);
    EXPECT_EQ(list->Entries(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));

    Select(1);
    QTest::keyClick(list.get(), Qt::Key_Delete, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(list->Entries(), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));

    Select(1);
    for (const Qt::Key other : {Qt::Key_Backspace, Qt::Key_X, Qt::Key_Insert})
        QTest::keyClick(list.get(), other);
    EXPECT_EQ(list->Count(), 2);
}

TEST_F(ListTest, DoubleClickRemovesTheEntryClicked)
{
    Fill(kABCD);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, Centre(*list, 2));
    EXPECT_EQ(list->Entries(), (QStringList{QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("D")}));
}

TEST_F(ListTest, RemovalAndClearingAreRefusedWhileBusyAndHarmlessWhenEmpty)
{
    Fill(kABCD);
    Select(2);
    pointer = core::Pointer::Hourglass;
    QTest::keyClick(list.get(), Qt::Key_Delete);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, Centre(*list, 3));
    doclist::PushButton1_Click(*list, host);
    EXPECT_EQ(list->Entries(), kABCD);

    pointer = core::Pointer::Default;
    doclist::PushButton1_Click(*list, host);
    EXPECT_EQ(list->Count(), 0);
    QTest::keyClick(list.get(), Qt::Key_Delete);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    doclist::PushButton1_Click(*list, host);
    EXPECT_EQ(list->Count(), 0);
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(ListTest, DraggingAnEntryExchangesItWithTheEntryUnderThePointer)
{
    Fill(kABCD);
    Press(*list, Centre(*list, 1));
    Move(*list, Centre(*list, 4));
    EXPECT_EQ(list->Entries(),
              (QStringList{QStringLiteral("D"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")}));
    EXPECT_EQ(SelectedPosition(*list), 4);
    EXPECT_EQ(list->PickedItem(), list->topLevelItem(3));

    // The picked path keeps travelling with the pointer.
    Move(*list, Centre(*list, 2));
    EXPECT_EQ(list->Entries(),
              (QStringList{QStringLiteral("D"), QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("B")}));
    Release(*list, Centre(*list, 2));

    // After the release moving changes nothing until the next press.
    Move(*list, Centre(*list, 3), Qt::NoButton);
    EXPECT_EQ(list->Entries(),
              (QStringList{QStringLiteral("D"), QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("B")}));

    // A press on empty space moves the entry picked last.
    Press(*list, QPoint(10, list->viewport()->height() - 5));
    Move(*list, Centre(*list, 1));
    EXPECT_EQ(list->Entries(),
              (QStringList{QStringLiteral("A"), QStringLiteral("D"), QStringLiteral("C"), QStringLiteral("B")}));
}

TEST_F(ListTest, EntriesWithTheSameTextAreNotExchanged)
{
    Fill({QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("X")});
    Press(*list, Centre(*list, 1));
    Move(*list, Centre(*list, 3));
    EXPECT_EQ(SelectedPosition(*list), 1);
    EXPECT_EQ(list->PickedItem(), list->topLevelItem(0));
}

TEST_F(ListTest, ARemovedPickedEntryCountsAsNone)
{
    Fill(kABCD);
    Press(*list, Centre(*list, 1));
    Release(*list, Centre(*list, 1));
    QTest::keyClick(list.get(), Qt::Key_Delete);
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ(list->PickedItem(), nullptr);

    Press(*list, QPoint(10, list->viewport()->height() - 5));
    Move(*list, Centre(*list, 3));
    EXPECT_EQ(list->Entries(), (QStringList{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}));

    doclist::PushButton1_Click(*list, host);
    Fill(kABCD);
    Press(*list, QPoint(10, list->viewport()->height() - 5));
    Move(*list, Centre(*list, 2));
    EXPECT_EQ(list->Entries(), kABCD);
}

TEST_F(ListTest, DraggingNearTheScreenEdgesScrollsTheList)
{
    for (int i = 1; i <= 200; ++i)
        list->AddEntry(QStringLiteral("entry %1").arg(i));
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }));

    const auto lastVisible
        = [&] { return list->indexOfTopLevelItem(list->itemAt(QPoint(10, list->viewport()->height() - 2))) + 1; };
    Press(*list, Centre(*list, 1));
    const int bottom = lastVisible();
    Move(*list, Centre(*list, bottom), Qt::LeftButton, 335); // the middle band scrolls nothing
    EXPECT_EQ(bar->value(), 0);
    Move(*list, Centre(*list, bottom - 2), Qt::LeftButton, 365);
    EXPECT_EQ(bar->value(), 0) << "the entry below is already visible";
    Move(*list, Centre(*list, bottom), Qt::LeftButton, 365);
    EXPECT_GT(bar->value(), 0);
    EXPECT_FALSE(list->visualItemRect(list->topLevelItem(bottom)).isEmpty());

    const int scrolled = bar->value();
    const QTreeWidgetItem* top = list->itemAt(QPoint(10, 2));
    const int topPosition = list->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(top)) + 1;
    Move(*list, Centre(*list, topPosition), Qt::LeftButton, 304);
    EXPECT_LT(bar->value(), scrolled);
    Release(*list, Centre(*list, 1));
}

TEST_F(ListTest, PickingShowsTheDragPointerFromTheProgramFolder)
{
    Fill(kABCD);
    Press(*list, Centre(*list, 2));
    EXPECT_EQ(list->viewport()->cursor().shape(), Qt::ArrowCursor) << "no drag.ico: the arrow stays";
    Release(*list, Centre(*list, 2));

    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::darkBlue);
    ASSERT_TRUE(icon.save(host.programFolder + QStringLiteral("/drag.ico"), "ICO"));
    Press(*list, Centre(*list, 2));
    EXPECT_EQ(list->viewport()->cursor().shape(), Qt::BitmapCursor);
    EXPECT_TRUE(list->ListMouseDown());
    Release(*list, Centre(*list, 2));
    EXPECT_EQ(list->viewport()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(list->ListMouseDown());
}

TEST_F(ListTest, MovingOverTheListRestoresTheWindowPointerUnlessBusy)
{
    Fill(kABCD);
    pointer = core::Pointer::Hand;
    Move(*list, Centre(*list, 1), Qt::NoButton);
    EXPECT_EQ(pointer, core::Pointer::Default);
    pointer = core::Pointer::Hourglass;
    Move(*list, Centre(*list, 1), Qt::NoButton);
    EXPECT_EQ(pointer, core::Pointer::Hourglass);

    // Exchanges still happen while busy.
    Press(*list, Centre(*list, 1));
    Move(*list, Centre(*list, 2));
    EXPECT_EQ(list->EntryText(1), QStringLiteral("B"));
}

// Drag and drop from a file manager.

QMimeData* FileDrag(const QList<std::filesystem::path>& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const auto& path : paths)
        urls.append(QUrl::fromLocalFile(Q(path)));
    data->setUrls(urls);
    return data;
}

// Answers whether the drop was accepted.
bool Drop(doclist::DocumentList& list, QMimeData* data)
{
    const QPoint at = list.viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &move);
    if (!move.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &drop);
    return drop.isAccepted();
}

TEST_F(ListTest, DroppedFilesAreAppendedUnchangedInDropOrder)
{
    Fill({QStringLiteral("already")});
    const auto b = Touch(tmp / "b.docx");
    const auto hidden = Touch(tmp / ".~$hidden.txt");
    std::unique_ptr<QMimeData> data(FileDrag({b, hidden}));
    EXPECT_TRUE(Drop(*list, data.get()));
    EXPECT_EQ(list->Entries(), (QStringList{QStringLiteral("already"), Q(b), Q(hidden)}));
    EXPECT_TRUE(settings.Read(QStringLiteral("LastFolder"), QStringLiteral("unset")) == QStringLiteral("unset"));
    EXPECT_TRUE(pointerHistory.isEmpty());
}

TEST_F(ListTest, AParentStepInADroppedPathIsWhatTheKernelMakesOfIt)
{
    // a/link -> ../other/sub: a/link/../x.docx is other/x.docx, which every back end opens.
    const auto root = std::filesystem::canonical(tmp.path());
    const auto meant = Touch(root / "other" / "x.docx");
    Touch(root / "a" / "x.docx");
    std::filesystem::create_directories(root / "other" / "sub");
    std::filesystem::create_symlink("../other/sub", root / "a" / "link");
    std::unique_ptr<QMimeData> data(FileDrag({root / "a" / "link" / ".." / "x.docx"}));
    EXPECT_TRUE(Drop(*list, data.get()));
    EXPECT_EQ(list->Entries(), QStringList{Q(meant)});
}

TEST_F(ListTest, DroppedFolderIsWalkedBreadthFirstForEveryFileType)
{
    const auto top = tmp / "dropped";
    Touch(top / "one.docx");
    Touch(top / "notes.txt");
    Touch(top / "~$one.docx");
    Touch(top / ".hidden.docx");
    Touch(top / "a" / "two.doc");
    Touch(top / "b" / "c" / "three.docm");
    const auto loose = Touch(tmp / "loose.doc");
    std::unique_ptr<QMimeData> data(FileDrag({top, loose}));
    EXPECT_TRUE(Drop(*list, data.get()));
    EXPECT_EQ(list->Entries(), (QStringList{Q(top / "notes.txt"), Q(top / "one.docx"), Q(top / "a" / "two.doc"),
                                            Q(top / "b" / "c" / "three.docm"), Q(loose)}));
    EXPECT_TRUE(pointerHistory.isEmpty()) << "a drop shows no hourglass";
}

TEST_F(ListTest, DragsWithoutFilesAreRefused)
{
    Fill({QStringLiteral("kept")});
    QMimeData text;
    text.setText(QStringLiteral("/tmp/not-a-drop.docx"));
    EXPECT_FALSE(Drop(*list, &text));

    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/a.docx"))});
    EXPECT_FALSE(Drop(*list, &web));
    EXPECT_EQ(list->Entries(), (QStringList{QStringLiteral("kept")}));
}

} // namespace
