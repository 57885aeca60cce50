/*
 * Reads a user's document whole under a lock and saves new content over it, plus the size and name
 * texts its messages use. Read opens and locks the file through files::OpenOwned, records its
 * stamp in onDisk, checks that it is a regular file within maxTotalBytes and, at twice its size,
 * within memoryBudget, then fills bytes. Target resolves a symbolic link before CheckSaveTarget
 * judges the place. Write then either hands a temporary file and the lock to limits.committer and
 * sets handedOver, or replaces the file at once and makes onDisk describe the written file. A save
 * counts as over the opened file only after Read, since onDiskKnown is set only there.
 */
#include "stories/DocumentFile.h"

#include "automation/SaveTarget.h"
#include "files/Committer.h"
#include "files/FileName.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <system_error>

namespace stories {

namespace fs = std::filesystem;
using word::SystemReason;

std::string QuotedName(const fs::path& path)
{
    // Only the last component of the path goes into messages: for /a/b/report.docx the result is
    // that file name in double quotes, as ShownPath renders it.
    return "\"" + files::ShownPath(path.filename()) + "\"";
}

std::string Megabytes(std::uint64_t bytes)
{
    // Shifting by 20 divides by 1,048,576 and drops the remainder, so 2048ull << 20 gives "2048
    // MB" and a size of 1.5 MB gives "1 MB".
    return std::to_string(bytes >> 20) + " MB";
}

std::string MemorySize(std::uint64_t bytes)
{
    // At 1 << 30 bytes or more the unit becomes GB, so exactly 1 << 30 reads "1.0 GB", while one
    // byte less reads "1024.0 MB" because the tenth is rounded.
    const bool gigabytes = bytes >= (1ull << 30);
    // Large enough for any input: the biggest 64-bit count divided by 1 << 30 has eleven digits
    // before the point.
    char text[32];
    // to_chars, not printf: the user's locale must not make a comma of the point.
    const auto end
        = std::to_chars(text, text + sizeof text,
                        static_cast<double>(bytes) / static_cast<double>(gigabytes ? 1ull << 30 : 1ull << 20),
                        std::chars_format::fixed, 1)
              .ptr;
    // to_chars writes no terminator; ptr marks where the text ends, so the string is built from
    // that range.
    return std::string(text, end) + (gigabytes ? " GB" : " MB");
}

void DocumentFile::Read()
{
    try {
        // Waits up to lockPatience for another program's lock and gives up when limits.stop is
        // raised; owned keeps our lock until Write replaces the file or hands it over.
        owned = files::OpenOwned(path, {limits.lockPatience, limits.stop});
    } catch (const files::Error& error) {
        // Each Fail throws, so no case falls through; other kinds go on to be told by their errno.
        switch (error.kind()) {
        case files::Error::Kind::Locked:
            Fail("is being changed by another program, which holds it locked; it was left alone.",
                 word::ErrorKind::Locked);
        case files::Error::Kind::Interrupted:
            Fail("was left alone: the run was interrupted.", word::ErrorKind::Interrupted);
        default: break;
        }
        // A missing file and a path whose folder part is a file both read as not found.
        if (error.code() == ENOENT || error.code() == ENOTDIR)
            Fail("was not found.", word::ErrorKind::NotFound);
        Fail(std::string("cannot be read: ") + error.what() + ".");
    }
    // ownedPath is what Write compares a target against to decide whether a save is over the
    // opened file.
    ownedPath = word::OpenedPlace(path);
    const int fd = owned.Fd();
    // The stamp taken at open is what a later save expects still to find on disk.
    onDisk.stamp = owned.TakenStamp();
    onDiskKnown = true;
    struct stat st {};
    // If fstat itself fails, st stays zeroed, so S_ISDIR is false and the device-or-pipe message
    // is the one given.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        Damaged(S_ISDIR(st.st_mode) ? "is a folder, not a document."
                                    : "is not a document file (it is a device or a pipe).");
    // Checked before any allocation: with the default limit of 2048 MB, a 3 GB file is refused
    // without being read.
    if (static_cast<std::uint64_t>(st.st_size) > limits.maxTotalBytes)
        Fail("is too large to be changed safely (more than " + Megabytes(limits.maxTotalBytes) + ").");
    // Twice the file size must fit the budget: a 600 MB file needs 1200 MB, so a budget of 1 << 30
    // refuses it and is told as "1.0 GB"; a budget of 0 skips the check.
    if (limits.memoryBudget > 0 && 2 * static_cast<std::uint64_t>(st.st_size) > limits.memoryBudget)
        Fail("cannot be changed within the memory allowed: it needs more than " + MemorySize(limits.memoryBudget) + ".",
             word::ErrorKind::Memory);
    // Sized once from fstat; the loop fills it in pieces because read may return fewer bytes than
    // asked for.
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        // A read interrupted by a signal is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Fail(std::string("cannot be read: ") + SystemReason(errno) + ".");
        // Zero means end of file; when it comes before bytes is full, the file is shorter than
        // fstat said and the loop stops.
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    // Trimmed to the count actually read, so no zero-filled tail from the earlier resize remains.
    bytes.resize(done);
}

