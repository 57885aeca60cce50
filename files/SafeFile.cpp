#include "files/SafeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace files {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTemporaryPrefix = ".~quillmend-";
constexpr std::string_view kTemporarySuffix = ".tmp";
// Where a writer by name (an office) writes: a private folder named after the locked
// temporary file, so that whatever the writer leaves beside its file (LibreOffice's
// lu*.tmp and lock file) is provably ours, and goes when the locked file's holder is
// gone. A plain file of that name is an earlier version's, unlocked while it was
// written: taken for a killed run's only once far older than any save takes.
constexpr std::string_view kWriterSuffix = ".office";
constexpr const char* kWriterFile = "document";
constexpr time_t kWriterLeftoverSeconds = 24 * 60 * 60;
constexpr std::size_t kTemporaryDigits = 16;
// Coarser file systems (FAT, some network ones) keep times to two seconds.
constexpr time_t kClockTickSeconds = 2;
constexpr std::size_t kWriteChunk = 4u << 20;

std::string RandomTemporaryName()
{
    static const char digits[] = "0123456789abcdef";
    // One call to the kernel's generator: a std::random_device made for each name cost more
    // than the rest of a small document's save.
    unsigned char random[kTemporaryDigits / 2] = {};
    std::size_t filled = 0;
    while (filled < sizeof random) {
        const ssize_t got = ::getrandom(random + filled, sizeof random - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled < sizeof random) {
        std::random_device fallback;
        for (unsigned char& byte : random)
            byte = static_cast<unsigned char>(fallback());
    }
    std::string name(kTemporaryPrefix);
    for (const unsigned char byte : random) {
        name += digits[byte >> 4];
        name += digits[byte & 15];
    }
    return name += kTemporarySuffix;
}

[[noreturn]] void ThrowSystem(int error)
{
    throw Error(Error::Kind::System, Reason(error), error);
}

void CheckStop(const std::atomic<bool>* stop)
{
    if (stop && stop->load())
        throw Error(Error::Kind::Interrupted, "the run was interrupted");
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Locks fd without waiting; false when another holds the lock. A file system
// without flock counts as locked by us: there is nobody to exclude there.
bool TryLock(int fd)
{
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        return errno != EWOULDBLOCK;
    }
    return true;
}

bool ReadAll(int fd, std::string& out)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        out.append(buffer, static_cast<std::size_t>(got));
    }
}

// The file at name in folder is still the expected one: the same file, size and
// modification time, and, when its times leave doubt, the same content.
// A rename changes the renamed file's change time, so after a swap of our own
// that time no longer counts.
bool IsExpected(int folder, const std::string& name, const Expected& expected, bool changeTimeCounts = true)
{
    // Through a descriptor, as the stamp was taken (some time-faking tools change only fstat's answer).
    const int at = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    const bool regular = at >= 0 && ::fstat(at, &info) == 0 && S_ISREG(info.st_mode);
    if (at >= 0)
        ::close(at);
    if (!regular)
        return false;
    const Stamp now = StampOf(info);
    if (now.device != expected.stamp.device || now.inode != expected.stamp.inode || now.size != expected.stamp.size
        || !SameTime(now.modified, expected.stamp.modified))
        return false;
    if (!expected.stamp.recent && (!changeTimeCounts || SameTime(now.changed, expected.stamp.changed)))
        return true;
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string content;
    const bool read = ReadAll(fd, content);
    ::close(fd);
    return read && ContentHash(content) == expected.contentHash;
}

void CopyAttributes(int from, int to)
{
    struct stat info {};
    if (::fstat(from, &info) != 0)
        return;
    // The owner can only be kept by a privileged user; the rest is best effort as well.
    if (::fchown(to, info.st_uid, info.st_gid) != 0) {
    }
    if (::fchmod(to, info.st_mode & 07777) != 0) {
    }
    const ssize_t length = ::flistxattr(from, nullptr, 0);
    if (length <= 0)
        return;
    std::vector<char> names(static_cast<std::size_t>(length));
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    if (got <= 0)
        return;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
        const char* name = names.data() + at;
        at += std::char_traits<char>::length(name) + 1;
        const ssize_t size = ::fgetxattr(from, name, nullptr, 0);
        if (size < 0)
            continue;
        std::vector<char> value(static_cast<std::size_t>(size));
        const ssize_t read = ::fgetxattr(from, name, value.data(), value.size());
        if (read >= 0 && ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(read), 0) != 0) {
        }
    }
}

