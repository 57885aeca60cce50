#pragma once

// The run's journal: what each document was when read, what is about to be written
// over it and how it ended, in an append-only log (files/AppendLog.h, whose rules it
// follows), the originals kept in a content store beside it (or in --backup-dir) for
// --undo (Undo.h). Here the decisions: whether a document is changed, left as done
// earlier, or left as changed by another program since; the line format is
// JournalFormat.h. A document is known by its file (device and inode, read and
// written) and its resolved path, never by the text it was given as, so the same
// command run again through another spelling, a link to the folder or another shard
// count changes each document at most once.

#include "cli/DocumentOutcome.h"
#include "cli/JournalFormat.h"
#include "cli/Options.h"
#include "cli/Targets.h"
#include "files/AppendLog.h"
#include "files/OriginalStore.h"
#include "files/SafeFile.h"

#include <QJsonObject>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// A journal that cannot be used for this run (not a journal, another change, an
// unreadable line, another user's, in use): a usage error, found before any
// document is opened. what() is the sentence that says so.
class JournalRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a run's journal and kept originals go: --journal names a file, or with
// --shard (or when it names a folder) a folder holding a journal per shard and one
// store they share. The store is named relative to the journal's folder.
struct JournalPlace {
    std::filesystem::path file;
    std::filesystem::path folder; // the folder of journals, when --journal named one
    std::string originals; // the store's name in the journal's folder
};
JournalPlace PlaceOfJournal(const BatchOptions& options);

// What makes a run the same change as another, as the journal's header records it (a
// rules file by its rules' count and digest).
QJsonObject DescribeChange(const BatchOptions& options);

class Journal : public files::ReplaceWitness {
public:
    // Opens the journal (made when missing), and every other journal in its folder of
    // journals for reading. Refused (saying why, every file left as it was) when a
    // journal there is not one, was written for another change, has a line that
    // cannot be read before its last, is in use, or it or its folder or store is
    // another user's or writable by others. Throws JournalRefused.
    static std::unique_ptr<Journal> Open(const JournalPlace& place, const QJsonObject& change, const QString& backupDir,
                                         const std::atomic<bool>* stop = nullptr);
    ~Journal();

    enum class Decision {
        Change, // unknown, or still what a run read: change it (again)
        DoneEarlier, // what a run of the journal wrote: leave it
        ChangedSince, // neither: another program changed it since; leave it
        SameAs, // another name of a file a run of the journal took under another name
    };
    struct InFlight;
    struct Begun {
        Decision decision = Decision::Change;
        QString sameAs; // SameAs: the name it was taken under
        std::shared_ptr<InFlight> flight; // Change: what End takes
    };
    // Before a document is changed: reads it, decides, and records what was read.
    Begun Begin(const DocumentTarget& target);
    // After: how it ended.
    void End(const Begun& begun, const DocumentOutcome& outcome);
    // A name skipped as another name of the file taken as first (so that a resumed
    // run skips it as well, once that file is replaced).
    void RecordSame(const DocumentTarget& later, const DocumentTarget& first);

    // The journal's own files and folders (the journals, the store, the folder of
    // journals), never documents whatever --ext says.
    std::set<std::pair<dev_t, ino_t>> OwnFiles() const;

    // A save about to replace a document: checks it is still what was read, keeps the
    // original and records what is about to be written; Settle makes that durable.
    void Witness(const std::filesystem::path& target, files::FileIdentity document, int content,
                 files::Expected* expected) override;
    void Settle() override;

private:
    struct Other;
    Journal() = default;
    void Append(const JournalEntry& entry, std::uint64_t* seq = nullptr);
    void CatchUp();
    void OpenOthers(bool refuse);
    files::OriginalStore& Store();
    Begun Decide(const std::string& path, const struct stat& info, const QByteArray& content);
    static JournalEntry ReadLine(const InFlight& document);
    void TakeOther(Other& other, const files::LogLine& line);

    JournalPlace m_place;
    QJsonObject m_change;
    QString m_backupDir;
    const std::atomic<bool>* m_stop = nullptr;
    std::unique_ptr<files::AppendLog> m_log;
    std::unique_ptr<files::OriginalStore> m_store;
    files::OwnedFile m_folder; // the folder of journals, when there is one
    timespec m_folderChanged{};
    std::vector<std::unique_ptr<Other>> m_others;
    JournalState m_known; // this journal's and the others', as read
    std::mutex m_mutex; // m_known, m_inFlight, the others
    std::map<FileId, std::shared_ptr<InFlight>> m_inFlight; // by the file read
    std::mutex m_storeMutex;
    std::atomic<std::uint64_t> m_witnessed{0}; // the last line witnessed before a rename
};

} // namespace cli
