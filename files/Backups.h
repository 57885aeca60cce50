#pragma once

// Originals kept below a backup folder before a document is changed.

#include "files/SafeFile.h"

#include <filesystem>
#include <map>
#include <mutex>

namespace files {

// Copies originals below the backup folder. Never overwrites, follows or removes
// anything that is there: a file there before the run or written by another
// document's backup is a failure.
class BackupFolder {
public:
    explicit BackupFolder(std::filesystem::path root) : m_root(std::move(root)) {}
    // Keeps a copy of original at name below the folder (the same original kept
    // twice is kept once). Throws Error with a sentence saying what went wrong:
    // Exists when the name is taken, System (with the errno) otherwise.
    void Keep(const std::filesystem::path& original, const std::filesystem::path& name);

private:
    std::filesystem::path m_root;
    std::mutex m_mutex;
    std::map<std::filesystem::path, std::filesystem::path> m_written; // backup -> original
};

} // namespace files
