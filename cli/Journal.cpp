#include "cli/Journal.h"

#include "cli/PathText.h"
#include "cli/Sha256.h"
#include "files/FileName.h"
#include "files/Trust.h"

#include <QJsonArray>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kJournalSuffix = ".journal";

bool SameStamp(const files::Stamp& a, const files::Stamp& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec
           && a.modified.tv_nsec == b.modified.tv_nsec && a.changed.tv_sec == b.changed.tv_sec
           && a.changed.tv_nsec == b.changed.tv_nsec;
}

QString Shown(const fs::path& path)
{
    return ToText(path);
}

QString Modified(const struct stat& info)
{
    return QStringLiteral("%1.%2").arg(info.st_mtim.tv_sec).arg(info.st_mtim.tv_nsec, 9, 10, QLatin1Char('0'));
}

std::string FolderOf(const fs::path& file)
{
    return file.has_parent_path() ? file.parent_path().native() : std::string(".");
}

bool IsJournalName(std::string_view name)
{
    return name.size() > kJournalSuffix.size() && name.ends_with(kJournalSuffix) && name.front() != '.';
}

QString Text(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

QString Stories(const BatchOptions& options)
{
    QStringList parts;
    if (options.body)
        parts << QStringLiteral("body");
    if (options.header)
        parts << QStringLiteral("header");
    if (options.footer)
        parts << QStringLiteral("footer");
    return parts.join(QLatin1Char(','));
}

} // namespace

struct Journal::InFlight {
    std::string path;
    FileId file;
    files::OwnedFile original; // the file that was read, open (the engine takes the lock)
    QByteArray read; // empty until hashed: for a document the journal did not know, at its witness
    long long size = 0; // and the file's size and modification time when it was opened
    QString modified;
    bool recorded = false; // a line names what was read (a read or a writing line)
    QByteArray wrote;
    KeptOriginal kept;
    std::string backupName; // below --backup-dir
    bool secondName = false; // the kept original is a second name of the file read
};

struct Journal::Other {
    std::string name;
    FileId file;
    std::unique_ptr<files::AppendLog> log;
    bool accepted = false; // its header is this change's
    QString why; // why it is not
    std::uint64_t unreadable = 0; // its first line that cannot be read
};

JournalPlace PlaceOfJournal(const BatchOptions& options)
{
    const fs::path given = Absolute(ToPath(options.journal));
    std::error_code ec;
    if (options.shardCount > 1 || fs::is_directory(given, ec)) {
        const std::string name = options.shardCount > 1 ? "shard-" + std::to_string(options.shard) + "-of-"
                                                              + std::to_string(options.shardCount) + ".journal"
                                                        : std::string("run.journal");
        return {given / name, given, "originals"};
    }
    return {given, {}, given.filename().native() + ".originals"};
}

QJsonObject DescribeChange(const BatchOptions& options)
{
    QJsonObject change{{QStringLiteral("operation"), QString::fromLatin1(options.operation->cliName)}};
    if (!options.rulesFile.isEmpty()) {
        // By their digest: a rules file may be far longer than a journal's line.
        QByteArray all;
        for (const auto& rule : options.rules) {
            const QByteArray find = rule.find.toUtf8();
            const QByteArray replacement = rule.replacement.toUtf8();
            all += QByteArray::number(find.size()) + ':' + find + QByteArray::number(replacement.size()) + ':'
                   + replacement;
        }
        change.insert(QStringLiteral("rules"),
                      QJsonObject{{QStringLiteral("count"), static_cast<int>(options.rules.size())},
                                  {QStringLiteral("sha256"), QString::fromLatin1(Sha256Hex(all.toStdString()))}});
    } else {
        if (const auto find = options.Answer(operations::AnswerSource::Find))
            change.insert(QStringLiteral("find"), *find);
        if (const auto text = options.Answer(operations::AnswerSource::Text))
            change.insert(QStringLiteral("text"), *text);
    }
    change.insert(QStringLiteral("regex"), options.regex);
    change.insert(QStringLiteral("stories"), Stories(options));
    const char* track = options.trackChanges == operations::TrackChanges::Always  ? "on"
                        : options.trackChanges == operations::TrackChanges::Never ? "off"
                                                                                  : "auto";
    change.insert(QStringLiteral("track-changes"), QString::fromLatin1(track));
    change.insert(QStringLiteral("author"), options.author);
    const char* engine = options.engine == provider::Engine::Builtin       ? "builtin"
                         : options.engine == provider::Engine::LibreOffice ? "libreoffice"
                                                                           : "auto";
    change.insert(QStringLiteral("engine"), QString::fromLatin1(engine));
    return change;
}

