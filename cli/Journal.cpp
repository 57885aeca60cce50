#include "cli/Journal.h"

#include "cli/ChangeDocument.h"
#include "cli/PathText.h"
#include "files/FileName.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <fcntl.h>
#include <openssl/evp.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace cli {

namespace fs = std::filesystem;

namespace {

constexpr int kFormat = 1;
constexpr const char* kFormatKey = "quillmend-journal";

[[noreturn]] void ThrowSystem(int error, const std::string& what)
{
    throw files::Error(files::Error::Kind::System, what + ": " + files::Reason(error), error);
}

// SHA-256 through libcrypto, which uses the processor's own instructions for it.
class Sha256 {
public:
    Sha256() : m_context(EVP_MD_CTX_new())
    {
        if (!m_context || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1)
            throw files::Error(files::Error::Kind::System, "SHA-256 is not available");
    }
    ~Sha256() { EVP_MD_CTX_free(m_context); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Add(const char* bytes, std::size_t size) { EVP_DigestUpdate(m_context, bytes, size); }
    QByteArray Hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_context, digest, &length);
        return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex();
    }

private:
    EVP_MD_CTX* m_context;
};

QByteArray Sha256Of(int fd)
{
    Sha256 hash;
    files::ReadPieces(fd, [&](std::string_view piece) { hash.Add(piece.data(), piece.size()); });
    return hash.Hex();
}

QByteArray Sha256Of(std::string_view bytes)
{
    Sha256 hash;
    hash.Add(bytes.data(), bytes.size());
    return hash.Hex();
}

bool SameStamp(const files::Stamp& a, const files::Stamp& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec
           && a.modified.tv_nsec == b.modified.tv_nsec && a.changed.tv_sec == b.changed.tv_sec
           && a.changed.tv_nsec == b.changed.tv_nsec;
}

// A document's key: its absolute path's bytes; the journal keeps them whole,
// as text where they are UTF-8 and in base64 where not.
std::string KeyOf(const DocumentTarget& target)
{
    return Absolute(ToPath(target.absolutePath)).native();
}

void PutPath(QJsonObject& entry, const std::string& key)
{
    const QByteArray bytes(key.data(), static_cast<qsizetype>(key.size()));
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() == bytes)
        entry.insert(QStringLiteral("path"), text);
    else
        entry.insert(QStringLiteral("path64"), QString::fromLatin1(bytes.toBase64()));
}

