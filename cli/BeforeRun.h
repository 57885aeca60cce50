#pragma once

// What a run reads and checks before it opens any document, each a usage error when
// it fails: the --files-from lists, the rules file, the texts the engine would refuse,
// and the journal.

#include "cli/Journal.h"
#include "cli/Options.h"
#include "cli/Result.h"

#include <atomic>
#include <cstdio>
#include <memory>

namespace cli {

// The paths of the --files-from lists (standard input read from in), after the paths
// given; the rules of --rules; the rules checked as the engine reads them.
Result<> TakePathLists(BatchOptions& options, std::FILE* in);
Result<> TakeRulesFile(BatchOptions& options);
Result<> CheckRules(const BatchOptions& options);

// The run's journal (none without --journal), refused when it was written for another
// change or cannot be trusted.
Result<std::unique_ptr<Journal>> OpenJournal(const BatchOptions& options, const std::atomic<bool>* stop);

} // namespace cli
