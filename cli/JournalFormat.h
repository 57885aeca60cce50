#pragma once

// The journal's lines: one compact JSON object each, the first the header (the
// change the journal is for, where its originals are kept), the others what
// happened to each document. Documents are known by what the kernel says: the
// device and inode of the file read and of the file written, and the path with
// every ".." resolved; their content by SHA-256. The log the lines go into is
// files/AppendLog.h, whose rules the run and undo follow.

#include "files/AppendLog.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

inline constexpr int kJournalFormat = 2;

// A file as the kernel knows it.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool Known() const { return device != 0 || inode != 0; }
    auto operator<=>(const FileId&) const = default;
};
FileId IdOf(const struct stat& info);

// How recorded differs from now, one phrase a setting ("--text was "x", now "y"").
QStringList ChangeDifferences(const QJsonObject& recorded, const QJsonObject& now);

struct JournalHeader {
    int format = 0;
    QJsonObject change;
    std::string originals; // the store of kept originals, relative to the journal's folder
    std::string backupDir; // --backup-dir when the journal was begun with it
};
std::string HeaderLine(const JournalHeader& header);
// The header when line is one (a JSON object that names the journal's format).
std::optional<JournalHeader> ReadHeader(std::string_view line);
// Whether a store's name in a header is one below the journal's own folder.
bool IsOwnStoreName(const std::string& name);

// Where a document's original is kept: a name in the journal's store, or a path
// below a backup folder.
struct KeptOriginal {
    std::string store;
    std::string backupDir;
    std::string backupName;
    bool Known() const { return !store.empty() || !backupName.empty(); }
};

struct JournalEntry {
    enum class Kind { Read, Writing, Written, Failed, Unchanged, Same, Undone };
    Kind kind = Kind::Read;
    std::string path; // resolved, its bytes
    FileId file; // Read, Writing: the file read; Same: the file; Undone: the file put back
    FileId wroteFile; // Writing: the new file
    QByteArray read; // hex SHA-256 of what was read
    QByteArray wrote; // of what is (was) written
    KeptOriginal original; // Writing
    std::string sameAs; // Same: the name under which the file was taken
    QString failure; // Failed: its kind
    long long size = -1; // Read
    QString modified; // Read: seconds.nanoseconds
};
std::string EntryLine(const JournalEntry& entry);
// The entry when line is one; nothing when it cannot be read.
std::optional<JournalEntry> ReadEntry(std::string_view line);

// What the journal knows of one document.
struct Recorded {
    std::string path;
    QByteArray read; // what the first run read
    QByteArray wrote; // what the last run that changed it wrote; empty: none did
    FileId readFile;
    QString readModified; // the file read's modification time and size, as recorded
    long long readSize = -1;
    FileId wroteFile;
    FileId restoredFile;
    KeptOriginal original;
    bool undone = false; // put back by --undo since it was written
    std::string sameAs; // skipped as another name of this one
};

// The documents of one or more journals, as their entries add up.
class JournalState {
public:
    void Take(const JournalEntry& entry);
    const Recorded* ByPath(const std::string& path) const;
    // A document whose file (read, written or put back) this is.
    const Recorded* ByFile(const FileId& file) const;
    // In the order first recorded.
    std::vector<const Recorded*> Documents() const;

private:
    std::map<std::string, Recorded> m_documents;
    std::vector<std::string> m_order;
    std::map<FileId, std::string> m_files;
};

// A journal's lines as read: the header, the state, and the lines that cannot be read.
struct JournalReading {
    std::optional<JournalHeader> header;
    JournalState state;
    std::vector<std::uint64_t> unreadable; // line numbers
    void Take(const files::LogLine& line);
};

// How a journal is read and made: its header recognised, its lines bounded (no line
// this program writes is longer).
files::AppendLog::Format JournalLogFormat(std::string header = {});

} // namespace cli
