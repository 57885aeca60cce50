#pragma once

// One run of the command line: the documents named by the paths (folders walked),
// changed on parallel workers, each document with its own engine instance.

#include "cli/DocumentOutcome.h"
#include "cli/Options.h"
#include "cli/Targets.h"

#include <atomic>
#include <functional>
#include <vector>

namespace cli {

class Journal;

// Runs every target on the options' workers within the memory budget; calls
// report from the workers as each finishes. After stop is raised no document is
// started; answers how many were not. With a journal, each document is decided by
// it first and recorded in it as it ends.
int RunTargets(const std::vector<DocumentTarget>& targets, const BatchOptions& options,
               const std::function<void(const DocumentOutcome&)>& report, const std::atomic<bool>* stop = nullptr,
               Journal* journal = nullptr);

} // namespace cli