void SyncFolderFd(int folder)
{
    if (::fsync(folder) != 0) {
    }
}

// A writer's folder and what the writer left in it (files only: it makes no folders).
void RemoveWriterFolder(int folder, const std::string& name)
{
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    if (DIR* listing = ::fdopendir(fd)) {
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view found = entry->d_name;
            if (found != "." && found != "..")
                names.emplace_back(found);
        }
        for (const std::string& left : names)
            ::unlinkat(::dirfd(listing), left.c_str(), 0);
        ::closedir(listing);
    } else {
        ::close(fd);
    }
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
}

OwnedFile OpenFolder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        ThrowSystem(errno);
    return OwnedFile(fd, {});
}

bool Unsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

} // namespace

Error::Error(Kind kind, const std::string& reason, int code) : std::runtime_error(reason), m_kind(kind), m_code(code) {}

std::string Reason(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT: return "there is not enough space on the disk";
    case EFBIG: return "file too large (over the file-size limit, or more than the disk can hold in one file)";
    case EACCES:
    case EPERM: return "access is denied";
    case EROFS: return "the disk is read-only";
    case EIO: return "the disk reported an input/output error";
    case ENOENT: return "it does not exist";
    default: return std::error_code(error, std::generic_category()).message();
    }
}

std::string NewTemporaryName()
{
    return RandomTemporaryName();
}

bool IsTemporaryName(std::string_view fileName)
{
    if (fileName.ends_with(kWriterSuffix))
        fileName.remove_suffix(kWriterSuffix.size());
    if (fileName.size() != kTemporaryPrefix.size() + kTemporaryDigits + kTemporarySuffix.size()
        || !fileName.starts_with(kTemporaryPrefix) || !fileName.ends_with(kTemporarySuffix))
        return false;
    for (const char c : fileName.substr(kTemporaryPrefix.size(), kTemporaryDigits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

Stamp StampOf(const struct stat& info)
{
    Stamp stamp;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified = info.st_mtim;
    stamp.changed = info.st_ctim;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const time_t newest = std::max(info.st_mtim.tv_sec, info.st_ctim.tv_sec);
    stamp.recent = newest + kClockTickSeconds >= now.tv_sec;
    return stamp;
}

FileIdentity IdentityOf(const Stamp& stamp)
{
    return {stamp.device, stamp.inode};
}

std::uint64_t ContentHash(std::string_view bytes)
{
    return std::hash<std::string_view>{}(bytes);
}

OwnedFile::OwnedFile(OwnedFile&& other) noexcept : m_fd(other.m_fd), m_stamp(other.m_stamp)
{
    other.m_fd = -1;
}

int OwnedFile::Release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

OwnedFile& OwnedFile::operator=(OwnedFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_stamp = other.m_stamp;
        other.m_fd = -1;
    }
    return *this;
}

OwnedFile::~OwnedFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

OwnedFile OpenOwned(const fs::path& path, const Waiting& waiting)
{
    const auto deadline = std::chrono::steady_clock::now() + waiting.patience;
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        // Non-blocking, so that a pipe with a document's name cannot stall the open.
        OwnedFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), {});
        if (file.Fd() < 0)
            ThrowSystem(errno);
        struct stat info {};
        if (::fstat(file.Fd(), &info) != 0)
            ThrowSystem(errno);
        if (!S_ISREG(info.st_mode))
            return OwnedFile(file.Release(), StampOf(info));
        while (!TryLock(file.Fd())) {
            CheckStop(waiting.stop);
            if (std::chrono::steady_clock::now() >= deadline)
                throw Error(Error::Kind::Locked, "another program holds it locked");
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
        // The holder may have put another file in its place while we waited.
        struct stat named {};
        if (::fstat(file.Fd(), &info) == 0 && ::stat(path.c_str(), &named) == 0 && SameFile(info, named))
            return OwnedFile(file.Release(), StampOf(info));
    }
}

TemporaryFile::TemporaryFile(const fs::path& folder) : TemporaryFile(OpenFolder(folder), folder) {}

