#pragma once

// One run of the command line: the documents named by the paths (folders walked),
// changed on parallel workers, each document with its own engine instance.

#include "cli/DocumentOutcome.h"
#include "cli/Options.h"

#include <QString>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace word {
class Provider;
}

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

// Copies originals below the backup folder. Never overwrites, follows or removes
// anything that is there: a file there before the run or written by another
// document's backup is a failure.
class BackupFolder {
public:
    explicit BackupFolder(std::filesystem::path root) : m_root(std::move(root)) {}
    // Throws std::runtime_error with a sentence saying what went wrong.
    void Keep(const DocumentTarget& target);

private:
    std::filesystem::path m_root;
    std::mutex m_mutex;
    std::map<std::filesystem::path, std::filesystem::path> m_written; // backup -> original
};

// What the whole run shares besides the options.
struct RunContext {
    word::Provider& word;                    // the run's back ends, shared by the workers
    BackupFolder* backups = nullptr;
    const std::atomic<bool>* stop = nullptr; // raised by a signal
};

DocumentOutcome ChangeDocument(const DocumentTarget& target, const BatchOptions& options, const RunContext& context);

// Runs every target on the options' workers within the memory budget; calls
// report from the workers as each finishes. After stop is raised no document is
// started; answers how many were not.
int RunTargets(const std::vector<DocumentTarget>& targets, const BatchOptions& options,
               const std::function<void(const DocumentOutcome&)>& report, const std::atomic<bool>* stop = nullptr);

} // namespace cli
