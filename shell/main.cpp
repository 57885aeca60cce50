#include "provider/RoutingProvider.h"
#include "shell/Form1.h"
#include "shell/ProgramFolder.h"
#include "shell/QtModalUi.h"
#include "core/SettingsStore.h"
#include "core/TimeZone.h"
#include "core/Version.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kHelp[] = "Usage: quillmend [QT-OPTION...]\n"
                         "\n"
                         "Opens the Quillmend window: collect documents in a list (by file, by folder with all\n"
                         "folders below it, or by drag and drop), choose one of thirteen text changes and the\n"
                         "parts to change (body, header, footer), and press \"Start Changing\". Each document is\n"
                         "changed and saved over its own file; failures are reported and the run goes on.\n"
                         "Word documents (.docx, .docm, .dotx, .dotm), RTF (.rtf) and OpenDocument text (.odt,\n"
                         ".ott) are changed by Quillmend's own engines; Word 97-2003 (.doc, .dot) through\n"
                         "LibreOffice. quillmend-batch makes the same changes from the command line.\n"
                         "\n"
                         "  --version      print the version and exit\n"
                         "  -h, --help     print this help and exit\n"
                         "\n"
                         "Qt's own options, such as -platform NAME or -style NAME, are taken as well.\n"
                         "The window keeps its choices in ~/.config/Marrowby/Marrowby.ini, group [Quillmend].\n";

// Answered before the window's application starts, so they work without a display.
bool AnswersInformation(int argc, char** argv)
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs(core::VersionText(QStringLiteral("quillmend")).toUtf8().constData(), stdout);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    core::NameTheTimeZone();
    if (AnswersInformation(argc, argv))
        return 0;
    QApplication app(argc, argv);
    // Lets desktops match the window to its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quillmend.Quillmend"));
    // Message boxes shown during start-up must not end the program when they close.
    QApplication::setQuitOnLastWindowClosed(false);

    shell::QtModalUi ui;
    core::SettingsStore settings;
    // .doc and .dot through LibreOffice, the rest (.docx, .odt, .rtf) through the built-in engines.
    provider::RoutingProvider word;
    shell::Form1 form(
        {ui, settings, word, shell::ProgramFolder(), operations::Catalogue(), [&word] { word.EndOffices(); }});
    ui.SetOwner(&form);
    shell::CentreOnScreen(form);
    if (!form.Form_Load())
        return 0;

    QApplication::setQuitOnLastWindowClosed(true);
    form.show();
    return QApplication::exec();
}
