#include "doclist/Handlers.h"

#include "doclist/DocumentList.h"
#include "doclist/tests/HostFixture.h"
#include "tests/support/TreeFixture.h"
#include "core/AppTitle.h"
#include "shell/QtModalUi.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using doclisttest::Q;
using doclisttest::Touch;

// Answers each modal dialog that comes up with the next step.
class DialogDriver {
public:
    explicit DialogDriver(QList<std::function<bool(QWidget*)>> steps) : m_steps(std::move(steps))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && !m_steps.isEmpty() && modal != m_last && m_steps.front()(modal)) {
                m_last = modal;
                m_steps.removeFirst();
            }
        });
        m_timer.start();
    }
    bool Done() const { return m_steps.isEmpty(); }

private:
    QList<std::function<bool(QWidget*)>> m_steps;
    QTimer m_timer;
    QWidget* m_last = nullptr;
};

TEST(RealDialogs, FolderButtonAsksThroughTheInputBoxAndTheFolderPicker)
{
    doclisttest::HostFixture fixture;
    shell::QtModalUi qtUi;
    doclist::DocListHost host{qtUi,
                              fixture.reporter,
                              fixture.settings,
                              fixture.host.pointer,
                              fixture.host.setPointer,
                              fixture.host.processEvents,
                              fixture.host.programFolder,
                              nullptr};
    const auto start = fixture.tmp / "Папка";
    Touch(start / "a.doc");
    Touch(start / "b.txt");
    Touch(start / "inner" / "c.docx");
    Touch(start / "inner" / "d.rtf");
    Touch(start / "inner" / "e.ODT");
    Touch(start / "inner" / "f.ott");
    Touch(start / "inner" / "g.dotm");
    fixture.settings.Write(QStringLiteral("LastFolder"), Q(fixture.tmp.path()));

    QString label;
    QString caption;
    QString offered;
    QString pickerTitle;
    QString pickerStart;
    DialogDriver driver({[&](QWidget* w) {
                             auto* input = qobject_cast<QInputDialog*>(w);
                             if (!input)
                                 return false;
                             label = input->labelText();
                             caption = input->windowTitle();
                             offered = input->textValue();
                             input->accept();
                             return true;
                         },
                         [&](QWidget* w) {
                             auto* picker = qobject_cast<QFileDialog*>(w);
                             if (!picker)
                                 return false;
                             pickerTitle = picker->windowTitle();
                             pickerStart = picker->directory().absolutePath();
                             picker->setDirectory(Q(start));
                             static_cast<QDialog*>(picker)->accept();
                             return true;
                         }});
    doclist::PushButton6_Click(*fixture.list, host);

    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(label, QStringLiteral("Enter file extension to load:\n\n(* for all files, txt for all txt files, doc for "
                                    "all doc files, etc.)"));
    EXPECT_EQ(caption, core::AppTitle());
    // The extension first, as it always was, then every other one Quillmend changes.
    EXPECT_EQ(offered, QStringLiteral("doc;dot;rtf;odt;ott"));
    EXPECT_EQ(pickerTitle, QStringLiteral("Please select folder:"));
    EXPECT_EQ(pickerStart, Q(fixture.tmp.path()));
    EXPECT_EQ(fixture.list->Entries(),
              (QStringList{Q(start / "a.doc"), Q(start / "inner" / "c.docx"), Q(start / "inner" / "d.rtf"),
                           Q(start / "inner" / "e.ODT"), Q(start / "inner" / "f.ott"), Q(start / "inner" / "g.dotm")}));
    EXPECT_EQ(fixture.settings.Read(QStringLiteral("LastFolder"), {}), Q(start));
}

// The file names the open dialog shows in a folder under its chosen filter, once it has
// read them.
QStringList Shown(const QFileDialog& dialog, const QString& folder)
{
    const auto* model = dialog.findChild<QFileSystemModel*>();
    if (!model)
        return {};
    const QModelIndex parent = model->index(folder);
    QStringList names;
    for (int row = 0; row < model->rowCount(parent); ++row)
        names << model->fileName(model->index(row, 0, parent));
    names.sort();
    return names;
}

TEST(RealDialogs, OpenButtonOffersTheWordFilterFirstAndOneForEveryFormatChanged)
{
    doclisttest::HostFixture fixture;
    shell::QtModalUi qtUi;
    doclist::DocListHost host{qtUi,
                              fixture.reporter,
                              fixture.settings,
                              fixture.host.pointer,
                              fixture.host.setPointer,
                              fixture.host.processEvents,
                              fixture.host.programFolder,
                              nullptr};
    const auto folder = fixture.tmp / "documents";
    for (const char* name : {"a.doc", "b.docx", "c.dotx", "d.rtf", "e.odt", "f.ott", "notes.txt"})
        Touch(folder / name);
    const QStringList wordOnly{"a.doc", "b.docx", "c.dotx"};
    const QStringList everyFormat{"a.doc", "b.docx", "c.dotx", "d.rtf", "e.odt", "f.ott"};

    QStringList filters;
    QString preselected;
    QStringList shownFirst;
    QStringList shownAdded;
    int phase = 0;
    QElapsedTimer waiting;
    // Each phase waits until the dialog shows what it should; one that never does is
    // given up after a while, so that the test fails instead of hanging.
    const auto settled = [&](const QStringList& shown, const QStringList& expected) {
        return shown == expected || waiting.elapsed() > 30000;
    };
    DialogDriver driver({[&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog)
            return false;
        if (phase == 0) {
            filters = dialog->nameFilters();
            preselected = dialog->selectedNameFilter();
            dialog->setDirectory(Q(folder));
            waiting.start();
            phase = 1;
        } else if (phase == 1 && settled(shownFirst = Shown(*dialog, Q(folder)), wordOnly)) {
            dialog->selectNameFilter(filters.value(2));
            waiting.start();
            phase = 2;
        } else if (phase == 2 && settled(shownAdded = Shown(*dialog, Q(folder)), everyFormat)) {
            // Typed as a user would, two of the files the added filter shows.
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(QStringLiteral("\"d.rtf\" \"f.ott\""));
            static_cast<QDialog*>(dialog)->accept();
            return true;
        }
        return false;
    }});
    doclist::PushButton3_Click(*fixture.list, host);

    EXPECT_TRUE(driver.Done());
    ASSERT_EQ(filters.size(), 3);
    EXPECT_EQ(filters[0], QStringLiteral("Word Documents (*.do*)"));
    EXPECT_EQ(filters[1], QStringLiteral("All Files (*.*)"));
    EXPECT_EQ(filters[2], QStringLiteral("Word, RTF and OpenDocument Documents (*.doc* *.dot* *.rtf *.odt *.ott)"));
    EXPECT_EQ(preselected, filters[0]);
    EXPECT_EQ(shownFirst, wordOnly);
    EXPECT_EQ(shownAdded, everyFormat);
    EXPECT_EQ(fixture.list->Entries(), (QStringList{Q(folder / "d.rtf"), Q(folder / "f.ott")}));
}

} // namespace
