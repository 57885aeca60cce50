// The window on a folder of .doc and .docx documents mixed, added with the
// default extension: each goes to its own back end and ends with "Done.".

#include "doclist/DocumentList.h"
#include "provider/RoutingProvider.h"
#include "shell/Form1.h"
#include "shell/QtModalUi.h"
#include "core/SettingsStore.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/OfficeConvert.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <fstream>
#include <iterator>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

QString Str(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Qt's own dialogs; only the folder picker, a platform dialog, answers with the test's folder.
class FolderPickingUi : public shell::QtModalUi {
public:
    QString BrowseForFolder(const QString&, const QString&) override { return folder; }
    QString folder;
};

// Accepts every dialog as it comes: prompts with the text they offer, messages with OK.
class Acceptor : public QObject {
public:
    Acceptor()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (auto* input = qobject_cast<QInputDialog*>(dialog)) {
                seen.append("prompt: " + input->textValue());
                input->accept();
            } else if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                seen.append("message: " + box->text());
                box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
            }
        });
        m_timer.start();
    }
    QStringList seen;

private:
    QTimer m_timer;
};

// Offices of this process still running (their pipe names hold our process id).
int OurOffices()
{
    const std::string marker = "pipe,name=quillmend-" + std::to_string(::getpid()) + "-";
    int running = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        const std::string cmdline((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        running += cmdline.find(marker) != std::string::npos ? 1 : 0;
    }
    return running;
}

TEST(OfficeWindow, AFolderOfDocAndDocxRunsToDoneForEach)
{
    TempDir folder;
    TempDir work;
    const fs::path docx = folder / "modern.docx";
    DocxSpec spec;
    spec.body = P(R("one  two")) + P(R("three  four"));
    spec.header = Para("head  er");
    WriteDocx(docx, spec);
    const fs::path converted = ConvertWithOffice(docx, "doc", work.path());
    if (converted.empty())
        GTEST_SKIP() << "no LibreOffice to make and change a .doc";
    fs::create_directory(folder / "old");
    const fs::path doc = folder / "old" / "legacy.doc";
    fs::copy_file(converted, doc);
    const std::string docBefore = ReadFile(doc);
    const std::string docxBefore = ReadFile(docx);

    FolderPickingUi ui;
    ui.folder = Str(folder.path());
    core::SettingsStore store(Str(work / "store.ini"));
    // An empty process table: offices that other tests start beside this one would make
    // the run ask whether to go on with a word processor open.
    fs::create_directory(work / "processes");
    provider::RoutingProvider provider({}, Str(work / "processes"));
    shell::Form1 form(shell::Form1Dependencies{ui, store, provider, Str(work / "program"), operations::Catalogue(),
                                               [&provider] { provider.EndOffices(); }});
    ui.SetOwner(&form);
    ASSERT_TRUE(form.Form_Load());
    form.show();

    Acceptor acceptor;
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("PushButton6")), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return form.List().Count() == 2; })) << form.List().Count();
    EXPECT_EQ(acceptor.seen.value(0), "prompt: doc;dot;rtf;odt;ott");

    auto* chooser = form.findChild<QComboBox*>(QStringLiteral("Combo1"));
    chooser->setCurrentIndex(chooser->findText("Remove all spaces except for single space between words"));
    acceptor.seen.clear();
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("PushButton7")), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return acceptor.seen.size() >= 2; }, 120000))
        << acceptor.seen.join(" | ").toStdString();
    EXPECT_EQ(acceptor.seen, QStringList({"message: Done.", "message: Done."}));
    EXPECT_NE(ReadFile(doc), docBefore);
    EXPECT_NE(ReadFile(docx), docxBefore);
    // The run is over: its office is gone.
    EXPECT_EQ(provider.OfficesStarted(), 1);
    EXPECT_EQ(OurOffices(), 0);
}

} // namespace