fs::path DocumentFile::Target(const fs::path& requested) const
{
    // Through a symbolic link the linked file is replaced, not the link.
    std::error_code ec;
    // symlink_status looks at the link itself, not what it points to; on error ec is set and the
    // status does not count as a link.
    const bool link = fs::is_symlink(fs::symlink_status(requested, ec));
    // weakly_canonical resolves every link along the path, while a final component that does not
    // exist yet is still allowed.
    const fs::path target = link ? fs::weakly_canonical(requested, ec) : requested;
    if (link && ec)
        throw word::Error(QuotedName(requested) + " could not be saved: its link points nowhere usable.");
    // The resolved path, not the link, is what CheckSaveTarget judges and what this method
    // answers.
    word::CheckSaveTarget(target);
    return target;
}

files::PendingSave DocumentFile::Write(const fs::path& target, const std::string& data)
{
    // Over the opened file, only while it is still the one that was read.
    const bool overOpened = onDiskKnown && word::SavesOverOpened(target, ownedPath);
    // What is there once the committer is done is not known here: no second save over it.
    if (overOpened && handedOver)
        throw word::Error(QuotedName(target) + " could not be saved again: its last save is still being finished.");
    // The hash of the bytes read is stored in onDisk only while the file is still held, next to
    // the stamp, as the expectation handed on with the save.
    if (overOpened && owned.Fd() >= 0)
        onDisk.contentHash = files::ContentHash(bytes);
    try {
        // The committer is used only when one is configured, the save is over the opened file and
        // the lock is still held; every other save is done here and now.
        if (limits.committer && overOpened && owned.Fd() >= 0) {
            // The rest happens on the committer, which keeps the opened file locked till then.
            if (limits.stop && limits.stop->load())
                throw files::Error(files::Error::Kind::Interrupted, "the run was interrupted");
            // The temporary file goes in the target's folder, or the current one for a bare name,
            // so it sits beside the file it will replace.
            auto temporary = std::make_unique<files::TemporaryFile>(target.has_parent_path() ? target.parent_path()
                                                                                             : fs::path("."));
            temporary->Write(data, limits.stop);
            // The witness is attached to the temporary file itself, since the replacement it must
            // be told about now happens on the committer.
            temporary->WitnessedBy(limits.witness);
            // owned moves into the committer together with onDisk, so the lock travels with the
            // save; the lambda turns a later failure into the message naming target.
            files::PendingSave save
                = limits.committer->Submit(std::move(temporary), target, onDisk, std::move(owned),
                                           [target](const files::Error& error) { return word::SaveFailure(target, error); });
            // Reset so this document holds no file; handedOver then refuses any further save over
            // the opened file, whose final content only the committer knows.
            owned = files::OwnedFile();
            handedOver = true;
            return save;
        }
        // ReplaceFile gets onDisk only for a save over the opened file, so a save to another path
        // is not compared against the file read.
        const files::OwnedFile written
            = files::ReplaceFile(target, data, overOpened ? &onDisk : nullptr, limits.stop, limits.witness);
        // A save elsewhere leaves the opened file, its lock and onDisk as they were, and the
        // finished save names no file read.
        if (!overOpened)
            return files::PendingSave::Finished({});
        // Taken before onDisk is overwritten, so the answer names the file that was read, not the
        // one just written.
        const files::FileIdentity read = files::IdentityOf(onDisk.stamp);
        // The change is saved: the lock goes, and a later save checks against what was written.
        owned = files::OwnedFile();
        // onDisk now describes the written file, so a second direct save over the same path
        // expects that file.
        onDisk.stamp = written.TakenStamp();
        onDisk.contentHash = files::ContentHash(data);
        return files::PendingSave::Finished(read);
    } catch (const files::Error& error) {
        throw word::SaveFailed(target, error);
    }
}


} // namespace stories
