#pragma once

// The modal seam shown with Qt's own dialogs.

#include "core/ModalUi.h"

#include <QPointer>
#include <QWidget>

namespace shell {

class QtModalUi : public core::ModalUi {
public:
    // Dialogs open over the owner once it is set.
    void SetOwner(QWidget* owner) { m_owner = owner; }

    core::MessageAnswer Message(const QString& text, const QString& caption, core::MessageIcon icon,
                                core::MessageButtons buttons) override;
    QString Prompt(const QString& prompt, const QString& caption, const QString& defaultText) override;
    QStringList OpenFiles(const core::OpenDialogRequest& request) override;
    QString BrowseForFolder(const QString& prompt, const QString& startFolder) override;
    void OpenFolder(const QString& folder) override;

private:
    QPointer<QWidget> m_owner;
};

// Puts a window not shown yet in the middle of its screen, where it will open, so that
// what is shown while it loads can stand over it.
void CentreOnScreen(QWidget& window);

// Message texts use CR LF, or CR alone, for their line breaks.
QString DisplayLineBreaks(const QString& text);

} // namespace shell
