#pragma once

// The documents a run is given: paths, folders walked, in order.

#include "cli/DocumentOutcome.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <vector>

namespace cli {

// Paths are text that may carry bytes which are not UTF-8 (files/FileName.h).
struct DocumentTarget {
    QString path;                     // shown in the output
    QString absolutePath;             // handed to the routine
    std::filesystem::path backupName; // below the backup folder
};

// The documents of the paths in order, a failure for each folder walk that
// reported one, and a skip for each entry of a walk that is not a document file.
struct TargetList {
    std::vector<DocumentTarget> documents;
    std::vector<DocumentOutcome> walkFailures;
};
// A folder of the walks that is the backup folder (when given) is left out.
TargetList CollectTargets(const QStringList& paths, const QString& extension, const QString& backupDir = {});

// The same file named twice must not be changed by two workers at once: its
// entries form one group that a single worker runs in order.
std::vector<std::vector<const DocumentTarget*>> GroupBySameFile(const std::vector<DocumentTarget>& targets);

} // namespace cli