std::unique_ptr<Journal> Journal::Open(const JournalPlace& place, const QJsonObject& change, const QString& backupDir,
                                       const std::atomic<bool>* stop)
{
    std::unique_ptr<Journal> journal(new Journal());
    journal->m_place = place;
    journal->m_change = change;
    journal->m_backupDir = backupDir;
    journal->m_stop = stop;
    const QString shown = Shown(place.file);
    auto refuse = [](const QString& sentence) { throw JournalRefused(sentence.toStdString()); };

    std::error_code ec;
    if (!place.folder.empty()) {
        // A folder of journals: made private when missing; where other users may write
        // in it, a journal of theirs would decide what this run changes.
        fs::create_directories(place.folder.parent_path(), ec);
        if (::mkdir(place.folder.c_str(), 0700) != 0 && errno != EEXIST)
            refuse(QStringLiteral("the journal folder %1 cannot be made: %2")
                       .arg(Shown(place.folder), QString::fromStdString(files::Reason(errno))));
        const int fd = ::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            refuse(QStringLiteral("the journal folder %1 cannot be opened: %2")
                       .arg(Shown(place.folder), QString::fromStdString(files::Reason(errno))));
        journal->m_folder = files::OwnedFile(fd, {});
        struct stat info {};
        ::fstat(fd, &info);
        if (const std::string why = files::WhyNotPrivate(info, true); !why.empty())
            refuse(QStringLiteral("the journal folder %1 is not used: %2; only its owner may write in a folder of "
                                  "journals (chmod go-w)")
                       .arg(Shown(place.folder), QString::fromStdString(why)));
        journal->OpenOthers(true);
    } else if (place.file.has_parent_path()) {
        fs::create_directories(place.file.parent_path(), ec);
    }

    // The store, when there is one, is checked before anything is made.
    auto openStore = [&](const std::string& name) {
        const fs::path path = fs::path(FolderOf(place.file)) / name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0)
            return;
        try {
            journal->m_store
                = files::OriginalStore::Open(path, false, [](int fd) { return Sha256Hex(fd).toStdString(); });
        } catch (const files::Refused& refused) {
            refuse(QStringLiteral("the originals' folder %1 is not used: %2").arg(Shown(path), Text(refused)));
        } catch (const files::Error& error) {
            refuse(QStringLiteral("the originals' folder %1 cannot be opened: %2").arg(Shown(path), Text(error)));
        }
    };
    openStore(place.originals);

    JournalHeader header;
    header.format = kJournalFormat;
    header.change = change;
    header.originals = place.originals;
    if (!backupDir.isEmpty())
        header.backupDir = Absolute(ToPath(backupDir)).native();
    const files::AppendLog::Format format = JournalLogFormat(HeaderLine(header));
    if (format.firstLine.size() > format.firstLineLimit)
        refuse(QStringLiteral("the change is too long to be recorded in a journal"));
    std::optional<JournalHeader> recorded;
    std::vector<std::uint64_t> unreadable;
    try {
        journal->m_log = files::AppendLog::OpenToAppend(place.file, format, [&](const files::LogLine& line) {
            if (line.number == 1) {
                recorded = ReadHeader(line.text);
                return;
            }
            const auto entry = line.whole ? ReadEntry(line.text) : std::nullopt;
            if (entry)
                journal->m_known.Take(*entry);
            else
                unreadable.push_back(line.number);
        });
    } catch (const files::Refused& refused) {
        refuse(QStringLiteral("%1 is not used as a journal: %2; it is left as it is").arg(shown, Text(refused)));
    } catch (const files::Error& error) {
        if (error.kind() == files::Error::Kind::Locked)
            refuse(QStringLiteral("the journal %1 is in use by another run; give each run its own (with --shard, a "
                                  "shared folder)")
                       .arg(shown));
        refuse(QStringLiteral("the journal %1 cannot be opened: %2").arg(shown, Text(error)));
    }
    if (!recorded || recorded->format != kJournalFormat)
        refuse(QStringLiteral("the journal %1 was written by another version of quillmend-batch").arg(shown));
    if (const QStringList differences = ChangeDifferences(recorded->change, change); !differences.isEmpty())
        refuse(QStringLiteral("the journal %1 was written for another change (%2); run that change with it, or "
                              "give this one a journal of its own")
                   .arg(shown, differences.join(QStringLiteral("; "))));
    if (!IsOwnStoreName(recorded->originals))
        refuse(QStringLiteral("the journal %1 keeps its originals elsewhere than beside it").arg(shown));
    // A journal renamed since: its originals are where its header says.
    if (recorded->originals != place.originals) {
        journal->m_place.originals = recorded->originals;
        journal->m_store.reset();
        openStore(recorded->originals);
    }
    if (!unreadable.empty())
        refuse(QStringLiteral("the journal %1 cannot be used: its line %2 cannot be read, and what it recorded is "
                              "not known; --undo reads past it, or give this run a journal of its own")
                   .arg(shown)
                   .arg(unreadable.front()));
    // Rule 3: only now, once it is known to be this change's journal.
    if (journal->m_log->EndsInCutLine()) {
        try {
            journal->m_log->Repair();
        } catch (const files::Error& error) {
            refuse(QStringLiteral("the journal %1 cannot be mended: %2").arg(shown, Text(error)));
        }
    }
    if (journal->m_store) {
        // What a run killed while it kept an original left.
        files::RemoveStaleTemporaries(journal->m_store->Path());
        journal->m_store->SeparateShared();
    }
    return journal;
}

