#pragma once

// A stand-in for the modal seam: answers come from queues the test fills, and
// everything shown is recorded. An unexpected question fails loudly.

#include "core/ModalUi.h"

#include <QQueue>
#include <QStringList>

namespace testsupport {

struct ShownMessage {
    QString text;
    QString caption;
    core::MessageIcon icon;
    core::MessageButtons buttons;
};

struct ShownPrompt {
    QString prompt;
    QString caption;
    QString defaultText;
};

class ScriptedModalUi : public core::ModalUi {
public:
    core::MessageAnswer Message(const QString& text, const QString& caption, core::MessageIcon icon,
                                core::MessageButtons buttons) override;
    QString Prompt(const QString& prompt, const QString& caption, const QString& defaultText) override;
    QStringList OpenFiles(const core::OpenDialogRequest& request) override;
    QString BrowseForFolder(const QString& prompt, const QString& startFolder) override;
    void OpenFolder(const QString& folder) override;

    // Answers, taken in order. A Yes/No box without a queued answer gets Yes.
    QQueue<core::MessageAnswer> messageAnswers;
    QQueue<QString> promptAnswers; // a prompt without a queued answer is a test failure (throws)
    QQueue<QStringList> openAnswers;
    QQueue<QString> folderAnswers;

    QList<ShownMessage> messages;
    QList<ShownPrompt> prompts;
    QList<core::OpenDialogRequest> openRequests;
    QList<QPair<QString, QString>> folderRequests; // prompt, start folder
    QStringList openedFolders;

    QStringList messageTexts() const;
};

} // namespace testsupport
