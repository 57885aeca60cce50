#include "cli/CommandLineFront.h"

#include "automation/WordAutomation.h"

namespace cli {

core::MessageAnswer AnsweringUi::Message(const QString& text, const QString&, core::MessageIcon,
                                          core::MessageButtons buttons)
{
    m_messages << text;
    if (text.contains(QLatin1String(" is protected. ")))
        m_protected = true;
    return buttons == core::MessageButtons::YesNo ? core::MessageAnswer::Yes : core::MessageAnswer::Ok;
}

QString AnsweringUi::Prompt(const QString& prompt, const QString&, const QString&)
{
    if (m_next >= m_answers.size())
        throw word::Error("The operation asked \"" + prompt.trimmed().toStdString() +
                          "\", which the command line has no answer for.");
    QString answer = m_answers.at(m_next++);
    if (answer.isEmpty())
        m_emptyAnswer = true;
    return answer;
}

QStringList AnsweringUi::OpenFiles(const core::OpenDialogRequest&)
{
    return {};
}

QString AnsweringUi::BrowseForFolder(const QString&, const QString&)
{
    return {};
}

void AnsweringUi::OpenFolder(const QString&) {}

void RecordingReporter::Report(const QString&, int, const QString& description)
{
    m_descriptions << description;
}

int FixedStories::CheckValue(int box)
{
    switch (box) {
    case 1:
        return m_body ? 1 : 0;
    case 2:
        return m_header ? 1 : 0;
    case 3:
        return m_footer ? 1 : 0;
    default:
        return 0;
    }
}

} // namespace cli
