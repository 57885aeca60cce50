#include "provider/RoutingProvider.h"
#include "shell/Form1.h"
#include "shell/ProgramFolder.h"
#include "shell/QtModalUi.h"
#include "core/SettingsStore.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Lets desktops match the window to its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quillmend.Quillmend"));
    // Message boxes shown during start-up must not end the program when they close.
    QApplication::setQuitOnLastWindowClosed(false);

    shell::QtModalUi ui;
    core::SettingsStore settings;
    // .doc, .dot, .rtf and .odt through LibreOffice, the rest through the built-in engine.
    provider::RoutingProvider word;
    shell::Form1 form({ui, settings, word, shell::ProgramFolder(), operations::Catalogue(), [&word] { word.EndOffices(); }});
    ui.SetOwner(&form);
    if (!form.Form_Load())
        return 0;

    QApplication::setQuitOnLastWindowClosed(true);
    form.show();
    return QApplication::exec();
}
