#pragma once

// The content store of originals kept for an undo: a private folder holding one file
// per distinct content, named by its digest (the caller's: this layer hashes
// nothing). How it is kept and when it is durable are rules 5 and 6 of
// AppendLog.h.

#include "files/SafeFile.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace files {

class OriginalStore {
public:
    // The digest (lower-case hex) of an open file's content, read from its start.
    using Digest = std::function<std::string(int fd)>;

    // Opens the store at folder, made private (0700) when missing and make is set.
    // Throws Refused: not a folder, another user's, or others may write in it; Error: System.
    static std::unique_ptr<OriginalStore> Open(const std::filesystem::path& folder, bool make, Digest digest);
    ~OriginalStore();
    OriginalStore(const OriginalStore&) = delete;
    OriginalStore& operator=(const OriginalStore&) = delete;

    enum class Kept {
        AlreadyThere, // that content is kept already
        Clone, // a clone of the file (Btrfs, XFS): its own blocks once either changes
        SecondName, // the file itself, which had no other name: rule 6 says what follows
        Copy,
    };
    // Keeps the content of original (an open regular file whose content has the digest
    // name). An entry that shares its file with a name nobody is working on gets a file of
    // its own first. Throws Error: System, Interrupted.
    Kept Keep(int original, const std::string& name, const std::atomic<bool>* stop = nullptr);
    // Rule 6, where the rename did not happen: the entry that is a second name of
    // original gets a file of its own, or goes when the file no longer holds its content.
    void Separate(int original, const std::string& name);
    // Entries left sharing their file with a document (a run killed between keeping and
    // replacing) that nobody works on get files of their own; answers how many.
    int SeparateShared();
    // Rule 5: the names kept since the last Sync are made durable (the folder synced;
    // the folder's own name too when it was made). Throws Error: System.
    void Sync();

    // An entry, for reading: a regular file of that name in the store (never a link),
    // opened without blocking. Throws Refused, Error: System.
    OwnedFile OpenEntry(const std::string& name) const;
    // Whether name is one the store keeps content under (hex digits, nothing else).
    static bool IsEntryName(const std::string& name);

    int Fd() const { return m_folder.Fd(); }
    const std::filesystem::path& Path() const { return m_path; }

private:
    OriginalStore() = default;
    // A clone of original, not yet named; none where the file system makes none.
    std::unique_ptr<TemporaryFile> Clone(int original);
    // A complete duplicate (clone, else copy) of original, not yet named.
    std::unique_ptr<TemporaryFile> Duplicate(int original, const std::atomic<bool>* stop);
    void MakeIndependent(int original, const std::string& name, const std::atomic<bool>* stop);

    std::filesystem::path m_path;
    OwnedFile m_folder;
    Digest m_digest;
    std::mutex m_mutex;
    std::atomic<bool> m_clones{true}; // the store's file system may make clones
    bool m_unsynced = false; // names added since the last Sync, under m_mutex
    bool m_made = false; // the folder is new: its parent is synced once
};

} // namespace files
