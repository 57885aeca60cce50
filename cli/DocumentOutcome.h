#pragma once

#include "automation/WordAutomation.h"
#include "operations/OperationContext.h"

#include <QString>

#include <vector>

namespace cli {

// A failure's kind is the back ends' (word::ErrorKind), so that a scheduler can tell
// what is worth trying again. Its name as JSON and the journal write it: "locked",
// "changed-by-other", ...
const char* KindName(word::ErrorKind kind);

struct DocumentOutcome {
    // DoneEarlier: the journal shows an earlier run of the same change wrote it as it is
    // (for --undo: it was put back earlier). Restored: --undo put its original back.
    enum class Status { Changed, Unchanged, Skipped, Failed, DoneEarlier, Restored };
    Status status = Status::Failed;
    word::ErrorKind kind = word::ErrorKind::Other; // of a failure, or of the skip of a protected document
    QString path; // as the user gave it, or as the folder walk composed it
    long long replacements = 0;
    bool revisions = false; // the changes were recorded as revisions
    QString detail; // the reason of a skip, the description of a failure
    // A rules run (replace with --rules, --regex or --show) says more:
    bool rulesRun = false;
    std::vector<long long> rules; // with --rules: the replacements of each rule
    long long matchesSkipped = 0; // matches left alone because they would change the structure
    bool show = false; // --show: the first matches, and how many there were in all
    std::vector<operations::MatchSeen> matches;
    // Changed: its save, which tells how it ended once the committer is done with it.
    files::PendingSave save;
};

struct RunSummary {
    int changed = 0;
    int unchanged = 0;
    int skipped = 0;
    int failed = 0;
    int doneEarlier = 0;
    int restored = 0;
    double seconds = 0;
    bool dryRun = false;
    bool rulesRun = false;
    std::vector<long long> rules; // replacements of each rule over every document
    std::vector<int> ruleLines; // the rules file's line of each
    long long matchesSkipped = 0;
    const char* interruptedBy = nullptr; // the signal's name when one ended the run early
    int notStarted = 0; // documents left alone because of it
    int Total() const { return changed + unchanged + skipped + failed + doneEarlier + restored; }
};

} // namespace cli
