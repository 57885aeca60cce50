#include "tests/support/ScriptedModalUi.h"

#include <stdexcept>

namespace testsupport {

core::MessageAnswer ScriptedModalUi::Message(const QString& text, const QString& caption, core::MessageIcon icon,
                                             core::MessageButtons buttons)
{
    messages.append({text, caption, icon, buttons});
    if (!messageAnswers.isEmpty())
        return messageAnswers.dequeue();
    return buttons == core::MessageButtons::YesNo ? core::MessageAnswer::Yes : core::MessageAnswer::Ok;
}

QString ScriptedModalUi::Prompt(const QString& prompt, const QString& caption, const QString& defaultText)
{
    prompts.append({prompt, caption, defaultText});
    if (promptAnswers.isEmpty())
        throw std::logic_error("unexpected prompt: " + prompt.toStdString());
    return promptAnswers.dequeue();
}

QStringList ScriptedModalUi::OpenFiles(const core::OpenDialogRequest& request)
{
    openRequests.append(request);
    return openAnswers.isEmpty() ? QStringList() : openAnswers.dequeue();
}

QString ScriptedModalUi::BrowseForFolder(const QString& prompt, const QString& startFolder)
{
    folderRequests.append({prompt, startFolder});
    return folderAnswers.isEmpty() ? QString() : folderAnswers.dequeue();
}

void ScriptedModalUi::OpenFolder(const QString& folder)
{
    openedFolders.append(folder);
}

QStringList ScriptedModalUi::messageTexts() const
{
    QStringList texts;
    for (const auto& message : messages)
        texts.append(message.text);
    return texts;
}

} // namespace testsupport