Journal::~Journal() = default;

void Journal::OpenOthers(bool refuse)
{
    struct stat info {};
    if (::fstat(m_folder.Fd(), &info) == 0)
        m_folderChanged = info.st_mtim;
    const int fd = ::dup(m_folder.Fd());
    DIR* listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!listing) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    ::rewinddir(listing);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        if (IsJournalName(entry->d_name) && entry->d_name != m_place.file.filename().native())
            names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (std::any_of(m_others.begin(), m_others.end(), [&](const auto& other) { return other->name == name; }))
            continue;
        const fs::path path = m_place.folder / name;
        auto other = std::make_unique<Other>();
        other->name = name;
        const auto take = [&](const files::LogLine& line) { TakeOther(*other, line); };
        try {
            other->log = files::AppendLog::OpenToRead(path, JournalLogFormat(), take);
        } catch (const std::exception& error) {
            other->why = Text(error);
        }
        QString why = other->why;
        if (why.isEmpty() && other->unreadable)
            why = QStringLiteral("its line %1 cannot be read").arg(other->unreadable);
        if (!why.isEmpty()) {
            if (!refuse)
                continue;
            throw JournalRefused(
                QStringLiteral("%1 in the journal folder is not used: %2; a folder of journals holds the journals "
                               "of one change, or give this run a folder of its own")
                    .arg(Shown(path), why)
                    .toStdString());
        }
        struct stat file {};
        ::fstat(other->log->Fd(), &file);
        other->file = IdOf(file);
        m_others.push_back(std::move(other));
    }
}

// Another journal's lines count from its header on, once that says it is a journal
// of this change.
void Journal::TakeOther(Other& other, const files::LogLine& line)
{
    if (line.number == 1) {
        const auto header = ReadHeader(line.text);
        if (!header || header->format != kJournalFormat)
            other.why = QStringLiteral("it was written by another version of quillmend-batch");
        else if (const QStringList differences = ChangeDifferences(header->change, m_change); !differences.isEmpty())
            other.why
                = QStringLiteral("it was written for another change (%1)").arg(differences.join(QStringLiteral("; ")));
        other.accepted = other.why.isEmpty();
        return;
    }
    const auto entry = line.whole ? ReadEntry(line.text) : std::nullopt;
    if (!entry && !other.unreadable)
        other.unreadable = line.number;
    if (entry && other.accepted)
        m_known.Take(*entry);
}