std::string PathOf(const QJsonObject& entry)
{
    if (entry.contains(QStringLiteral("path64"))) {
        const QByteArray bytes = QByteArray::fromBase64(entry.value(QStringLiteral("path64")).toString().toLatin1());
        return bytes.toStdString();
    }
    return entry.value(QStringLiteral("path")).toString().toUtf8().toStdString();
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

QString Shown(const QJsonValue& value)
{
    if (value.isUndefined())
        return QStringLiteral("not given");
    if (value.isString())
        return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Entries are whole lines; one is written with a single write so that a crash leaves
// at most a cut-off last line.
void WriteLine(int fd, const QJsonObject& entry)
{
    const QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    for (qsizetype done = 0; done < line.size();) {
        const ssize_t wrote = ::write(fd, line.constData() + done, static_cast<size_t>(line.size() - done));
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            ThrowSystem(errno, "the journal cannot be written");
        }
        done += wrote;
    }
}

void SyncFolder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// How a kept original was made.
enum class Kept { AlreadyThere, Clone, SecondName, Copy };

// Copies the file open as original over name in the store: complete, synced, or not at all.
void CopyOver(int original, const fs::path& storePath, const std::string& name)
{
    files::ReplaceFile(storePath / name, files::ReadWhole(original), nullptr);
}

// Where a document in flight is found again: the engine saves to the path it was
// given, which may be spelled otherwise than the command line's.
std::string FlightKey(const fs::path& path)
{
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(Absolute(path), ec);
    return ec ? Absolute(path).native() : canonical.native();
}

// The content-addressed copy of an original: a clone where the file system can make
// one, a second name of the same file where it cannot (the document's own name
// moves to the new file at the rename, so that file no longer changes), a copy
// otherwise. The same content is kept once. A name there that is still a second
// name of a live file is trusted only while it still holds what it is named for.
Kept KeepCopy(int original, const QByteArray& read, const files::OwnedFile& store, const fs::path& storePath,
              const std::string& name, std::atomic<bool>& clones)
{
    struct stat there {};
    if (::fstatat(store.Fd(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        if (there.st_nlink <= 1)
            return Kept::AlreadyThere;
        const int fd = ::openat(store.Fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            const files::OwnedFile kept(fd, {});
            if (Sha256Of(fd) == read)
                return Kept::AlreadyThere;
        }
        // Changed where it lives since it was kept: this original takes its place.
        CopyOver(original, storePath, name);
        return Kept::Copy;
    }
    if (clones.load()) {
        files::TemporaryFile clone(storePath);
        if (::ioctl(clone.Fd(), FICLONE, original) == 0) {
            try {
                clone.GiveNewName(name);
            } catch (const files::Error& error) {
                if (error.kind() != files::Error::Kind::Exists)
                    throw;
            }
            return Kept::Clone;
        }
        if (errno == EOPNOTSUPP || errno == EXDEV || errno == EINVAL || errno == ENOTTY)
            clones = false; // not on this file system: not tried again this run
    }
    const std::string self = "/proc/self/fd/" + std::to_string(original);
    if (::linkat(AT_FDCWD, self.c_str(), store.Fd(), name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return Kept::SecondName;
    if (errno == EEXIST)
        return Kept::AlreadyThere;
    try {
        files::CopyToNewFile(original, store, storePath, name);
    } catch (const files::Error& error) {
        if (error.kind() != files::Error::Kind::Exists)
            throw;
    }
    return Kept::Copy;
}

} // namespace

struct Journal::InFlight {
    std::string key;
    files::OwnedFile original; // the file that was read, open (not locked: the engine takes the lock)
    QByteArray read;
    QByteArray wrote;
    std::string backup; // the backup's path when --backup-dir keeps the original
    bool recent = false;
    bool secondName = false; // the kept original is a second name of the file read
};

JournalPlace PlaceOfJournal(const BatchOptions& options)
{
    const fs::path given = Absolute(ToPath(options.journal));
    std::error_code ec;
    if (options.shardCount > 1 || fs::is_directory(given, ec)) {
        const std::string name = options.shardCount > 1 ? "shard-" + std::to_string(options.shard) + "-of-"
                                                              + std::to_string(options.shardCount) + ".journal"
                                                        : std::string("run.journal");
        return {given / name, given / "originals"};
    }
    return {given, fs::path(given.native() + ".originals")};
}

QJsonObject DescribeChange(const BatchOptions& options)
{
    QJsonObject change{{QStringLiteral("operation"), QString::fromLatin1(options.operation->cliName)}};
    if (!options.rulesFile.isEmpty()) {
        QJsonArray rules;
        for (const auto& rule : options.rules)
            rules.append(QJsonArray{rule.find, rule.replacement});
        change.insert(QStringLiteral("rules"), rules);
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

JournalContents ReadJournal(const std::string& bytes)
{
    JournalContents contents;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            break; // cut off
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(
            QByteArray::fromRawData(bytes.data() + start, static_cast<qsizetype>(end - start)), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            break; // a line torn by a crash: nothing after it was acknowledged
        const QJsonObject entry = document.object();
        start = end + 1;
        contents.wholeBytes = start;
        if (entry.contains(QLatin1String(kFormatKey))) {
            if (contents.header.isEmpty())
                contents.header = entry;
            continue;
        }
        const QString kind = entry.value(QStringLiteral("e")).toString();
        const std::string path = PathOf(entry);
        auto [it, inserted] = contents.documents.try_emplace(path);
        if (inserted)
            contents.order.push_back(path);
        Recorded& known = it->second;
        if (kind == QLatin1String("read") && known.read.isEmpty()) {
            known.read = entry.value(QStringLiteral("sha256")).toString().toLatin1();
        } else if (kind == QLatin1String("writing")) {
            if (known.read.isEmpty())
                known.read = entry.value(QStringLiteral("read")).toString().toLatin1();
            known.wrote = entry.value(QStringLiteral("wrote")).toString().toLatin1();
            known.original = entry.value(QStringLiteral("original")).toString().toStdString();
            known.undone = false;
        } else if (kind == QLatin1String("undone")) {
            known.undone = true;
        }
    }
    return contents;
}

std::unique_ptr<Journal> Journal::Open(const JournalPlace& place, const QJsonObject& change, const QString& backupDir)
{
    const QString shown = ToText(place.file);
    std::unique_ptr<Journal> journal(new Journal());
    journal->m_place = place;
    journal->m_backupDir = backupDir;
    std::error_code ec;
    if (place.file.has_parent_path())
        fs::create_directories(place.file.parent_path(), ec);
    const int fd = ::open(place.file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        throw JournalRefused(QStringLiteral("the journal %1 cannot be opened: %2")
                                 .arg(shown, QString::fromStdString(files::Reason(errno)))
                                 .toStdString());
    struct stat info {};
    ::fstat(fd, &info);
    journal->m_file = files::OwnedFile(fd, files::StampOf(info));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        throw JournalRefused(
            QStringLiteral("the journal %1 is in use by another run; give each run its own (with --shard, a shared "
                           "folder)")
                .arg(shown)
                .toStdString());
    try {
        journal->m_known = ReadJournal(files::ReadWhole(fd));
    } catch (const files::Error& error) {
        throw JournalRefused(QStringLiteral("the journal %1 cannot be read: %2")
                                 .arg(shown, QString::fromUtf8(error.what()))
                                 .toStdString());
    }
    JournalContents& known = journal->m_known;
    // A run killed while it kept an original leaves its temporary file there.
    files::RemoveStaleTemporaries(place.originals);
    if (static_cast<std::size_t>(info.st_size) > known.wholeBytes) {
        // A line cut off by a crash: it goes, so that the next one starts a line of its own.
        if (::ftruncate(fd, static_cast<off_t>(known.wholeBytes)) != 0 || ::fdatasync(fd) != 0)
            throw JournalRefused(QStringLiteral("the journal %1 cannot be mended: %2")
                                     .arg(shown, QString::fromStdString(files::Reason(errno)))
                                     .toStdString());
    }
    if (known.header.isEmpty()) {
        if (known.wholeBytes > 0 || !known.documents.empty())
            throw JournalRefused(QStringLiteral("%1 is not a journal of quillmend-batch").arg(shown).toStdString());
        QJsonObject header{{QLatin1String(kFormatKey), kFormat},
                           {QStringLiteral("change"), change},
                           {QStringLiteral("started"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
        if (!backupDir.isEmpty())
            header.insert(QStringLiteral("backup-dir"), ToText(Absolute(ToPath(backupDir))));
        else
            header.insert(QStringLiteral("originals"), ToText(place.originals));
        try {
            WriteLine(fd, header);
        } catch (const files::Error& error) {
            throw JournalRefused(QStringLiteral("the journal %1 cannot be written: %2")
                                     .arg(shown, QString::fromUtf8(error.what()))
                                     .toStdString());
        }
        // Made durable with the first line that needs it, so a run that writes nothing syncs nothing.
        journal->m_parentUnsettled = true;
        known.header = header;
        return journal;
    }
    if (known.header.value(QLatin1String(kFormatKey)).toInt() != kFormat)
        throw JournalRefused(QStringLiteral("the journal %1 was written by another version of quillmend-batch")
                                 .arg(shown)
                                 .toStdString());
    const QJsonObject recorded = known.header.value(QStringLiteral("change")).toObject();
    QStringList differences;
    QStringList keys = recorded.keys() + change.keys();
    keys.removeDuplicates();
    for (const QString& key : keys) {
        if (recorded.value(key) != change.value(key))
            differences
                << QStringLiteral("--%1 was %2, now %3").arg(key, Shown(recorded.value(key)), Shown(change.value(key)));
    }
    if (!differences.isEmpty())
        throw JournalRefused(QStringLiteral("the journal %1 was written for another change (%2); run that change "
                                            "with it, or give this one a journal of its own")
                                 .arg(shown, differences.join(QStringLiteral("; ")))
                                 .toStdString());
    return journal;
}

Journal::~Journal() = default;

void Journal::Append(const QJsonObject& entry)
{
    WriteLine(m_file.Fd(), entry);
}

Journal::Decision Journal::Begin(const DocumentTarget& target)
{
    const std::string key = KeyOf(target);
    const int fd = ::open(key.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Decision::Change; // the change fails on its own, saying why
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Decision::Change;
    }
    auto document = std::make_unique<InFlight>();
    document->key = key;
    document->original = files::OwnedFile(fd, files::StampOf(info));
    document->recent = document->original.TakenStamp().recent;
    try {
        document->read = Sha256Of(fd);
    } catch (const files::Error&) {
        return Decision::Change;
    }
    std::lock_guard lock(m_mutex);
    if (const auto it = m_known.documents.find(key); it != m_known.documents.end()) {
        const Recorded& known = it->second;
        if (!known.wrote.isEmpty() && !known.undone && document->read == known.wrote)
            return Decision::DoneEarlier;
        if (!known.read.isEmpty() && document->read != known.read)
            return Decision::ChangedSince;
    }
    if (!m_backupDir.isEmpty())
        document->backup = (Absolute(ToPath(m_backupDir)) / target.backupName).lexically_normal().native();
    QJsonObject entry{
        {QStringLiteral("e"), QStringLiteral("read")},
        {QStringLiteral("size"), static_cast<double>(info.st_size)},
        {QStringLiteral("mtime"),
         QStringLiteral("%1.%2").arg(info.st_mtim.tv_sec).arg(info.st_mtim.tv_nsec, 9, 10, QLatin1Char('0'))},
        {QStringLiteral("sha256"), QString::fromLatin1(document->read)}};
    PutPath(entry, key);
    try {
        Append(entry);
    } catch (const files::Error&) {
        // Nothing is claimed by a read that is not recorded; the write before the rename is.
    }
    m_inFlight[FlightKey(key)] = std::move(document);
    return Decision::Change;
}

Journal::InFlight* Journal::Find(const fs::path& target)
{
    const auto it = m_inFlight.find(FlightKey(target));
    return it == m_inFlight.end() ? nullptr : it->second.get();
}

std::string Journal::KeepOriginal(InFlight& document)
{
    if (!document.backup.empty())
        return document.backup;
    if (m_originals.Fd() < 0) {
        std::error_code ec;
        if (fs::create_directories(m_place.originals, ec))
            m_parentUnsettled = true;
        const int fd = ::open(m_place.originals.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            ThrowSystem(errno, "the originals' folder " + files::ShownPath(m_place.originals) + " cannot be made");
        m_originals = files::OwnedFile(fd, {});
    }
    const std::string name = document.read.toStdString();
    const Kept kept = KeepCopy(document.original.Fd(), document.read, m_originals, m_place.originals, name, m_clones);
    document.secondName = kept == Kept::SecondName;
    if (kept != Kept::AlreadyThere)
        ++m_kept;
    return name;
}

void Journal::Witness(const fs::path& target, int content, files::Expected* expected)
{
    // The document stays in flight until its End, which comes after its save.
    InFlight* document = nullptr;
    {
        std::lock_guard lock(m_mutex);
        document = Find(target);
    }
    if (!document)
        return;
    // What the engine read must be what was hashed: the file has not changed since.
    struct stat now {};
    if (::stat(document->key.c_str(), &now) != 0 || !SameStamp(files::StampOf(now), document->original.TakenStamp())
        || (document->recent && Sha256Of(document->original.Fd()) != document->read))
        throw files::Error(files::Error::Kind::ChangedByOther, "another program changed it after it was read");
    // The writer's descriptor may be open for writing only.
    const std::string self = "/proc/self/fd/" + std::to_string(content);
    const int readable = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (readable < 0)
        ThrowSystem(errno, "the new file cannot be read back");
    const files::OwnedFile written(readable, {});
    document->wrote = Sha256Of(readable);
    std::string original;
    {
        std::lock_guard keeping(m_keepMutex);
        original = KeepOriginal(*document);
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
    QJsonObject entry{{QStringLiteral("e"), QStringLiteral("writing")},
                      {QStringLiteral("read"), QString::fromLatin1(document->read)},
                      {QStringLiteral("wrote"), QString::fromLatin1(document->wrote)},
                      {QStringLiteral("original"), QString::fromStdString(original)}};
    PutPath(entry, document->key);
    std::lock_guard lock(m_mutex);
    Append(entry);
    ++m_witnessed;
}

void Journal::Settle()
{
    // Syncs go on while workers append what they read: a sync covers every line
    // witnessed before it began, and a later Settle only what came after.
    std::uint64_t witnessed = 0;
    {
        std::lock_guard lock(m_mutex);
        witnessed = m_witnessed;
    }
    int originals = -1;
    std::uint64_t kept = 0;
    {
        std::lock_guard keeping(m_keepMutex);
        originals = m_originals.Fd();
        kept = m_kept;
    }
    std::lock_guard syncing(m_syncMutex);
    if (m_settled >= witnessed && m_keptSettled >= kept)
        return;
    // The journal first: where the file system keeps a log of its own, that commit
    // carries the originals' new names too, and their folder's sync finds nothing left.
    if (m_settled < witnessed && ::fdatasync(m_file.Fd()) != 0)
        ThrowSystem(errno, "the journal cannot be synced");
    if (m_keptSettled < kept && ::fsync(originals) != 0)
        ThrowSystem(errno, "the originals' folder cannot be synced");
    // The journal's and the originals' own names, once, when this run made them.
    if (m_parentUnsettled.exchange(false)) {
        SyncFolder(m_place.file.parent_path());
        if (m_place.originals.parent_path() != m_place.file.parent_path())
            SyncFolder(m_place.originals.parent_path());
    }
    m_settled = witnessed;
    m_keptSettled = kept;
}

void Journal::End(const DocumentTarget& target, const DocumentOutcome& outcome)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_inFlight.find(FlightKey(KeyOf(target)));
    if (it == m_inFlight.end())
        return;
    const std::unique_ptr<InFlight> document = std::move(it->second);
    m_inFlight.erase(it);
    if (document->secondName && outcome.status != DocumentOutcome::Status::Changed) {
        // Not replaced: the document still has the kept original's file, and whoever
        // writes into it would write into the copy. It gets a file of its own.
        const std::string name = document->read.toStdString();
        std::lock_guard keeping(m_keepMutex);
        struct stat kept {};
        struct stat live {};
        if (::fstatat(m_originals.Fd(), name.c_str(), &kept, AT_SYMLINK_NOFOLLOW) == 0
            && ::fstat(document->original.Fd(), &live) == 0 && kept.st_ino == live.st_ino
            && kept.st_dev == live.st_dev) {
            try {
                CopyOver(document->original.Fd(), m_place.originals, name);
            } catch (const files::Error&) {
                // Left shared: an undo that needs it checks its content first.
            }
        }
    }
    QJsonObject entry;
    switch (outcome.status) {
    case DocumentOutcome::Status::Changed:
        entry = {{QStringLiteral("e"), QStringLiteral("written")},
                 {QStringLiteral("wrote"), QString::fromLatin1(document->wrote)}};
        break;
    case DocumentOutcome::Status::Failed:
        entry = {{QStringLiteral("e"), QStringLiteral("failed")},
                 {QStringLiteral("kind"), QString::fromLatin1(KindName(outcome.kind))}};
        break;
    default: entry = {{QStringLiteral("e"), QStringLiteral("unchanged")}}; break;
    }
    PutPath(entry, document->key);
    try {
        Append(entry);
    } catch (const files::Error&) {
        // What the document is now is told by its bytes; this line only confirms it.
    }
    auto& known = m_known.documents[document->key];
    if (known.read.isEmpty())
        known.read = document->read;
    if (outcome.status == DocumentOutcome::Status::Changed) {
        known.wrote = document->wrote;
        known.undone = false;
    }
}

namespace {

DocumentOutcome UndoOutcome(const QString& path, DocumentOutcome::Status status, FailureKind kind = FailureKind::Other,
                            QString detail = {})
{
    DocumentOutcome outcome;
    outcome.status = status;
    outcome.kind = kind;
    outcome.path = path;
    outcome.detail = std::move(detail);
    return outcome;
}

std::vector<fs::path> JournalsAt(const fs::path& given)
{
    std::error_code ec;
    if (!fs::is_directory(given, ec))
        return {given};
    std::vector<fs::path> journals;
    for (const auto& entry : fs::directory_iterator(given, ec)) {
        if (entry.path().extension() == ".journal" && entry.is_regular_file(ec))
            journals.push_back(entry.path());
    }
    std::sort(journals.begin(), journals.end());
    return journals;
}

DocumentOutcome UndoOne(const std::string& key, const Recorded& known, const QJsonObject& header, int journal,
                        const std::atomic<bool>* stop)
{
    const QString shown = ToText(fs::path(key));
    using Status = DocumentOutcome::Status;
    try {
        files::OwnedFile current
            = files::OpenOwned(fs::path(key), files::Waiting{std::chrono::milliseconds(60000), stop});
        const std::string bytes = files::ReadWhole(current.Fd());
        const QByteArray now = Sha256Of(bytes);
        if (now == known.read)
            return UndoOutcome(shown, Status::DoneEarlier);
        if (now != known.wrote)
            return UndoOutcome(
                shown, Status::Failed, FailureKind::ChangedByOther,
                QStringLiteral("changed by another program since the journal's run; it is left as it is"));
        fs::path copy;
        if (header.contains(QStringLiteral("backup-dir")))
            copy = fs::path(known.original);
        else
            copy = ToPath(header.value(QStringLiteral("originals")).toString()) / known.original;
        const int source = ::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (source < 0)
            return UndoOutcome(shown, Status::Failed, FailureKind::NotFound,
                               QStringLiteral("its original's copy %1 cannot be read (%2); it is left as it is")
                                   .arg(ToText(copy), QString::fromStdString(files::Reason(errno))));
        const files::OwnedFile kept(source, {});
        const std::string original = files::ReadWhole(source);
        if (Sha256Of(original) != known.read)
            return UndoOutcome(shown, Status::Failed, FailureKind::Damaged,
                               QStringLiteral("its original's copy %1 is no longer what was read; it is left as it is")
                                   .arg(ToText(copy)));
        const files::Expected expected{current.TakenStamp(), files::ContentHash(bytes)};
        QJsonObject entry{{QStringLiteral("e"), QStringLiteral("undone")},
                          {QStringLiteral("to"), QString::fromLatin1(known.read)}};
        PutPath(entry, key);
        files::ReplaceFile(fs::path(key), original, &expected, stop);
        WriteLine(journal, entry);
        ::fdatasync(journal);
        DocumentOutcome outcome = UndoOutcome(shown, Status::Restored);
        return outcome;
    } catch (const files::Error& error) {
        return UndoOutcome(
            shown, Status::Failed, KindOfSaveFailure(error.kind(), error.code()),
            QStringLiteral("could not be put back: %1; it is left as it is").arg(QString::fromUtf8(error.what())));
    }
}

} // namespace

int UndoJournal(const QString& journalPath, const std::function<void(const DocumentOutcome&)>& report,
                const std::atomic<bool>* stop)
{
    const fs::path given = Absolute(ToPath(journalPath));
    const std::vector<fs::path> journals = JournalsAt(given);
    if (journals.empty())
        throw JournalRefused(QStringLiteral("%1 holds no journal").arg(ToText(given)).toStdString());
    struct Open {
        files::OwnedFile file;
        JournalContents contents;
    };
    std::vector<Open> opened;
    for (const fs::path& path : journals) {
        const QString shown = ToText(path);
        const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            throw JournalRefused(QStringLiteral("the journal %1 cannot be opened: %2")
                                     .arg(shown, QString::fromStdString(files::Reason(errno)))
                                     .toStdString());
        Open journal{files::OwnedFile(fd, {}), {}};
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            throw JournalRefused(QStringLiteral("the journal %1 is in use by a run").arg(shown).toStdString());
        try {
            journal.contents = ReadJournal(files::ReadWhole(fd));
        } catch (const files::Error& error) {
            throw JournalRefused(QStringLiteral("the journal %1 cannot be read: %2")
                                     .arg(shown, QString::fromUtf8(error.what()))
                                     .toStdString());
        }
        if (journal.contents.header.isEmpty())
            throw JournalRefused(QStringLiteral("%1 is not a journal of quillmend-batch").arg(shown).toStdString());
        struct stat info {};
        if (::fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) > journal.contents.wholeBytes)
            (void)::ftruncate(fd, static_cast<off_t>(journal.contents.wholeBytes));
        opened.push_back(std::move(journal));
    }
    int notReached = 0;
    for (const Open& journal : opened) {
        for (const std::string& key : journal.contents.order) {
            const Recorded& known = journal.contents.documents.at(key);
            if (known.wrote.isEmpty())
                continue; // never written by the run: nothing to put back
            if (stop && stop->load()) {
                ++notReached;
                continue;
            }
            report(UndoOne(key, known, journal.contents.header, journal.file.Fd(), stop));
        }
    }
    return notReached;
}

} // namespace cli
