#pragma once

// One run of the command line: the documents named by the paths (folders walked),
// changed on parallel workers, each document with its own engine instance.

#include "cli/DocumentOutcome.h"
#include "cli/Options.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace word {
class Provider;
}

namespace cli {

struct DocumentTarget {
    QString path;                     // shown in the output
    QString absolutePath;             // handed to the routine
    std::filesystem::path backupName; // below the backup folder
};

// The documents of the paths in order, and a failure for each folder walk that
// reported one.
struct TargetList {
    std::vector<DocumentTarget> documents;
    std::vector<DocumentOutcome> walkFailures;
};
TargetList CollectTargets(const QStringList& paths, const QString& extension);

// Copies originals below the backup folder. Never overwrites a file that was
// there before the run or that another document's backup wrote.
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

// Changes one document through the run's provider (shared by the workers).
DocumentOutcome ChangeDocument(const DocumentTarget& target, const BatchOptions& options, BackupFolder* backups,
                               word::Provider& word);

// Runs every target on the options' workers; calls report from the workers as each finishes.
void RunTargets(const std::vector<DocumentTarget>& targets, const BatchOptions& options,
                const std::function<void(const DocumentOutcome&)>& report);

} // namespace cli
