#pragma once

// The documents a run is given: paths, folders walked, in order.

#include "cli/DocumentOutcome.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <filesystem>
#include <set>
#include <utility>
#include <vector>

namespace cli {

// Paths are text that may carry bytes which are not UTF-8 (files/FileName.h).
struct DocumentTarget {
    QString path; // shown in the output
    QString absolutePath; // handed to the routine
    std::filesystem::path backupName; // below the backup folder
};

// The documents of the paths in order, each file once, a failure for each folder
// walk that reported one, and a skip for each entry of a walk that is not a document
// file and for each later name of a file already listed (which sameAs pairs with the
// first).
struct TargetList {
    std::vector<DocumentTarget> documents;
    std::vector<DocumentOutcome> walkFailures;
    std::vector<std::pair<DocumentTarget, DocumentTarget>> sameAs; // a later name, the first
};
// Files and folders known by device and inode.
using FileSet = std::set<std::pair<dev_t, ino_t>>;
// A folder of the walks that is the backup folder (when given) is left out, and so is
// every file and folder of own (a journal's), whatever the extension. Links to folders
// inside a walked folder are entered only with followLinks; links to files are taken
// either way (as find and fd list them).
TargetList CollectTargets(const QStringList& paths, const QString& extension, const QString& backupDir = {},
                          bool followLinks = false, const FileSet& own = {});

// One file (device and inode) reached under several names - a link, a path spelled two
// ways, a folder given twice - is changed under the first and every later name is
// skipped as "same document as FIRST" (the very same text again is only dropped). A
// name that cannot be looked at stays, to fail on its own. CollectTargets does this; it
// is here for lists made otherwise.
void KeepEachFileOnce(TargetList& targets);

} // namespace cli