// Before a document is decided: what the other journals of the folder recorded since
// (another shard count running at the same time, say), and journals new there.
void Journal::CatchUp()
{
    if (m_folder.Fd() < 0)
        return;
    struct stat info {};
    if (::fstat(m_folder.Fd(), &info) == 0
        && (info.st_mtim.tv_sec != m_folderChanged.tv_sec || info.st_mtim.tv_nsec != m_folderChanged.tv_nsec)) {
        try {
            OpenOthers(false);
        } catch (const std::exception&) {
        }
    }
    for (const auto& other : m_others) {
        try {
            other->log->ReadNew([&](const files::LogLine& line) { TakeOther(*other, line); });
        } catch (const files::Error&) {
        }
    }
}

files::OriginalStore& Journal::Store()
{
    if (!m_store) {
        const fs::path path = fs::path(FolderOf(m_place.file)) / m_place.originals;
        try {
            m_store = files::OriginalStore::Open(path, true, [](int fd) { return Sha256Hex(fd).toStdString(); });
        } catch (const files::Refused& refused) {
            throw files::Error(files::Error::Kind::System,
                               "the originals' folder " + files::ShownPath(path) + " is not used: " + refused.what());
        }
    }
    return *m_store;
}

void Journal::Append(const JournalEntry& entry, std::uint64_t* seq)
{
    const std::string line = EntryLine(entry);
    if (line.size() > JournalLogFormat().lineLimit)
        throw files::Error(files::Error::Kind::System, "its path is too long to be recorded in the journal");
    const std::uint64_t appended = m_log->Append(line);
    if (seq)
        *seq = appended;
    m_known.Take(entry);
}

Journal::Begun Journal::Decide(const std::string& path, const struct stat& info, const QByteArray& content)
{
    const FileId file = IdOf(info);
    const Recorded* byPath = m_known.ByPath(path);
    const Recorded* byFile = m_known.ByFile(file);
    const Recorded* found[] = {byPath, byFile};
    Begun begun;
    if (byPath && !byPath->sameAs.empty()) {
        begun.decision = Decision::SameAs;
        begun.sameAs = ToText(fs::path(byPath->sameAs));
        return begun;
    }
    for (const Recorded* known : found) {
        if (known && !known->wrote.isEmpty() && !known->undone && known->wrote == content) {
            begun.decision = Decision::DoneEarlier;
            return begun;
        }
    }
    // Still the file a run read under another name, which that run has since replaced
    // there: this name is another of that file, skipped as it was then. (The same
    // content and times too: a new file may have been given a number once used.)
    if (byFile && byFile != byPath && byFile->readFile == file && !byFile->wrote.isEmpty() && !byFile->undone
        && byFile->read == content && byFile->readModified == Modified(info) && byFile->readSize == info.st_size) {
        begun.decision = Decision::SameAs;
        begun.sameAs = ToText(fs::path(byFile->path));
        return begun;
    }
    for (const Recorded* known : found) {
        if (known && known->read == content)
            return begun;
    }
    // Known by a line that says what it held: not that any longer.
    if (byPath && (!byPath->read.isEmpty() || !byPath->wrote.isEmpty())) {
        begun.decision = Decision::ChangedSince;
        return begun;
    }
    // Known by its file alone: the same document under another spelling (its recorded
    // name still leads to it), or a new file that was given a number once used.
    struct stat there {};
    if (byFile && ::stat(byFile->path.c_str(), &there) == 0 && IdOf(there) == file)
        begun.decision = Decision::ChangedSince;
    return begun;
}

