#pragma once

#include <QString>

namespace cli {

struct DocumentOutcome {
    enum class Status { Changed, Unchanged, Skipped, Failed };
    Status status = Status::Failed;
    QString path;          // as the user gave it, or as the folder walk composed it
    long long replacements = 0;
    bool revisions = false; // the changes were recorded as revisions
    QString detail;        // the reason of a skip, the description of a failure
};

struct RunSummary {
    int changed = 0;
    int unchanged = 0;
    int skipped = 0;
    int failed = 0;
    double seconds = 0;
    bool dryRun = false;
    int Total() const { return changed + unchanged + skipped + failed; }
};

} // namespace cli
