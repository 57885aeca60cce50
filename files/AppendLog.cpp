#include "files/AppendLog.h"

#include "files/FileName.h"
#include "files/Trust.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace files {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void ThrowSystem(int error, const std::string& what)
{
    throw Error(Error::Kind::System, what + ": " + Reason(error), error);
}

constexpr std::size_t kReadPiece = 64u << 10;

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name was taken (by another run making the same log): the caller looks again.
struct Taken {};

bool Unsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

} // namespace

void LineSplitter::Feed(std::string_view bytes, const TakeLine& take)
{
    while (!bytes.empty()) {
        const std::size_t limit = m_number == 0 ? m_firstLimit : m_limit;
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        const bool overlong = m_pending + piece.size() > limit;
        if (end == std::string_view::npos) {
            if (!overlong)
                m_line.append(piece);
            else
                m_line.clear();
            m_pending += piece.size();
            return;
        }
        ++m_number;
        if (overlong) {
            take({m_number, {}, false});
        } else if (m_line.empty()) {
            take({m_number, piece, true});
        } else {
            m_line.append(piece);
            take({m_number, m_line, true});
        }
        m_line.clear();
        m_pending = 0;
        bytes.remove_prefix(end + 1);
    }
}

std::unique_ptr<AppendLog> AppendLog::OpenToAppend(const fs::path& path, const Format& format, const TakeLine& take,
                                                   bool make)
{
    return Open(path, format, take, true, make);
}

std::unique_ptr<AppendLog> AppendLog::OpenToRead(const fs::path& path, const Format& format, const TakeLine& take)
{
    return Open(path, format, take, false, false);
}

AppendLog::~AppendLog() = default;

std::unique_ptr<AppendLog> AppendLog::Open(const fs::path& path, const Format& format, const TakeLine& take,
                                           bool append, bool make)
{
    // Another run may be making the same log at this moment: then it is looked at again.
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<AppendLog> log(new AppendLog());
        log->m_path = path;
        log->m_splitter = LineSplitter(format.firstLineLimit, format.lineLimit);
        const int looked = ::open(path.c_str(), O_PATH | O_CLOEXEC);
        try {
            if (looked < 0) {
                if (errno != ENOENT || !make)
                    ThrowSystem(errno, "it cannot be opened");
                log->Make(path, format, false, nullptr);
                log->ReadAll(format, take, true);
                return log;
            }
            const OwnedFile lookedAt(looked, {});
            struct stat info {};
            if (::fstat(looked, &info) != 0)
                ThrowSystem(errno, "it cannot be looked at");
            if (!S_ISREG(info.st_mode))
                throw Refused("it is " + KindInWords(info.st_mode) + ", not a regular file");
            const std::string why = WhyNotPrivate(info, false);
            const bool empty = info.st_size == 0 && info.st_uid == ::geteuid();
            if (!why.empty() && !empty)
                throw Refused(why);
            if (empty && make) {
                // Nothing in it to lose: a new log takes its place in one step (rule 1).
                const Expected nothing{StampOf(info), ContentHash({})};
                log->Make(path, format, true, &nothing);
                log->ReadAll(format, take, true);
                return log;
            }
            log->m_file = OpenRegular(path, append ? O_RDWR | O_APPEND : O_RDONLY);
            struct stat opened {};
            if (::fstat(log->m_file.Fd(), &opened) != 0 || !SameFile(opened, info))
                throw Taken{};
            if (append) {
                while (::flock(log->m_file.Fd(), LOCK_EX | LOCK_NB) != 0) {
                    if (errno == EINTR)
                        continue;
                    if (errno == EWOULDBLOCK)
                        throw Error(Error::Kind::Locked, "another run holds it");
                    break; // a file system without locks: nobody to exclude there
                }
                // The holder may have put another file at the name meanwhile.
                struct stat named {};
                if (::stat(path.c_str(), &named) != 0 || !SameFile(named, opened))
                    throw Taken{};
            }
            log->ReadAll(format, take, true);
            return log;
        } catch (const Taken&) {
            if (attempt >= 3)
                throw Error(Error::Kind::Locked, "another run keeps replacing it");
        }
    }
}