TemporaryFile::TemporaryFile(OwnedFile folder, fs::path folderPath)
    : m_folder(std::move(folder))
    , m_folderPath(std::move(folderPath))
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        m_name = RandomTemporaryName();
        // Readable too: a witness reads what is about to replace a document through it.
        m_fd = ::openat(m_folder.Fd(), m_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno == EEXIST)
            continue;
        if (m_fd < 0)
            ThrowSystem(errno);
        // Between the creation and the lock, a sweep may have taken the file.
        if (TryLock(m_fd) && NamesThis(m_name, m_fd))
            return;
        ::close(m_fd);
        m_fd = -1;
    }
    ThrowSystem(EEXIST);
}

TemporaryFile::~TemporaryFile()
{
    // What a writer by name left and was not taken over goes before the locked file
    // that shows it is ours (a sweep takes a writer's folder whose locked file is gone).
    if (m_writerFolder)
        RemoveWriterFolder(m_folder.Fd(), m_name + std::string(kWriterSuffix));
    if (m_fd < 0)
        return;
    // Only while the name still names this file: a swap may have put another there.
    if (NamesThis(m_name, m_fd))
        ::unlinkat(m_folder.Fd(), m_name.c_str(), 0);
    ::close(m_fd);
}

fs::path TemporaryFile::Path() const
{
    return m_folderPath / m_name;
}

fs::path TemporaryFile::WriterPath() const
{
    const std::string folder = m_name + std::string(kWriterSuffix);
    if (!m_writerFolder) {
        if (::mkdirat(m_folder.Fd(), folder.c_str(), 0700) != 0 && errno != EEXIST)
            ThrowSystem(errno);
        m_writerFolder = true;
    }
    return m_folderPath / folder / kWriterFile;
}

