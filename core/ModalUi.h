#pragma once

// Every modal interaction of the program goes through this seam: message boxes,
// text-entry prompts, the open dialog and the folder picker, and handing a folder
// to the desktop's file browser. The window uses the Qt implementation; tests
// preload answers and read what was shown.

#include <QString>
#include <QStringList>

namespace core {

enum class MessageIcon { None, Warning };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

struct OpenDialogRequest {
    QString title;
    QStringList filters; // "Word Documents (*.do*)", "All Files (*.*)"
    bool multiSelect = true;
};

class ModalUi {
public:
    virtual ~ModalUi() = default;
    virtual MessageAnswer Message(const QString& text, const QString& caption, MessageIcon icon, MessageButtons buttons)
        = 0;
    // Text entry; Cancel gives empty text.
    virtual QString Prompt(const QString& prompt, const QString& caption, const QString& defaultText) = 0;
    // Full paths of the chosen files, in the dialog's order; empty on Cancel.
    virtual QStringList OpenFiles(const OpenDialogRequest& request) = 0;
    // The chosen folder, or empty text on Cancel.
    virtual QString BrowseForFolder(const QString& prompt, const QString& startFolder) = 0;
    // Shows the folder in the desktop's file browser; the result is not looked at.
    virtual void OpenFolder(const QString& folder) = 0;
};

} // namespace core
