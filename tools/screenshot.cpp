// Saves a picture of the main window, as a first start shows it with the sample
// documents loaded: quillmend_screenshot <out.png> [program folder]
// Runs on the offscreen platform unless another one is asked for; the user's own
// settings are not touched.

#include "batch/BuiltinProvider.h"
#include "shell/Form1.h"
#include "shell/ModalUi.h"
#include "shell/ProgramFolder.h"
#include "shell/Samples.h"
#include "shell/SettingsStore.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Answers every question the quiet way and tells what it was asked.
class QuietUi : public shell::ModalUi {
public:
    shell::MessageAnswer Message(const QString& text, const QString&, shell::MessageIcon,
                                 shell::MessageButtons buttons) override
    {
        std::fprintf(stderr, "message: %s\n", qUtf8Printable(text));
        return buttons == shell::MessageButtons::YesNo ? shell::MessageAnswer::Yes : shell::MessageAnswer::Ok;
    }
    QString Prompt(const QString&, const QString&, const QString& defaultText) override { return defaultText; }
    QStringList OpenFiles(const shell::OpenDialogRequest&) override { return {}; }
    QString BrowseForFolder(const QString&, const QString&) override { return {}; }
    void OpenFolder(const QString&) override {}
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out.png> [program folder]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QTemporaryDir settingsFolder;
    if (!settingsFolder.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder for the settings\n");
        return 1;
    }
    QuietUi ui;
    shell::SettingsStore settings(settingsFolder.filePath(QStringLiteral("Marrowby.ini")));
    batch::BuiltinProvider word;
    const QString programFolder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : shell::ProgramFolder();
    shell::Form1 form({ui, settings, word, programFolder});
    if (!form.Form_Load())
        return 1;
    form.show();
    shell::LoadSampleFiles(form.List(), form.Host());
    QApplication::processEvents();

    const QString out = QString::fromLocal8Bit(argv[1]);
    if (!form.grab().save(out, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qUtf8Printable(out));
        return 1;
    }
    return 0;
}
