#include "cli/CommandLineFront.h"

namespace cli {

void RecordingReporter::Report(const QString&, int, const QString& description)
{
    m_descriptions << description;
}

bool FixedStories::IsTicked(operations::StoryBox box)
{
    switch (box) {
    case operations::StoryBox::Body: return m_body;
    case operations::StoryBox::Header: return m_header;
    case operations::StoryBox::Footer: return m_footer;
    }
    return false;
}

files::PendingSave SaveWhatChanged::Save(const operations::Outcome& sofar,
                                         const std::function<files::PendingSave()>& write)
{
    // A failure on the way leaves the document as it was, rather than half-changed.
    if (m_dryRun || sofar.changes == 0 || !sofar.failures.isEmpty())
        return {};
    if (m_keepOriginal)
        m_keepOriginal();
    return write();
}

} // namespace cli