void AppendLog::Make(const fs::path& path, const Format& format, bool replacing, const Expected* empty)
{
    const fs::path folderPath = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        ThrowSystem(errno, "its folder cannot be opened");
    const OwnedFile folderFile(folder, {});
    // What a run killed here while it made a log left.
    RemoveStaleTemporaries(folderPath);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 50 && fd < 0; ++attempt) {
        temporary = NewTemporaryName();
        fd = ::openat(folder, temporary.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            ThrowSystem(errno, "it cannot be made");
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd); // a sweep took it between the creation and the lock
            fd = -1;
        }
    }
    if (fd < 0)
        ThrowSystem(EEXIST, "it cannot be made");
    OwnedFile file(fd, {});
    auto forget = [&] { ::unlinkat(folder, temporary.c_str(), 0); };
    try {
        if (::fchmod(fd, 0600) != 0)
            ThrowSystem(errno, "it cannot be made private");
        m_file = std::move(file);
        Append(format.firstLine);
        m_appended = 0;
        if (::fsync(m_file.Fd()) != 0)
            ThrowSystem(errno, "it cannot be synced");
        const std::string name = path.filename().native();
        if (!replacing) {
            if (::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) != 0) {
                if (errno == EEXIST)
                    throw Taken{};
                if (!Unsupported(errno))
                    ThrowSystem(errno, "it cannot be given its name");
                if (::linkat(folder, temporary.c_str(), folder, name.c_str(), 0) != 0) {
                    if (errno == EEXIST)
                        throw Taken{};
                    ThrowSystem(errno, "it cannot be given its name");
                }
                forget();
            }
        } else {
            if (::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0)
                ThrowSystem(errno, "it cannot take the empty file's place");
            // What was swapped out must be the empty file looked at: else it goes back.
            struct stat out {};
            if (::fstatat(folder, temporary.c_str(), &out, AT_SYMLINK_NOFOLLOW) != 0 || out.st_size != 0
                || out.st_dev != empty->stamp.device || out.st_ino != empty->stamp.inode) {
                ::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_EXCHANGE);
                throw Taken{};
            }
            forget();
        }
    } catch (...) {
        forget();
        m_file = OwnedFile();
        throw;
    }
    // Its name is made durable with the first lines a caller needs on the disk (rule 4),
    // not here, on the way of whatever the caller does first.
    m_unsyncedFolder = OwnedFile(::dup(folder), {});
    if (m_unsyncedFolder.Fd() < 0 && ::fsync(folder) != 0)
        ThrowSystem(errno, "its folder cannot be synced");
    struct stat info {};
    ::fstat(m_file.Fd(), &info);
    m_file = OwnedFile(m_file.Release(), StampOf(info));
    m_made = true;
}

void AppendLog::ReadAll(const Format& format, const TakeLine& take, bool first)
{
    auto recognising = [&](const LogLine& line) {
        if (line.number == 1 && !m_recognised) {
            if (!line.whole || !format.recognise(line.text))
                throw Refused("its first line is not one this program writes");
            m_recognised = true;
        }
        take(line);
    };
    ReadNew(first ? TakeLine(recognising) : take);
    // A first line without its newline is not a log's (rule 1 never leaves one).
    if (first && !m_recognised && m_read > 0)
        throw Refused("its first line is not one this program writes");
}

void AppendLog::ReadNew(const TakeLine& take)
{
    struct stat info {};
    if (::fstat(m_file.Fd(), &info) != 0)
        ThrowSystem(errno, "it cannot be looked at");
    const auto end = static_cast<std::uint64_t>(info.st_size);
    std::string buffer(kReadPiece, '\0');
    while (m_read < end) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, end - m_read));
        const ssize_t got = ::pread(m_file.Fd(), buffer.data(), want, static_cast<off_t>(m_read));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ThrowSystem(errno, "it cannot be read");
        if (got == 0)
            break; // cut shorter meanwhile
        m_splitter.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), take);
        m_read += static_cast<std::uint64_t>(got);
    }
}

void AppendLog::Repair()
{
    const std::uint64_t cut = m_splitter.Pending();
    if (cut == 0)
        return;
    std::lock_guard lock(m_mutex);
    if (::ftruncate(m_file.Fd(), static_cast<off_t>(m_read - cut)) != 0 || ::fdatasync(m_file.Fd()) != 0)
        ThrowSystem(errno, "its cut last line cannot be removed");
    m_read -= cut;
    m_splitter.DropPending();
}

std::uint64_t AppendLog::Append(std::string_view line)
{
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole += '\n';
    std::lock_guard lock(m_mutex);
    // One write where the kernel takes it whole, as it does for a regular file.
    for (std::string_view rest = whole; !rest.empty();) {
        const ssize_t wrote = ::write(m_file.Fd(), rest.data(), rest.size());
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            ThrowSystem(wrote < 0 ? errno : ENOSPC, "it cannot be written");
        rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return ++m_appended;
}

void AppendLog::SyncThrough(std::uint64_t appended)
{
    std::lock_guard syncing(m_syncMutex);
    if (m_synced >= appended)
        return;
    std::uint64_t covered = 0;
    {
        std::lock_guard lock(m_mutex);
        covered = m_appended;
    }
    if (::fdatasync(m_file.Fd()) != 0)
        ThrowSystem(errno, "it cannot be synced");
    if (m_unsyncedFolder.Fd() >= 0) {
        if (::fsync(m_unsyncedFolder.Fd()) != 0)
            ThrowSystem(errno, "its folder cannot be synced");
        m_unsyncedFolder = OwnedFile();
    }
    m_synced = covered;
}

std::uint64_t AppendLog::Synced() const
{
    std::lock_guard syncing(m_syncMutex);
    return m_synced;
}

} // namespace files
