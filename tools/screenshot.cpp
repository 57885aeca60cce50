// Saves a picture of the main window, as a first start shows it with the sample
// documents loaded: quillmend_screenshot <out.png> [program folder]
// Runs on the offscreen platform unless another one is asked for; the user's own
// settings are not touched.

#include "provider/BuiltinProvider.h"
#include "shell/Form1.h"
#include "core/ModalUi.h"
#include "shell/ProgramFolder.h"
#include "shell/Samples.h"
#include "core/SettingsStore.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Answers every question the quiet way and tells what it was asked.
class QuietUi : public core::ModalUi {
public:
    core::MessageAnswer Message(const QString& text, const QString&, core::MessageIcon,
                                core::MessageButtons buttons) override
    {
        std::fprintf(stderr, "message: %s\n", qUtf8Printable(text));
        return buttons == core::MessageButtons::YesNo ? core::MessageAnswer::Yes : core::MessageAnswer::Ok;
    }
    QString Prompt(const QString&, const QString&, const QString& defaultText) override { return defaultText; }
    QStringList OpenFiles(const core::OpenDialogRequest&) override { return {}; }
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
    core::SettingsStore settings(settingsFolder.filePath(QStringLiteral("Marrowby.ini")));
    provider::BuiltinProvider word;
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
