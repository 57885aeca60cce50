#pragma once

// What a document routine reaches of the command line: answers to its prompts
// from --find/--text, messages and error reports recorded instead of shown, the
// story selection from --stories, and no progress bar.

#include "operations/OperationContext.h"
#include "core/ErrorReport.h"
#include "core/ModalUi.h"

#include <QStringList>

namespace cli {

class AnsweringUi : public core::ModalUi {
public:
    explicit AnsweringUi(QStringList answers) : m_answers(std::move(answers)) {}

    core::MessageAnswer Message(const QString& text, const QString& caption, core::MessageIcon icon,
                                 core::MessageButtons buttons) override;
    QString Prompt(const QString& prompt, const QString& caption, const QString& defaultText) override;
    QStringList OpenFiles(const core::OpenDialogRequest& request) override;
    QString BrowseForFolder(const QString& prompt, const QString& startFolder) override;
    void OpenFolder(const QString& folder) override;

    bool ProtectionReported() const { return m_protected; }
    bool EmptyAnswerGiven() const { return m_emptyAnswer; }
    const QStringList& Messages() const { return m_messages; }

private:
    QStringList m_answers;
    qsizetype m_next = 0;
    bool m_protected = false;
    bool m_emptyAnswer = false;
    QStringList m_messages;
};

class RecordingReporter : public core::ErrorReporter {
public:
    void Report(const QString& location, int statement, const QString& description) override;
    bool Empty() const { return m_descriptions.isEmpty(); }
    const QStringList& Descriptions() const { return m_descriptions; }

private:
    QStringList m_descriptions;
};

class FixedStories : public operations::StorySelection {
public:
    FixedStories(bool body, bool header, bool footer) : m_body(body), m_header(header), m_footer(footer) {}
    int CheckValue(int box) override;

private:
    bool m_body;
    bool m_header;
    bool m_footer;
};

class NoProgress : public operations::ProgressSink {
public:
    void SetValue(double) override {}
    void SetText(const QString&) override {}
    void ProcessPendingEvents() override {}
};

} // namespace cli
