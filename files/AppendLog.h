#pragma once

// An append-only log of text lines, and the content store of originals beside it
// (OriginalStore.h): together the record a run keeps of what it is about to do, so
// that after a crash at any instant the record claims no more than happened. The
// run's journal is one (cli/Journal.h); the rules below are what makes it safe, and
// the code cites them by number.
//
// What is durable before what:
//
//  1. A log's name shows a whole first line or nothing. A new log is written under a
//     temporary name, synced, and only then given its name, where nothing has it
//     (an empty file there is replaced in one step); its folder is synced after,
//     at the latest with the first lines synced (rule 4).
//  2. Lines are only appended, whole, each with one write at the end of the file;
//     nothing written is ever rewritten. A crash can cut only the last line.
//  3. Only a last line without its newline is ever dropped, and only from a log
//     whose first line the caller recognised: Repair cuts the file back to the end
//     of its last whole line before anything is appended. A line that cannot be
//     read anywhere else stays where it is; the reader reports it.
//  4. A line is durable before the act it announces: SyncThrough(n) returns once the
//     first n lines appended are on the disk, and the caller acts only then (the
//     journal renames a new file over a document only after the line that says so).
//  5. What undoing an act needs is durable before the act: the kept original's data
//     before it takes its name in the store, its name (the store's folder synced)
//     and the line that names it before the document is replaced.
//  6. A kept original shares its file with no live name once the act is done: a
//     second name is given only to a file with no other (link count 1), whose own
//     name then moves to the new file; where that does not happen the kept name gets
//     a file of its own, and otherwise a clone or a copy is kept.
//  7. What follows an act is appended without a sync of its own: the document's bytes
//     already tell, and a lost line costs only a check of those bytes.
//
// And what it reads: a log is opened without blocking and only when it is a regular
// file of the running user that no other may write (Trust.h); it is read only as far
// as it was long when opened, line by line, each line bounded. One writer at a time:
// a log open for appending is locked, and a second is refused, never kept waiting.

#include "files/SafeFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace files {

// A line as read: its number (from 1) and its text without the newline. One longer
// than the limit comes with whole false and no text.
struct LogLine {
    std::uint64_t number = 0;
    std::string_view text;
    bool whole = true;
};
using TakeLine = std::function<void(const LogLine&)>;

// Splits bytes into lines as they come, holding at most one line of its limit (the
// first line may have a larger one): what a log reads goes through it, and so does
// what a fuzzer makes up.
class LineSplitter {
public:
    LineSplitter(std::size_t firstLimit, std::size_t limit) : m_firstLimit(firstLimit), m_limit(limit) {}
    // Hands each line that bytes end (with what came before) to take.
    void Feed(std::string_view bytes, const TakeLine& take);
    // Bytes after the last newline: a line not ended (yet).
    std::uint64_t Pending() const { return m_pending; }
    std::uint64_t Lines() const { return m_number; }
    // The line not ended is no more (it was cut off the file).
    void DropPending()
    {
        m_line.clear();
        m_pending = 0;
    }

private:
    std::size_t m_firstLimit;
    std::size_t m_limit;
    std::string m_line;
    std::uint64_t m_pending = 0;
    std::uint64_t m_number = 0;
};

class AppendLog {
public:
    struct Format {
        std::string firstLine; // what a new log starts with (without its newline)
        std::function<bool(std::string_view)> recognise; // an existing log's first line is ours
        std::size_t firstLineLimit = 16u << 20;
        std::size_t lineLimit = 64u << 10;
    };

    // For appending, locked: made when missing (rule 1) where make says so, an empty
    // file replaced by a new log. Every line there is handed to take, the first one
    // only once recognised.
    // Throws Refused (saying why; the file is left as it was): not a regular file,
    // another user's or writable by others, a first line not recognised or too long.
    // Error: Locked (another holds it), System.
    static std::unique_ptr<AppendLog> OpenToAppend(const std::filesystem::path& path, const Format& format,
                                                   const TakeLine& take, bool make = true);
    // Another writer's log, for reading only: nothing made, locked or mended.
    static std::unique_ptr<AppendLog> OpenToRead(const std::filesystem::path& path, const Format& format,
                                                 const TakeLine& take);
    ~AppendLog();
    AppendLog(const AppendLog&) = delete;
    AppendLog& operator=(const AppendLog&) = delete;

    // What was appended since the last read, as far as whole lines go.
    void ReadNew(const TakeLine& take);
    // The log ended in a line without its newline (at the last read).
    bool EndsInCutLine() const { return m_splitter.Pending() > 0; }
    // Rule 3. Throws Error: System.
    void Repair();
    // Rule 2: answers how many lines this object has appended, this one included.
    // Throws Error: System.
    std::uint64_t Append(std::string_view line);
    // Rule 4. Throws Error: System.
    void SyncThrough(std::uint64_t appended);
    // How many appended lines are known to be on the disk.
    std::uint64_t Synced() const;

    bool Made() const { return m_made; } // this object made the log (rule 1)
    int Fd() const { return m_file.Fd(); }
    const std::filesystem::path& Path() const { return m_path; }

private:
    AppendLog() = default;
    static std::unique_ptr<AppendLog> Open(const std::filesystem::path& path, const Format& format,
                                           const TakeLine& take, bool append, bool make);
    void Make(const std::filesystem::path& path, const Format& format, bool replacing, const Expected* empty);
    void ReadAll(const Format& format, const TakeLine& take, bool first);

    std::filesystem::path m_path;
    OwnedFile m_file;
    LineSplitter m_splitter{0, 0};
    std::uint64_t m_read = 0; // bytes read
    bool m_made = false;
    bool m_recognised = false;
    mutable std::mutex m_mutex; // appends
    std::uint64_t m_appended = 0;
    mutable std::mutex m_syncMutex;
    std::uint64_t m_synced = 0;
    OwnedFile m_unsyncedFolder; // a new log's folder, until the first sync (rule 1)
};

} // namespace files
