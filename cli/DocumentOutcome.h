#pragma once

#include "automation/WordAutomation.h"
#include "files/SafeFile.h"
#include "operations/OperationContext.h"

#include <QString>

#include <optional>
#include <string_view>
#include <vector>

namespace cli {

// Why a document failed, so that a scheduler can tell what is worth trying again.
enum class FailureKind {
    Other,
    Locked, // another program held the document
    ChangedByOther, // another program changed it during the run, or since the journal's run
    Protected, // protection that could not be lifted
    Encrypted, // a password is needed to open it
    Damaged, // not a document of its kind, or damaged
    Memory, // too large for the memory budget
    NoSpace, // the disk is full or the file would be too large
    ReadOnly, // the file or its folder may not be written
    NotFound, // no such file
    Office, // the office failed, ended or took too long
    Interrupted, // a signal ended the run first
};
// The kind as JSON and the journal write it: "locked", "changed-by-other", ...
const char* KindName(FailureKind kind);
std::optional<FailureKind> KindOfName(std::string_view name);
// Worth running again later as it is: the cause may pass.
bool WorthRetrying(FailureKind kind);
// The kind of a failure a back end or a routine reported.
FailureKind KindOf(word::ErrorKind kind);
// The kind of a save that failed where it was finished (the committer's thread).
FailureKind KindOfSaveFailure(files::Error::Kind kind, int code);

struct DocumentOutcome {
    // DoneEarlier: the journal shows an earlier run of the same change wrote it as it is
    // (for --undo: it was put back earlier). Restored: --undo put its original back.
    enum class Status { Changed, Unchanged, Skipped, Failed, DoneEarlier, Restored };
    Status status = Status::Failed;
    FailureKind kind = FailureKind::Other; // of a failure, or of the skip of a protected document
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