Journal::Begun Journal::Begin(const DocumentTarget& target)
{
    const std::string path = Absolute(ToPath(target.absolutePath)).native();
    files::OwnedFile original(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), {});
    struct stat info {};
    // Not there or no regular file: the change fails on its own, saying why.
    if (original.Fd() < 0 || ::fstat(original.Fd(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    const FileId file = IdOf(info);
    // A document the journals know nothing of is changed whatever it holds: its hash
    // waits for its witness, which reads it under the lock the engine read it under
    // (once, off the worker's way). One they know is hashed now, to decide.
    bool known = false;
    {
        std::lock_guard lock(m_mutex);
        CatchUp();
        known = m_known.ByPath(path) || m_known.ByFile(file);
    }
    QByteArray content;
    if (known) {
        try {
            content = Sha256Hex(original.Fd(), m_stop);
        } catch (const files::Error&) {
            return {};
        }
    }
    std::lock_guard lock(m_mutex);
    Begun begun;
    if (known) {
        CatchUp();
        begun = Decide(path, info, content);
        if (begun.decision != Decision::Change)
            return begun;
    }
    auto flight = std::make_shared<InFlight>();
    flight->path = path;
    flight->file = file;
    flight->original = files::OwnedFile(original.Release(), files::StampOf(info));
    flight->read = content;
    flight->size = info.st_size;
    flight->modified = Modified(info);
    flight->backupName = target.backupName.native();
    if (known) {
        try {
            Append(ReadLine(*flight));
            flight->recorded = true;
        } catch (const files::Error&) {
            // A read claims nothing; the line written before the rename does (rule 4).
        }
    }
    m_inFlight[file] = flight;
    begun.flight = std::move(flight);
    return begun;
}

JournalEntry Journal::ReadLine(const InFlight& document)
{
    JournalEntry entry;
    entry.kind = JournalEntry::Kind::Read;
    entry.path = document.path;
    entry.file = document.file;
    entry.read = document.read;
    entry.size = document.size;
    entry.modified = document.modified;
    return entry;
}

void Journal::Witness(const fs::path& target, files::FileIdentity read, int content, files::Expected* expected)
{
    // The document is the file the save names, while target still is that file; else
    // the save's own check before its rename tells what happened.
    struct stat now {};
    if (!read.Known() || ::stat(target.c_str(), &now) != 0 || now.st_dev != read.device || now.st_ino != read.inode)
        return;
    std::shared_ptr<InFlight> document;
    {
        std::lock_guard lock(m_mutex);
        // The engine read another file than the journal took (put in the name's place while
        // it waited for the lock): saved, it would be changed unrecorded, a second time where
        // another run put it there.
        const auto it = m_inFlight.find(IdOf(now));
        if (it == m_inFlight.end())
            throw files::Error(files::Error::Kind::ChangedByOther,
                               "another program put another file in its place after the journal read it");
        document = it->second;
    }
    // What the engine read must be what is hashed: the file has not changed since it was
    // opened. Not hashed yet, it is hashed now, under the lock the engine has held since
    // before it read (the check before the rename compares the content with what the
    // engine read); hashed before the engine took it, it is hashed again where the
    // file's times cannot tell.
    const files::Stamp& taken = document->original.TakenStamp();
    if (!SameStamp(files::StampOf(now), taken)
        || (!document->read.isEmpty() && taken.recent && Sha256Hex(document->original.Fd()) != document->read))
        throw files::Error(files::Error::Kind::ChangedByOther, "another program changed it after it was read");
    const bool readNow = document->read.isEmpty();
    if (readNow)
        document->read = Sha256Hex(document->original.Fd(), m_stop);
    struct stat wroteInfo {};
    if (::fstat(content, &wroteInfo) != 0)
        throw files::Error(files::Error::Kind::System, "the new file cannot be read back: " + files::Reason(errno),
                           errno);
    document->wrote = Sha256Hex(content, m_stop);
    if (!m_backupDir.isEmpty()) {
        document->kept.backupDir = Absolute(ToPath(m_backupDir)).native();
        document->kept.backupName = document->backupName;
    } else {
        std::lock_guard keeping(m_storeMutex);
        const auto how = Store().Keep(document->original.Fd(), document->read.toStdString(), m_stop);
        document->kept.store = document->read.toStdString();
        document->secondName = how == files::OriginalStore::Kept::SecondName;
    }
    // A second name changes the document's change time, nothing else: the check before
    // the rename is told so, instead of falling back to reading the whole file again.
    struct stat linked {};
    if (document->secondName && expected && ::fstat(document->original.Fd(), &linked) == 0
        && expected->stamp.device == linked.st_dev && expected->stamp.inode == linked.st_ino
        && expected->stamp.size == linked.st_size && expected->stamp.modified.tv_sec == linked.st_mtim.tv_sec
        && expected->stamp.modified.tv_nsec == linked.st_mtim.tv_nsec
        && expected->stamp.changed.tv_sec == now.st_ctim.tv_sec
        && expected->stamp.changed.tv_nsec == now.st_ctim.tv_nsec)
        expected->stamp.changed = linked.st_ctim;
    JournalEntry entry;
    entry.kind = JournalEntry::Kind::Writing;
    entry.path = document->path;
    entry.file = document->file;
    entry.read = document->read;
    entry.wrote = document->wrote;
    entry.wroteFile = IdOf(wroteInfo);
    entry.original = document->kept;
    std::uint64_t seq = 0;
    {
        std::lock_guard lock(m_mutex);
        // The read first, as a later run would have found it had the run stopped here
        // (and a writing line lost would still leave it known).
        if (readNow)
            Append(ReadLine(*document));
        Append(entry, &seq);
    }
    document->recorded = true;
    for (std::uint64_t last = m_witnessed.load(); last < seq && !m_witnessed.compare_exchange_weak(last, seq);) {
    }
}

void Journal::Settle()
{
    // Rules 4 and 5: the lines and the kept originals' names, before any rename. The
    // journal first: where the file system keeps a log of its own, that commit carries
    // the originals' new names too, and their folder's sync finds nothing left.
    m_log->SyncThrough(m_witnessed.load());
    std::lock_guard keeping(m_storeMutex);
    if (m_store)
        m_store->Sync();
}

void Journal::End(const Begun& begun, const DocumentOutcome& outcome)
{
    const std::shared_ptr<InFlight>& document = begun.flight;
    if (!document)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_inFlight.find(document->file); it != m_inFlight.end() && it->second == document)
            m_inFlight.erase(it);
    }
    const bool changed = outcome.status == DocumentOutcome::Status::Changed;
    if (document->secondName && !changed) {
        // Rule 6: not replaced, so the document still has the kept original's file.
        std::lock_guard keeping(m_storeMutex);
        m_store->Separate(document->original.Fd(), document->read.toStdString());
    }
    // No line names what was read (not witnessed): one does now, so that a later run
    // knows it; where none can, nothing is said of the document (a later run takes it
    // as new). Not stopped by a signal: the run ends once this is said.
    if (!document->recorded) {
        try {
            if (document->read.isEmpty()) {
                struct stat info {};
                if (::fstat(document->original.Fd(), &info) == 0) {
                    document->size = info.st_size;
                    document->modified = Modified(info);
                }
                document->read = Sha256Hex(document->original.Fd());
            }
            std::lock_guard lock(m_mutex);
            Append(ReadLine(*document));
        } catch (const files::Error&) {
            return;
        }
    }
    JournalEntry entry;
    entry.path = document->path;
    switch (outcome.status) {
    case DocumentOutcome::Status::Changed:
        if (document->wrote.isEmpty())
            return; // saved without being witnessed: its bytes tell a later run
        entry.kind = JournalEntry::Kind::Written;
        entry.wrote = document->wrote;
        break;
    case DocumentOutcome::Status::Failed:
        entry.kind = JournalEntry::Kind::Failed;
        entry.failure = QString::fromLatin1(KindName(outcome.kind));
        break;
    default: entry.kind = JournalEntry::Kind::Unchanged; break;
    }
    // Rule 7: not synced; the document's bytes tell.
    try {
        std::lock_guard lock(m_mutex);
        Append(entry);
    } catch (const files::Error&) {
    }
}

