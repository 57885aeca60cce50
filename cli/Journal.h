#pragma once

// The run's journal: for every document, what it was when read, what was about to
// be written over it and how it ended, one JSON object a line, appended. What is
// about to be written is made durable before the document is replaced, so after a
// crash at any instant the journal claims no more than happened, and the same
// command run again with it changes each document at most once: the bytes on disk
// say whether a document is still what the run read, already what it wrote, or
// something else. The originals are kept beside it (one copy per distinct content)
// or in --backup-dir, so that --undo can put them back.

#include "cli/DocumentOutcome.h"
#include "cli/Options.h"
#include "cli/Targets.h"
#include "files/SafeFile.h"

#include <QByteArray>
#include <QJsonObject>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// A journal that cannot be used for this run (another change, unreadable, in use):
// a usage error, found before any document is opened.
class JournalRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a run's journal and kept originals go: --journal names a file, or with
// --shard (or when it names a folder) a folder holding a journal per shard.
struct JournalPlace {
    std::filesystem::path file;
    std::filesystem::path originals; // the content-addressed copies
};
JournalPlace PlaceOfJournal(const BatchOptions& options);

// What makes a run the same change as another, as the journal records it.
QJsonObject DescribeChange(const BatchOptions& options);

// What the journal knows of one document from earlier runs.
struct Recorded {
    QByteArray read; // SHA-256 (hex) of what the first run read
    QByteArray wrote; // of what the last run that changed it wrote; empty: none did
    std::string original; // where the original's copy is: a kept original's name or a backup's path
    bool undone = false; // put back by --undo since it was written
};

// The journal's lines read up to the last whole one: a cut-off last line (a crash
// while it was being written) is not an entry.
struct JournalContents {
    QJsonObject header;
    std::map<std::string, Recorded> documents; // by the path's bytes
    std::vector<std::string> order; // the documents in the order first met
    std::size_t wholeBytes = 0; // where the last whole line ends
};
JournalContents ReadJournal(const std::string& bytes);

class Journal : public files::ReplaceWitness {
public:
    // Opens the journal at place.file, made when missing, refused when it was written for
    // another change (saying which setting differs) or another run holds it. A cut-off
    // last line is dropped from the file. Throws JournalRefused.
    static std::unique_ptr<Journal> Open(const JournalPlace& place, const QJsonObject& change,
                                         const QString& backupDir);
    ~Journal();

    enum class Decision {
        Change, // unknown to the journal, or still what it read: change it (again)
        DoneEarlier, // what an earlier run wrote: leave it
        ChangedSince // neither: another program changed it since; leave it
    };
    // Before a document is changed: reads it and decides; for Change, records what was read.
    Decision Begin(const DocumentTarget& target);
    // After: how it ended (for a document that Begin let through).
    void End(const DocumentTarget& target, const DocumentOutcome& outcome);

    // A save about to replace a document: checks it is still what was read, keeps the
    // original and records what is about to be written; Settle makes that durable.
    void Witness(const std::filesystem::path& target, int content, files::Expected* expected) override;
    void Settle() override;

private:
    struct InFlight;
    Journal() = default;
    void Append(const QJsonObject& entry);
    InFlight* Find(const std::filesystem::path& target);
    std::string KeepOriginal(InFlight& document);

    JournalPlace m_place;
    QString m_backupDir;
    files::OwnedFile m_file;
    files::OwnedFile m_originals; // the folder, opened when the first original is kept
    JournalContents m_known;
    std::mutex m_mutex;
    std::map<std::string, std::unique_ptr<InFlight>> m_inFlight; // by canonical path
    std::mutex m_keepMutex; // keeping originals
    std::mutex m_syncMutex; // syncing, while the others append
    std::uint64_t m_witnessed = 0; // lines written before a rename, under m_mutex
    std::uint64_t m_settled = 0; // of those, how many are durable, under m_syncMutex
    std::uint64_t m_kept = 0; // originals given a new name, under m_keepMutex
    std::uint64_t m_keptSettled = 0; // of those, how many are durable, under m_syncMutex
    std::atomic<bool> m_clones{true}; // the originals' file system may make clones
    std::atomic<bool> m_parentUnsettled{false}; // the journal or its originals' folder is new
};

// --undo: every document of the journal (or of each journal in a folder) that is still
// what its run wrote is put back to what it read; one put back already is done earlier;
// one changed since is a failure and left alone. Reports each document; answers how
// many were not reached before stop was raised.
int UndoJournal(const QString& journal, const std::function<void(const DocumentOutcome&)>& report,
                const std::atomic<bool>* stop);

} // namespace cli
