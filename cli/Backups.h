#pragma once

// The originals kept below --backup-dir before a document is changed.

#include "cli/Targets.h"

#include <filesystem>
#include <map>
#include <mutex>

namespace cli {

// Copies originals below the backup folder. Never overwrites, follows or removes
// anything that is there: a file there before the run or written by another
// document's backup is a failure.
class BackupFolder {
public:
    explicit BackupFolder(std::filesystem::path root) : m_root(std::move(root)) {}
    // Throws word::Error with a sentence saying what went wrong, and its kind.
    void Keep(const DocumentTarget& target);

private:
    std::filesystem::path m_root;
    std::mutex m_mutex;
    std::map<std::filesystem::path, std::filesystem::path> m_written; // backup -> original
};

} // namespace cli
