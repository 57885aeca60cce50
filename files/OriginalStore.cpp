/*
 * Keeps originals' content in a private folder that Open creates or checks once and then holds
 * open, so entries are reached by name through that descriptor. Keep stores a content under its
 * hex name in the cheapest way the file system allows: a clone first, then a second hard link when
 * the document has no other name, then a full copy. Each new temporary is named without replacing
 * anything, so when two keepers race on one content the loser answers AlreadyThere. Separate and
 * SeparateShared give entries left as second names files of their own, and Sync makes the new
 * names durable. Keep, Separate and Sync serialize on m_mutex.
 */
#include "files/OriginalStore.h"

#include "files/Trust.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

namespace files {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void ThrowSystem(int error, const std::string& what)
{
    // The errno travels as the Error's code beside the sentence.
    throw Error(Error::Kind::System, what + ": " + Reason(error), error);
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    // Device and inode together name a file, since inode numbers repeat across file systems.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Another program's lock on the file (one holds a document from reading to saving).
bool HeldByAnother(int at, const std::string& name)
{
    // O_NONBLOCK keeps a fifo from stalling the open, and O_NOFOLLOW keeps a link in the store
    // from being followed. A name that cannot be opened counts as not held.
    const int fd = ::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A shared lock fails with EWOULDBLOCK only against an exclusive holder. Any other failure,
    // such as a file system without flock, counts as not held, and close drops any lock we got.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace

std::unique_ptr<OriginalStore> OriginalStore::Open(const fs::path& folder, bool make, Digest digest)
{
    std::unique_ptr<OriginalStore> store(new OriginalStore());
    store->m_path = folder;
    store->m_digest = std::move(digest);
    // On EEXIST the existing folder is opened below. m_made tells Sync to sync the parent once.
    if (make && ::mkdir(folder.c_str(), 0700) == 0) {
        store->m_made = true;
    } else if (make && errno != EEXIST) {
        ThrowSystem(errno, "it cannot be made");
    }
    // O_NOFOLLOW turns a link into ELOOP and O_DIRECTORY turns a file into ENOTDIR, so both are
    // refused instead of reported as system errors.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP)
            throw Refused("it is not a folder");
        ThrowSystem(errno, "it cannot be opened");
    }
    store->m_folder = OwnedFile(fd, {});
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        ThrowSystem(errno, "it cannot be looked at");
    // Made by us just now: private whatever the umask left.
    if (store->m_made && ::fchmod(fd, 0700) == 0)
        info.st_mode = (info.st_mode & ~07777u) | 0700;
    // An empty reason means private; any other reason refuses the store.
    if (const std::string why = WhyNotPrivate(info, true); !why.empty())
        throw Refused(why);
    // File systems that make no clones are not asked (each asking makes a file and removes it).
    struct statfs system {};
    // When fstatfs fails, cloning stays on and the first Clone call decides.
    if (::fstatfs(fd, &system) == 0 && (system.f_type == EXT4_SUPER_MAGIC || system.f_type == TMPFS_MAGIC))
        store->m_clones = false;
    return store;
}

OriginalStore::~OriginalStore() = default;

bool OriginalStore::IsEntryName(const std::string& name)
{
    // Only lower-case hex of 1 to 128 characters passes: "ABC", "" and "../x" all fail, so a
    // passing name cannot leave the folder.
    if (name.empty() || name.size() > 128)
        return false;
    for (const char c : name) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::unique_ptr<TemporaryFile> OriginalStore::Clone(int original)
{
    // The TemporaryFile owns and closes the descriptor it is given, so it gets a dup and m_folder
    // stays open.
    const int folder = ::dup(m_folder.Fd());
    if (folder < 0)
        ThrowSystem(errno, "the originals' folder cannot be used");
    auto clone = std::make_unique<TemporaryFile>(OwnedFile(folder, {}), m_path);
    if (::ioctl(clone->Fd(), FICLONE, original) == 0)
        return clone;
    // Other failures, such as ENOSPC, leave cloning on for later calls. The unnamed temporary is
    // removed when clone goes out of scope.
    if (errno == EOPNOTSUPP || errno == EXDEV || errno == EINVAL || errno == ENOTTY)
        m_clones = false; // not on this file system: not tried again
    return nullptr;
}

std::unique_ptr<TemporaryFile> OriginalStore::Duplicate(int original, const std::atomic<bool>* stop)
{
    if (m_clones.load()) {
        if (auto clone = Clone(original))
            return clone;
    }
    const int folder = ::dup(m_folder.Fd());
    if (folder < 0)
        ThrowSystem(errno, "the originals' folder cannot be used");
    auto copy = std::make_unique<TemporaryFile>(OwnedFile(folder, {}), m_path);
    // When this throws, copy's destructor removes the partial temporary.
    CopyContent(original, copy->Fd(), stop);
    return copy;
}

void OriginalStore::MakeIndependent(int original, const std::string& name, const std::atomic<bool>* stop)
{
    const std::unique_ptr<TemporaryFile> copy = Duplicate(original, stop);
    // With no Expected, Replace renames over the entry, so the name now holds a fresh file and
    // original keeps only its own names.
    copy->Replace(m_path / name, nullptr, stop);
    m_unsynced = true;
}

OriginalStore::Kept OriginalStore::Keep(int original, const std::string& name, const std::atomic<bool>* stop)
{
    // Checked before any use, because name is joined to the folder's path.
    if (!IsEntryName(name))
        throw Error(Error::Kind::System, "\"" + name + "\" is not a name for a kept original");
    std::lock_guard lock(m_mutex);
    struct stat mine {};
    if (::fstat(original, &mine) != 0)
        ThrowSystem(errno, "the original cannot be looked at");
    struct stat there {};
    // AT_SYMLINK_NOFOLLOW stats a link at that name, not its target.
    if (::fstatat(m_folder.Fd(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        // A regular file with one name already holds the content independently.
        if (S_ISREG(there.st_mode) && there.st_nlink <= 1)
            return Kept::AlreadyThere;
        // The document's own file, linked here by a run that was killed before it replaced it.
        if (SameFile(there, mine))
            return Kept::SecondName;
        // Another document's file that some run is working on: its rename or its end separates it.
        if (S_ISREG(there.st_mode) && HeldByAnother(m_folder.Fd(), name))
            return Kept::AlreadyThere;
        // Anything else, such as a shared file nobody holds or an entry that is not a regular
        // file, is replaced by a fresh duplicate of original.
        MakeIndependent(original, name, stop);
        return Kept::Copy;
    }
    if (errno != ENOENT)
        ThrowSystem(errno, "the originals' folder cannot be read");
    // Exists from GiveNewName means another keeper named this content first. The temporary is then
    // dropped and the answer is AlreadyThere.
    auto named = [&](TemporaryFile& copy) {
        try {
            copy.GiveNewName(name);
        } catch (const Error& error) {
            if (error.kind() != Error::Kind::Exists)
                throw;
            return false;
        }
        return true;
    };
    if (m_clones.load()) {
        if (const auto clone = Clone(original))
            return named(*clone) ? Kept::Clone : Kept::AlreadyThere;
    }
    // Rule 6: a second name only of a file that has no other.
    if (mine.st_nlink == 1) {
        // Linking through /proc/self/fd with AT_SYMLINK_FOLLOW names the open file itself,
        // whatever its path names now.
        const std::string self = "/proc/self/fd/" + std::to_string(original);
        if (::linkat(AT_FDCWD, self.c_str(), m_folder.Fd(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_unsynced = true;
            return Kept::SecondName;
        }
        // Other link failures fall through to a copy.
        if (errno == EEXIST)
            return Kept::AlreadyThere;
    }
    const std::unique_ptr<TemporaryFile> copy = Duplicate(original, stop);
    return named(*copy) ? Kept::Copy : Kept::AlreadyThere;
}

void OriginalStore::Separate(int original, const std::string& name)
{
    if (!IsEntryName(name))
        return;
    std::lock_guard lock(m_mutex);
    struct stat mine {};
    struct stat there {};
    // The call does nothing unless the entry is still a second name of this very file.
    if (::fstat(original, &mine) != 0 || ::fstatat(m_folder.Fd(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0
        || !SameFile(mine, there))
        return;
    try {
        // The digest is recomputed from the file. When the file still matches the name, the entry
        // gets its own copy; when it has changed since, the entry is removed.
        if (m_digest(original) == name) {
            MakeIndependent(original, name, nullptr);
            return;
        }
    } catch (const Error&) {
        // Not separated: the entry goes rather than stay a live file's other name.
    }
    ::unlinkat(m_folder.Fd(), name.c_str(), 0);
    // An unlink failure is ignored, but the folder is still marked for Sync.
    m_unsynced = true;
}

int OriginalStore::SeparateShared()
{
    // closedir closes the descriptor it is given, so the listing gets a dup.
    const int fd = ::dup(m_folder.Fd());
    if (fd < 0)
        return 0;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return 0;
    }
    ::rewinddir(listing);
    // Names are gathered first, so removals and renames do not disturb readdir.
    std::vector<std::string> shared;
    while (const dirent* entry = ::readdir(listing)) {
        struct stat info {};
        if (IsEntryName(entry->d_name) && ::fstatat(m_folder.Fd(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(info.st_mode) && info.st_nlink > 1)
            shared.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    int separated = 0;
    for (const std::string& name : shared) {
        try {
            const OwnedFile entry = OpenRegularAt(m_folder.Fd(), name, O_RDONLY);
            // Held: a run is working on the document it shares its file with.
            if (::flock(entry.Fd(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
                continue;
            // The exclusive lock is held through Separate and released when entry closes.
            Separate(entry.Fd(), name);
            // This counts every entry handed to Separate, whether it was copied, removed or left
            // as it was.
            ++separated;
        } catch (const std::exception&) {
            // Left as it is: an undo checks an entry's content before it uses it.
        }
    }
    return separated;
}

void OriginalStore::Sync()
{
    std::lock_guard lock(m_mutex);
    if (m_unsynced) {
        if (::fsync(m_folder.Fd()) != 0)
            ThrowSystem(errno, "the originals' folder cannot be synced");
        // The flag is cleared only after a successful fsync, so a failure is retried at the next
        // Sync.
        m_unsynced = false;
    }
    if (m_made) {
        // "." stands for a bare folder name's parent.
        const fs::path parent = m_path.has_parent_path() ? m_path.parent_path() : fs::path(".");
        const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
        // Failures to open or sync the parent are ignored, and the parent is tried only once.
        m_made = false;
    }
}

OwnedFile OriginalStore::OpenEntry(const std::string& name) const
{
    // The hex check keeps OpenEntry inside the folder.
    if (!IsEntryName(name))
        throw Refused("\"" + name + "\" is not a name of the originals' folder");
    return OpenRegularAt(m_folder.Fd(), name, O_RDONLY);
}

} // namespace files