bool TemporaryFile::NamesThis(const std::string& name, int fd) const
{
    struct stat mine {};
    struct stat named {};
    return ::fstat(fd, &mine) == 0 && ::fstatat(m_folder.Fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
           && SameFile(mine, named);
}

void TemporaryFile::Write(std::string_view data, const std::atomic<bool>* stop)
{
    while (!data.empty()) {
        CheckStop(stop);
        const ssize_t wrote = ::write(m_fd, data.data(), std::min(data.size(), kWriteChunk));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            ThrowSystem(wrote < 0 ? errno : ENOSPC);
        data.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

OwnedFile TemporaryFile::Replace(const fs::path& target, const Expected* expected, const std::atomic<bool>* stop)
{
    Sync(target);
    std::optional<Expected> witnessed;
    if (expected)
        witnessed = *expected;
    if (m_witness) {
        m_witness->Witness(target, witnessed ? IdentityOf(witnessed->stamp) : FileIdentity{}, m_fd,
                           witnessed ? &*witnessed : nullptr);
        m_witness->Settle();
    }
    CheckStop(stop);
    OwnedFile kept = Rename(target, witnessed ? &*witnessed : nullptr, stop);
    SyncFolder();
    return kept;
}

void TemporaryFile::Sync(const fs::path& target)
{
    const std::string name = target.filename().string();
    const std::string writerFolder = m_name + std::string(kWriterSuffix);
    const int writerDir = m_writerFolder ? ::openat(m_folder.Fd(), writerFolder.c_str(),
                                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                         : -1;
    const OwnedFile writerDirFile(writerDir, {});
    const int byWriter
        = writerDir >= 0 ? ::openat(writerDir, kWriterFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
    if (byWriter >= 0) {
        // Locked before it takes the temporary file's name, so no sweep ever sees it unlocked there.
        if (!TryLock(byWriter) || ::renameat(writerDir, kWriterFile, m_folder.Fd(), m_name.c_str()) != 0) {
            const int error = errno ? errno : EBUSY;
            ::close(byWriter);
            ThrowSystem(error);
        }
        ::close(m_fd);
        m_fd = byWriter;
        RemoveWriterFolder(m_folder.Fd(), writerFolder);
        m_writerFolder = false;
    } else if (!NamesThis(m_name, m_fd)) {
        // A writer that wrote by name put a file of its own there: that one goes.
        const int written = ::openat(m_folder.Fd(), m_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (written < 0)
            ThrowSystem(errno);
        ::close(m_fd);
        m_fd = written;
        if (!TryLock(m_fd))
            ThrowSystem(EBUSY);
    }
    const int current = ::openat(m_folder.Fd(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (current >= 0) {
        CopyAttributes(current, m_fd);
        ::close(current);
    }
    if (::fsync(m_fd) != 0)
        ThrowSystem(errno);
}

OwnedFile TemporaryFile::Rename(const fs::path& target, const Expected* expected, const std::atomic<bool>* stop)
{
    CheckStop(stop);
    const std::string name = target.filename().string();
    const int folder = m_folder.Fd();
    const Error changed(Error::Kind::ChangedByOther, "another program changed it during the run");
    if (expected && !IsExpected(folder, name, *expected))
        throw changed;
    if (!expected) {
        if (::renameat(folder, m_name.c_str(), folder, name.c_str()) != 0)
            ThrowSystem(errno);
    } else if (::renameat2(folder, m_name.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0) {
        // The temporary name now holds what was at target: the file checked a moment
        // ago, unless another program put its own there since.
        if (!IsExpected(folder, m_name, *expected, false)) {
            if (::renameat2(folder, m_name.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0)
                throw Error(Error::Kind::ChangedByOther,
                            "another program changed it during the run, and its version could not be put back: it is "
                            "beside it as \""
                                + m_name + "\"");
            throw changed;
        }
        ::unlinkat(folder, m_name.c_str(), 0);
    } else if (Unsupported(errno)) {
        // No swapping here: the check just made is the last word.
        if (::renameat(folder, m_name.c_str(), folder, name.c_str()) != 0)
            ThrowSystem(errno);
    } else if (errno == ENOENT) {
        throw changed;
    } else {
        ThrowSystem(errno);
    }
    struct stat info {};
    ::fstat(m_fd, &info);
    OwnedFile kept(m_fd, StampOf(info));
    m_fd = -1;
    return kept;
}

void TemporaryFile::StartWriteback() const
{
    // Only a head start: Sync still waits for every byte, so a failure here changes nothing.
    ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void TemporaryFile::SyncFolder() const
{
    SyncFolderFd(m_folder.Fd());
}

std::pair<dev_t, ino_t> TemporaryFile::FolderIdentity() const
{
    struct stat info {};
    ::fstat(m_folder.Fd(), &info);
    return {info.st_dev, info.st_ino};
}

void TemporaryFile::GiveNewName(const std::string& name)
{
    if (::fsync(m_fd) != 0)
        ThrowSystem(errno);
    const int folder = m_folder.Fd();
    if (::renameat2(folder, m_name.c_str(), folder, name.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST)
            throw Error(Error::Kind::Exists, "it already exists");
        if (!Unsupported(errno))
            ThrowSystem(errno);
        // No renaming without replacing here: a second name, which is never made over another.
        if (::linkat(folder, m_name.c_str(), folder, name.c_str(), 0) != 0) {
            if (errno == EEXIST)
                throw Error(Error::Kind::Exists, "it already exists");
            ThrowSystem(errno);
        }
        ::unlinkat(folder, m_name.c_str(), 0);
    }
    SyncFolderFd(folder);
    ::close(m_fd);
    m_fd = -1;
}

OwnedFile ReplaceFile(const fs::path& target, std::string_view data, const Expected* expected,
                      const std::atomic<bool>* stop, ReplaceWitness* witness)
{
    CheckStop(stop);
    TemporaryFile temporary(target.has_parent_path() ? target.parent_path() : fs::path("."));
    temporary.WitnessedBy(witness);
    temporary.Write(data, stop);
    return temporary.Replace(target, expected, stop);
}

void ReadPieces(int fd, const std::function<void(std::string_view piece)>& take)
{
    char buffer[1 << 16];
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ThrowSystem(errno);
        if (got == 0)
            return;
        take(std::string_view(buffer, static_cast<std::size_t>(got)));
        offset += got;
    }
}

std::string ReadWhole(int fd)
{
    std::string content;
    ReadPieces(fd, [&](std::string_view piece) { content.append(piece); });
    return content;
}

void CopyContent(int from, int to, const std::atomic<bool>* stop)
{
    loff_t in = 0;
    for (;;) {
        if (stop && stop->load())
            throw Error(Error::Kind::Interrupted, "the run was interrupted");
        const ssize_t copied = ::copy_file_range(from, &in, to, nullptr, 16u << 20, 0);
        if (copied == 0)
            return;
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            ThrowSystem(errno);
        break; // not between these files: by hand from where it got to
    }
    std::vector<char> buffer(1u << 16);
    for (;;) {
        if (stop && stop->load())
            throw Error(Error::Kind::Interrupted, "the run was interrupted");
        const ssize_t got = ::pread(from, buffer.data(), buffer.size(), in);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ThrowSystem(errno);
        if (got == 0)
            return;
        for (ssize_t done = 0; done < got;) {
            const ssize_t wrote = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                ThrowSystem(wrote < 0 ? errno : ENOSPC);
            done += wrote;
        }
        in += got;
    }
}

std::uint64_t ContentHashOf(int fd)
{
    std::string content;
    if (::lseek(fd, 0, SEEK_SET) != 0 || !ReadAll(fd, content))
        ThrowSystem(errno);
    return ContentHash(content);
}

OwnedFile OpenFolderBelow(const fs::path& root, const fs::path& relative)
{
    std::error_code ec;
    fs::create_directories(root, ec);
    OwnedFile folder = OpenFolder(root);
    for (const fs::path& step : relative) {
        const std::string name = step.string();
        if (name.empty() || name == ".")
            continue;
        if (name == "..")
            throw Error(Error::Kind::Exists, "\"..\" would leave the folder");
        int fd = ::openat(folder.Fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            if (::mkdirat(folder.Fd(), name.c_str(), 0777) != 0 && errno != EEXIST)
                ThrowSystem(errno);
            fd = ::openat(folder.Fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            if (errno == ELOOP || errno == ENOTDIR)
                throw Error(Error::Kind::Exists, "\"" + name + "\" is in the way (it is a link or not a folder)");
            ThrowSystem(errno);
        }
        folder = OwnedFile(fd, {});
    }
    return folder;
}

void CopyToNewFile(int source, const OwnedFile& folder, const fs::path& folderPath, const std::string& name,
                   const std::atomic<bool>* stop)
{
    struct stat existing {};
    if (::fstatat(folder.Fd(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        throw Error(Error::Kind::Exists, "it already exists");
    const int folderFd = ::dup(folder.Fd());
    if (folderFd < 0)
        ThrowSystem(errno);
    TemporaryFile temporary(OwnedFile(folderFd, {}), folderPath);
    std::string content;
    if (::lseek(source, 0, SEEK_SET) != 0 || !ReadAll(source, content))
        ThrowSystem(errno);
    temporary.Write(content, stop);
    CheckStop(stop);
    temporary.GiveNewName(name);
}

int RemoveStaleTemporaries(const fs::path& folder)
{
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR* listing = ::fdopendir(dirFd);
    if (!listing) {
        ::close(dirFd);
        return 0;
    }
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(listing)) {
        if (IsTemporaryName(entry->d_name))
            candidates.emplace_back(entry->d_name);
    }
    int removed = 0;
    for (const std::string& name : candidates) {
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat mine {};
        struct stat named {};
        const bool writers = std::string_view(name).ends_with(kWriterSuffix);
        if (writers && ::fstat(fd, &mine) == 0 && S_ISDIR(mine.st_mode)) {
            // A writer's folder: its writer is gone once the locked file it is named after is.
            ::close(fd);
            const std::string locked = name.substr(0, name.size() - kWriterSuffix.size());
            const int holder = ::openat(dirFd, locked.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (holder < 0 ? errno == ENOENT : ::flock(holder, LOCK_EX | LOCK_NB) == 0) {
                RemoveWriterFolder(dirFd, name);
                ++removed;
            }
            if (holder >= 0)
                ::close(holder);
            continue;
        }
        // An earlier version's writer file is unlocked while it is written.
        if (writers && (::fstat(fd, &mine) != 0 || mine.st_mtime > ::time(nullptr) - kWriterLeftoverSeconds)) {
            ::close(fd);
            continue;
        }
        // Held by a running program: its own. Ours while locked, so nobody starts using it meanwhile.
        if (::fstat(fd, &mine) == 0 && S_ISREG(mine.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(mine, named)
            && ::unlinkat(dirFd, name.c_str(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(listing);
    return removed;
}

} // namespace files
