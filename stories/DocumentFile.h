#pragma once

// A user's document file as every built-in engine holds it: read whole under our
// lock (files/SafeFile), and written over its path in one step, only while the
// file there is still the one that was read. The format's own reading and
// writing (a zip of parts, RTF's bytes) lies on top.

#include "automation/WordAutomation.h"
#include "files/PendingSave.h"
#include "files/SafeFile.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace files {
class Committer;
class ReplaceWitness;
} // namespace files

namespace stories {

struct Limits {
    std::uint64_t maxPartBytes = 512ull << 20; // uncompressed size of one part
    std::uint64_t maxTotalBytes = 2048ull << 20; // all parts together (the file itself, for a file of one part)
    std::uint64_t ratioFloorBytes = 1ull << 20; // ratio is checked only above this size
    std::uint64_t maxRatio = 1000; // uncompressed / compressed
    unsigned maxXmlDepth = 512; // element nesting in one XML part
    std::uint64_t maxEntries = 100000;
    std::uint64_t memoryBudget = 0; // what changing one document may take; 0: no budget
    std::chrono::milliseconds lockPatience{60000}; // waiting for another program's lock on the file
    const std::atomic<bool>* stop = nullptr; // raised: waits and saves give up, the file stays as it was
    // Given: a save over the opened file is written here and handed over to be
    // synced and renamed while the caller goes on; it asks the committer how it ended.
    files::Committer* committer = nullptr;
    // Told before each save takes a file's place (a run's journal); none: nobody.
    files::ReplaceWitness* witness = nullptr;
};

// A size as every message gives it, to a tenth ("812.0 MB", "3.1 GB").
std::string MemorySize(std::uint64_t bytes);
// Whole megabytes ("512 MB"), as limits are told.
std::string Megabytes(std::uint64_t bytes);
// A file's name in quotes, as messages begin.
std::string QuotedName(const std::filesystem::path& path);

struct DocumentFile {
    std::filesystem::path path;
    Limits limits;
    files::OwnedFile owned; // the file read, locked until the change is saved over it
    std::filesystem::path ownedPath; // where it is, links resolved
    files::Expected onDisk; // what is there: the file read, or the one written over it
    bool onDiskKnown = false;
    bool handedOver = false; // its save over the opened file went to the committer
    std::string bytes; // the file as read

    [[noreturn]] void Fail(const std::string& what, word::ErrorKind kind = word::ErrorKind::Other) const
    {
        throw word::Error(QuotedName(path) + " " + what, kind);
    }
    [[noreturn]] void Damaged(const std::string& what) const { Fail(what, word::ErrorKind::Damaged); }

    // Reads path whole under our lock, waiting for another program's. Throws word::Error
    // saying why not: locked, not found, no regular file, beyond the limits or the budget.
    void Read();
    // Where a save to path writes: the file a symbolic link points to. Throws word::Error
    // when it may not be written (automation/SaveTarget.h).
    std::filesystem::path Target(const std::filesystem::path& requested) const;
    // Writes data over target (Target's answer) through a temporary file: over the opened
    // file only while it is still the one read, and with a committer in the limits on its
    // thread. Answers the save (which names the file read when it is over it); on failure
    // target is as it was and the word::Error says why.
    files::PendingSave Write(const std::filesystem::path& target, const std::string& data);
};

} // namespace stories
