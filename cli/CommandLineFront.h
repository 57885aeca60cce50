#pragma once

// What a document routine reaches of the command line: the story selection from
// --stories, no progress bar, and the rule that saves only what changed; and the
// folder walk's error reports, recorded instead of shown.

#include "core/ErrorReport.h"
#include "operations/OperationContext.h"

#include <QStringList>

#include <functional>

namespace cli {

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
    bool IsTicked(operations::StoryBox box) override;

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

// Writes a document only when the routine changed something without a failure on
// the way, never in a dry run, and keeps the original first when asked to.
class SaveWhatChanged : public operations::SavePolicy {
public:
    SaveWhatChanged(bool dryRun, std::function<void()> keepOriginal)
        : m_dryRun(dryRun)
        , m_keepOriginal(std::move(keepOriginal))
    {
    }
    files::PendingSave Save(const operations::Outcome& sofar,
                            const std::function<files::PendingSave()>& write) override;

private:
    bool m_dryRun;
    std::function<void()> m_keepOriginal; // may be empty; throws when the original cannot be kept
};

} // namespace cli
