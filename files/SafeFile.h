#pragma once

// What every part of Quillmend that writes a user's file goes through: the lock
// that says a document is being changed, the temporary file (one name pattern),
// the check that the file on disk is still the one that was read, and the
// replace in one step. POSIX only; no global state.

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace files {

// Temporary files are named ".~quillmend-<16 hex digits>.tmp", beside the file
// they are to become; the folder an office writes one in ends in ".tmp.office".
bool IsTemporaryName(std::string_view fileName);
// A new name of that pattern (random; the caller makes the file with O_EXCL).
std::string NewTemporaryName();

class Error : public std::runtime_error {
public:
    enum class Kind {
        System, // the system refused; code() is the errno, what() says it in words
        ChangedByOther, // the file is no longer the one that was read
        Locked, // another program held the lock for longer than we wait
        Interrupted, // the stop flag was raised
        Exists, // a new file's name is taken
    };
    Error(Kind kind, const std::string& reason, int code = 0);
    Kind kind() const { return m_kind; }
    int code() const { return m_code; }

private:
    Kind m_kind;
    int m_code;
};

// An errno in words ("there is not enough space on the disk").
std::string Reason(int error);

// What makes the file at a path the same file as before.
struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    // Written so shortly before it was looked at that another write within the
    // same clock tick would leave the times as they are: only the content tells.
    bool recent = false;
};
Stamp StampOf(const struct stat& info);

// A file as the kernel knows it, whatever its names.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool Known() const { return device != 0 || inode != 0; }
    bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(const Stamp& stamp);

// A hash of a file's content, compared when the stamp leaves doubt.
std::uint64_t ContentHash(std::string_view bytes);

struct Waiting {
    std::chrono::milliseconds patience{60000}; // for another program's lock
    const std::atomic<bool>* stop = nullptr; // raised: give up at once
};

// An open file descriptor, closed (and so unlocked) when the object goes.
class OwnedFile {
public:
    OwnedFile() = default;
    OwnedFile(int fd, const Stamp& stamp) : m_fd(fd), m_stamp(stamp) {}
    OwnedFile(OwnedFile&& other) noexcept;
    OwnedFile& operator=(OwnedFile&& other) noexcept;
    ~OwnedFile();
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;

    int Fd() const { return m_fd; }
    int Release(); // the descriptor, no longer closed by the object
    // The file as it was when it was taken (after the lock, before any read).
    const Stamp& TakenStamp() const { return m_stamp; }

private:
    int m_fd = -1;
    Stamp m_stamp;
};

// Opens path for reading and takes our lock on it (an exclusive flock), waiting
// while another program holds it; when the path names another file after the
// wait (the holder replaced it), that one is taken instead. A path that is not a
// regular file is opened without a lock, for the caller to refuse. Where the file
// system has no locks the file is taken without one.
// Throws Error: System (the errno of the open), Locked, Interrupted.
OwnedFile OpenOwned(const std::filesystem::path& path, const Waiting& waiting);

// What the file at a target must still be for a replace to go ahead.
struct Expected {
    Stamp stamp;
    std::uint64_t contentHash = 0;
};

// Told of each replace before it happens, so that what is about to be written can
// be recorded first (a run's journal). Witness sees the new content (open for
// reading, synced) before its rename, with the document it replaces (the file
// read, as the save names it; unknown for a save that is not over that file);
// Settle follows once for everything witnessed since the last Settle, before any
// of those renames. A throw from either abandons the replace: the target stays as
// it was. A witness that changes the target's own metadata (gives it a second
// name) brings expected (when there is one) up to date.
struct Expected;
class ReplaceWitness {
public:
    virtual void Witness(const std::filesystem::path& target, FileIdentity document, int content,
                         Expected* expected) = 0;
    virtual void Settle() = 0;

protected:
    ~ReplaceWitness() = default;
};

