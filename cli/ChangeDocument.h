#pragma once

// One document changed by the operation of the options, with the command line's
// rules: answers from the flags, stories from --stories, saved only when changed.

#include "cli/DocumentOutcome.h"
#include "cli/Options.h"
#include "cli/Targets.h"

#include <atomic>

namespace word {
class Provider;
}
namespace files {
class BackupFolder;
}

namespace cli {

// What the whole run shares besides the options.
struct RunContext {
    word::Provider& word; // the run's back ends, shared by the workers
    files::BackupFolder* backups = nullptr;
    const std::atomic<bool>* stop = nullptr; // raised by a signal
};

DocumentOutcome Outcome(const DocumentTarget& target, DocumentOutcome::Status status, QString detail = {},
                        long long replacements = 0);
// A failed document, with its kind.
DocumentOutcome Failure(const DocumentTarget& target, word::ErrorKind kind, QString detail);

DocumentOutcome ChangeDocument(const DocumentTarget& target, const BatchOptions& options, const RunContext& context);

} // namespace cli
