// The window running an operation over two listed documents, with Qt's own
// prompt and message dialogs answered as a user would.

#include "doclist/DocumentList.h"
#include "operations/tests/EngineDocs.h"
#include "core/AppTitle.h"
#include "shell/Form1.h"
#include "shell/ProgressBar.h"
#include "shell/QtModalUi.h"
#include "core/SettingsStore.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest/QTest>

namespace {

QString Str(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// Answers every dialog that opens: prompts from a queue, message boxes with OK.
class DialogAnswerer : public QObject {
public:
    explicit DialogAnswerer(QStringList answers) : m_answers(std::move(answers))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { AnswerOpenDialog(); });
        m_timer.start();
    }
    QStringList seen; // "prompt: <label>" or "message: <text>", in order
    QStringList captions;

private:
    void AnswerOpenDialog()
    {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        captions.append(dialog->windowTitle());
        if (auto* input = qobject_cast<QInputDialog*>(dialog)) {
            seen.append("prompt: " + input->labelText());
            input->setTextValue(m_answers.isEmpty() ? QString() : m_answers.takeFirst());
            input->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            seen.append("message: " + box->text());
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
        }
    }
    QStringList m_answers;
    QTimer m_timer;
};

// The window over the built-in engine, its settings kept in folder.
struct Window {
    explicit Window(const std::filesystem::path& folder)
        : store(Str(folder / "store.ini"))
        , form(shell::Form1Dependencies{ui, store, provider, Str(folder / "program")})
    {
        ui.SetOwner(&form);
    }
    shell::QtModalUi ui;
    core::SettingsStore store;
    optest::EngineProvider provider;
    shell::Form1 form;
};

TEST(OperationsWindow, FindAndReplaceOverTwoListedDocuments)
{
    testsupport::TempDir folder;
    const auto first = folder / "first letter.docx";
    const auto second = folder / "second.docx";
    optest::WriteParagraphs(first, {"The cat sat.", "A cat."}, "cat head");
    optest::WriteParagraphs(second, {"No cat here? cat!"});

    Window window(folder.path());
    ASSERT_TRUE(window.form.Form_Load());
    shell::Form1& form = window.form;
    form.show();
    form.List().AddEntry(Str(first));
    form.List().AddEntry(Str(second));
    auto* chooser = form.findChild<QComboBox*>(QStringLiteral("Combo1"));
    ASSERT_TRUE(chooser);
    chooser->setCurrentIndex(chooser->findText("Find and replace (user-specified) character(s) in Word document(s)"));

    DialogAnswerer answerer({"cat", "dog", "cat", "bird"});
    auto* start = form.findChild<QPushButton*>(QStringLiteral("PushButton7"));
    ASSERT_TRUE(start);
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return answerer.seen.size() >= 6; }))
        << answerer.seen.join(" | ").toStdString();

    const QStringList expected = {"prompt: Find what:", "prompt: Replace with:", "message: Done.",
                                  "prompt: Find what:", "prompt: Replace with:", "message: Done."};
    EXPECT_EQ(answerer.seen, expected);
    EXPECT_EQ(answerer.captions, QStringList(6, core::AppTitle()));
    EXPECT_EQ(form.Progress().Value(), 0.0);
    EXPECT_EQ(form.Progress().Text(), "Progress Bar");
    EXPECT_EQ(form.MousePointer(), core::Pointer::Default);

    // Both files changed on disk, and both still open.
    const auto firstStories = optest::ReadStories(first);
    EXPECT_EQ(optest::Readable(firstStories.Main()), "The dog sat.\\rA dog.\\r");
    EXPECT_EQ(optest::Readable(firstStories.byType.at(word::wdPrimaryHeaderStory).at(0)), "dog head\\r");
    EXPECT_EQ(optest::Readable(optest::ReadStories(second).Main()), "No bird here? bird!\\r");
}

} // namespace

namespace {

// The window answers its events while a long document is changed, though the
// routine asks after every paragraph far more often than that is useful.
TEST(OperationsWindow, HandlesItsEventsDuringALongDocument)
{
    testsupport::TempDir folder;
    const auto document = folder / "long.docx";
    std::vector<std::string> paragraphs;
    for (int i = 0; i < 20000; ++i)
        paragraphs.push_back("Line " + std::to_string(i));
    optest::WriteParagraphs(document, paragraphs);

    Window window(folder.path());
    ASSERT_TRUE(window.form.Form_Load());
    shell::Form1& form = window.form;
    form.show();
    form.List().AddEntry(Str(document));
    auto* chooser = form.findChild<QComboBox*>(QStringLiteral("Combo1"));
    chooser->setCurrentIndex(chooser->findText("Add x to end of each line in Word document(s)"));

    int ticks = 0;
    int ticksAtDone = -1;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Only the run itself can let a timer fire without a dialog open.
        if (ticksAtDone < 0 && form.MousePointer() == core::Pointer::Hourglass && !QApplication::activeModalWidget())
            ++ticks;
    });
    DialogAnswerer answerer({"x"});
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (ticksAtDone < 0 && answerer.seen.contains("message: Done."))
            ticksAtDone = ticks;
    });
    ticker.start();
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("PushButton7")), Qt::LeftButton);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ticksAtDone >= 0; }, 60000))
        << answerer.seen.join(" | ").toStdString();
    EXPECT_GT(ticksAtDone, 0);
    const auto stories = optest::ReadStories(document);
    EXPECT_TRUE(optest::Readable(stories.Main()).starts_with("Line 0x\\rLine 1x\\r"));
}

} // namespace