void Journal::RecordSame(const DocumentTarget& later, const DocumentTarget& first)
{
    JournalEntry entry;
    entry.kind = JournalEntry::Kind::Same;
    entry.path = Absolute(ToPath(later.absolutePath)).native();
    entry.sameAs = Absolute(ToPath(first.absolutePath)).native();
    if (entry.path == entry.sameAs)
        return;
    struct stat info {};
    if (::stat(entry.path.c_str(), &info) == 0)
        entry.file = IdOf(info);
    std::lock_guard lock(m_mutex);
    if (const Recorded* known = m_known.ByPath(entry.path); known && known->sameAs == entry.sameAs)
        return;
    try {
        Append(entry);
    } catch (const files::Error&) {
    }
}

std::set<std::pair<dev_t, ino_t>> Journal::OwnFiles() const
{
    std::set<std::pair<dev_t, ino_t>> own;
    auto add = [&](int fd) {
        struct stat info {};
        if (fd >= 0 && ::fstat(fd, &info) == 0)
            own.emplace(info.st_dev, info.st_ino);
    };
    add(m_log->Fd());
    add(m_folder.Fd());
    for (const auto& other : m_others)
        add(other->log->Fd());
    struct stat store {};
    if (::stat((fs::path(FolderOf(m_place.file)) / m_place.originals).c_str(), &store) == 0)
        own.emplace(store.st_dev, store.st_ino);
    return own;
}

} // namespace cli
