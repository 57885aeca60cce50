#include "doclist/Handlers.h"

#include "doclist/DocumentList.h"
#include "doclist/tests/HostFixture.h"
#include "tests/support/TreeFixture.h"
#include "core/AppTitle.h"
#include "shell/QtModalUi.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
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
    fixture.settings.Write(QStringLiteral("LastFolder"), Q(fixture.tmp.path()));

    QString label;
    QString caption;
    QString pickerTitle;
    QString pickerStart;
    DialogDriver driver({[&](QWidget* w) {
                             auto* input = qobject_cast<QInputDialog*>(w);
                             if (!input)
                                 return false;
                             label = input->labelText();
                             caption = input->windowTitle();
                             input->setTextValue(QStringLiteral("doc"));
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
    EXPECT_EQ(pickerTitle, QStringLiteral("Please select folder:"));
    EXPECT_EQ(pickerStart, Q(fixture.tmp.path()));
    EXPECT_EQ(fixture.list->Entries(), (QStringList{Q(start / "a.doc"), Q(start / "inner" / "c.docx")}));
    EXPECT_EQ(fixture.settings.Read(QStringLiteral("LastFolder"), {}), Q(start));
}

} // namespace
