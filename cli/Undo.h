#pragma once

// --undo: every document of a journal (or of each journal in a folder of journals)
// that is still what its run wrote is put back to what it read. It trusts only what it
// kept: journals, their folder and store that the user alone may write, an original
// taken only from the journal's own store (or the backup folder a line of it names)
// and only after its digest is checked, and only over a file whose bytes are what the
// run wrote. A line that cannot be read is reported and passed over; what the other
// lines prove is put back.

#include "cli/DocumentOutcome.h"
#include "cli/Journal.h"

#include <QString>

#include <atomic>
#include <functional>

namespace cli {

// Reports each document; tells each line passed over through note; answers how many
// documents were not reached before stop was raised. Throws JournalRefused (before any
// document is touched) when the journal cannot be trusted or read.
int UndoJournal(const QString& journal, const std::function<void(const DocumentOutcome&)>& report,
                const std::function<void(const QString&)>& note, const std::atomic<bool>* stop);

} // namespace cli