// A new file in a folder, named by the one pattern and locked from the moment it
// exists (so that no run takes it for stale), that becomes a user's file whole or
// not at all; removed when the object goes unless it became one.
class TemporaryFile {
public:
    // Throws Error: System.
    explicit TemporaryFile(const std::filesystem::path& folder);
    TemporaryFile(OwnedFile folder, std::filesystem::path folderPath);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    std::filesystem::path Path() const;
    // Where a writer that writes by name (an office) puts the content: in a private
    // folder beside the locked file (made when first asked for), never in its place,
    // so that no sweep takes the writer's file while it is unlocked, and whatever else
    // the writer leaves there goes with the folder. Sync takes the content over.
    // Throws Error: System.
    std::filesystem::path WriterPath() const;
    // Who is told before it replaces a file (none: nobody).
    void WitnessedBy(ReplaceWitness* witness) { m_witness = witness; }
    ReplaceWitness* Witnessed() const { return m_witness; }
    // The new content, open for reading and writing (after Sync: whatever a writer by
    // name put there, open for reading).
    int Fd() const { return m_fd; }
    void Write(std::string_view data, const std::atomic<bool>* stop);

    // Takes target's place in one step: given the mode, owner and extended
    // attributes of the file it replaces (as far as the file system and our rights
    // allow), synced, renamed over target, and the folder synced. With expected,
    // target is replaced only while it is still that file, checked before the
    // rename and, where the file system can swap two names, on the very file
    // swapped out (which is swapped back when it is not). On any failure target is
    // as it was and the temporary file is gone. Answers the new file, open and locked.
    // Throws Error: System, ChangedByOther, Interrupted.
    OwnedFile Replace(const std::filesystem::path& target, const Expected* expected,
                      const std::atomic<bool>* stop = nullptr);
    // Replace in steps, for a caller that syncs many files before their folder:
    // Sync (attributes and data, the slow part), then the witness told, then Rename
    // (the check and the swap), then SyncFolder once for every file renamed into it.
    void Sync(const std::filesystem::path& target);
    // Starts writing the data out without waiting, so that the Syncs of many files
    // that follow wait for their writes together rather than one after another.
    void StartWriteback() const;
    OwnedFile Rename(const std::filesystem::path& target, const Expected* expected,
                     const std::atomic<bool>* stop = nullptr);
    void SyncFolder() const;
    // The folder it is in, to tell whether two files share one.
    std::pair<dev_t, ino_t> FolderIdentity() const;
    // Synced and given name in its folder, which must not exist in any form.
    // Throws Error: Exists, System.
    void GiveNewName(const std::string& name);

private:
    bool NamesThis(const std::string& name, int fd) const;

    OwnedFile m_folder;
    std::filesystem::path m_folderPath;
    std::string m_name;
    int m_fd = -1;
    ReplaceWitness* m_witness = nullptr;
    mutable bool m_writerFolder = false; // the writer's folder was made
};

// Writes data through a TemporaryFile in target's folder that replaces target.
OwnedFile ReplaceFile(const std::filesystem::path& target, std::string_view data, const Expected* expected,
                      const std::atomic<bool>* stop = nullptr, ReplaceWitness* witness = nullptr);

// The content hash of an open file, read from its start. Throws Error: System.
std::uint64_t ContentHashOf(int fd);

// An open file's content from its start (the descriptor's position untouched),
// handed over piece by piece, or whole. Throws Error: System.
void ReadPieces(int fd, const std::function<void(std::string_view piece)>& take);
std::string ReadWhole(int fd);
// Copies an open file's content from its start to the end of another, piece by piece
// (in the kernel where it can). Throws Error: System, Interrupted.
void CopyContent(int from, int to, const std::atomic<bool>* stop = nullptr);

// A folder below root, each step below root entered without following a link
// and created when missing (root itself is taken as given). Answers an open
// descriptor of it. Throws Error: System, Exists (a step is a link or no folder).
OwnedFile OpenFolderBelow(const std::filesystem::path& root, const std::filesystem::path& relative);

// Copies the file open as source to the new name in the open folder, complete or
// not at all (a temporary file, synced, then given the name only if nothing of
// that name exists). Nothing at the destination is ever followed, replaced or
// removed. Throws Error: Exists, System, Interrupted.
void CopyToNewFile(int source, const OwnedFile& folder, const std::filesystem::path& folderPath,
                   const std::string& name, const std::atomic<bool>* stop = nullptr);

// Removes the temporary files in folder that no running program holds (left by
// one that was killed); answers how many.
int RemoveStaleTemporaries(const std::filesystem::path& folder);

} // namespace files
