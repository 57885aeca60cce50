#include "cli/Undo.h"

#include "cli/PathText.h"
#include "cli/Sha256.h"
#include "automation/SaveTarget.h"
#include "files/OriginalStore.h"
#include "files/Trust.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

namespace cli {

namespace fs = std::filesystem;

namespace {

using Status = DocumentOutcome::Status;

DocumentOutcome UndoOutcome(const QString& path, Status status, word::ErrorKind kind = word::ErrorKind::Other,
                            QString detail = {})
{
    DocumentOutcome outcome;
    outcome.status = status;
    outcome.kind = kind;
    outcome.path = path;
    outcome.detail = std::move(detail);
    return outcome;
}

QString Text(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

[[noreturn]] void Refuse(const QString& sentence)
{
    throw JournalRefused(sentence.toStdString());
}

struct OpenJournal {
    fs::path path;
    std::unique_ptr<files::AppendLog> log;
    std::optional<JournalHeader> header;
    JournalState state;
    std::vector<std::uint64_t> unreadable;
    std::unique_ptr<files::OriginalStore> store;
    fs::path storePath;
};

std::vector<fs::path> JournalsAt(const fs::path& given)
{
    struct stat info {};
    if (::stat(given.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return {given};
    if (const std::string why = files::WhyNotPrivate(info, true); !why.empty())
        Refuse(QStringLiteral("the journal folder %1 is not used: %2; only its owner may write in a folder of "
                              "journals (chmod go-w)")
                   .arg(ToText(given), QString::fromStdString(why)));
    std::vector<fs::path> journals;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(given, ec)) {
        const std::string name = entry.path().filename().native();
        if (name.ends_with(".journal") && name.front() != '.')
            journals.push_back(entry.path());
    }
    std::sort(journals.begin(), journals.end());
    return journals;
}

OpenJournal Open(const fs::path& path)
{
    const QString shown = ToText(path);
    OpenJournal journal;
    journal.path = path;
    try {
        journal.log = files::AppendLog::OpenToAppend(
            path, JournalLogFormat(),
            [&](const files::LogLine& line) {
                if (line.number == 1) {
                    journal.header = ReadHeader(line.text);
                    return;
                }
                const auto entry = line.whole ? ReadEntry(line.text) : std::nullopt;
                if (entry)
                    journal.state.Take(*entry);
                else
                    journal.unreadable.push_back(line.number);
            },
            false);
    } catch (const files::Refused& refused) {
        Refuse(QStringLiteral("%1 is not used as a journal: %2; it is left as it is").arg(shown, Text(refused)));
    } catch (const files::Error& error) {
        if (error.kind() == files::Error::Kind::Locked)
            Refuse(QStringLiteral("the journal %1 is in use by a run").arg(shown));
        Refuse(QStringLiteral("the journal %1 cannot be opened: %2").arg(shown, Text(error)));
    }
    if (!journal.header)
        Refuse(QStringLiteral("%1 is empty: it holds no journal").arg(shown));
    if (journal.header->format != kJournalFormat)
        Refuse(QStringLiteral("the journal %1 was written by another version of quillmend-batch").arg(shown));
    // Rule 3, before undo's own lines.
    if (journal.log->EndsInCutLine()) {
        try {
            journal.log->Repair();
        } catch (const files::Error& error) {
            Refuse(QStringLiteral("the journal %1 cannot be mended: %2").arg(shown, Text(error)));
        }
    }
    // The store is where the header says, below the journal's own folder: wherever it went with it.
    const std::string& name = journal.header->originals;
    if (!IsOwnStoreName(name))
        Refuse(QStringLiteral("the journal %1 keeps its originals elsewhere than beside it").arg(shown));
    journal.storePath = (path.has_parent_path() ? path.parent_path() : fs::path(".")) / name;
    struct stat info {};
    if (::lstat(journal.storePath.c_str(), &info) == 0) {
        try {
            journal.store = files::OriginalStore::Open(journal.storePath, false,
                                                       [](int fd) { return Sha256Hex(fd).toStdString(); });
        } catch (const files::Refused& refused) {
            Refuse(QStringLiteral("the originals' folder %1 is not used: %2")
                       .arg(ToText(journal.storePath), Text(refused)));
        } catch (const files::Error& error) {
            Refuse(QStringLiteral("the originals' folder %1 cannot be opened: %2")
                       .arg(ToText(journal.storePath), Text(error)));
        }
    }
    return journal;
}

// A backup named by the journal: below its folder, each step entered without following a link.
files::OwnedFile OpenBackup(const KeptOriginal& kept)
{
    files::OwnedFile folder(::open(kept.backupDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), {});
    if (folder.Fd() < 0)
        throw files::Error(files::Error::Kind::System, files::Reason(errno), errno);
    const fs::path name(kept.backupName);
    std::vector<std::string> steps;
    for (const fs::path& step : name) {
        const std::string text = step.native();
        if (text.empty() || text == "." || text == "/")
            continue;
        if (text == "..")
            throw files::Refused("its name leaves the backup folder");
        steps.push_back(text);
    }
    if (steps.empty())
        throw files::Refused("it names no file");
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        const int next = ::openat(folder.Fd(), steps[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            throw files::Error(files::Error::Kind::System, files::Reason(errno), errno);
        folder = files::OwnedFile(next, {});
    }
    return files::OpenRegularAt(folder.Fd(), steps.back(), O_RDONLY);
}

DocumentOutcome UndoOne(const Recorded& known, OpenJournal& journal, const std::atomic<bool>* stop)
{
    const QString shown = ToText(fs::path(known.path));
    try {
        files::OwnedFile current
            = files::OpenOwned(fs::path(known.path), files::Waiting{std::chrono::milliseconds(60000), stop});
        struct stat info {};
        if (::fstat(current.Fd(), &info) != 0 || !S_ISREG(info.st_mode))
            return UndoOutcome(shown, Status::Failed, word::ErrorKind::Other,
                               QStringLiteral("it is %1 now, not a regular file; it is left as it is")
                                   .arg(QString::fromStdString(files::KindInWords(info.st_mode))));
        const QByteArray now = Sha256Hex(current.Fd(), stop);
        if (now == known.read)
            return UndoOutcome(shown, Status::DoneEarlier);
        if (now != known.wrote)
            return UndoOutcome(
                shown, Status::Failed, word::ErrorKind::ChangedByOther,
                QStringLiteral("changed by another program since the journal's run; it is left as it is"));
        files::OwnedFile original;
        QString where;
        try {
            if (!known.original.store.empty()) {
                where = ToText(journal.storePath / known.original.store);
                if (!journal.store)
                    throw files::Error(files::Error::Kind::System, files::Reason(ENOENT), ENOENT);
                original = journal.store->OpenEntry(known.original.store);
            } else {
                where = ToText(fs::path(known.original.backupDir) / known.original.backupName);
                original = OpenBackup(known.original);
            }
        } catch (const files::Refused& refused) {
            return UndoOutcome(shown, Status::Failed, word::ErrorKind::Damaged,
                               QStringLiteral("its original's copy %1 is not used (%2); it is left as it is")
                                   .arg(where, Text(refused)));
        } catch (const files::Error& error) {
            return UndoOutcome(shown, Status::Failed, word::ErrorKind::NotFound,
                               QStringLiteral("its original's copy %1 cannot be read (%2); it is left as it is")
                                   .arg(where, Text(error)));
        }
        if (Sha256Hex(original.Fd(), stop) != known.read)
            return UndoOutcome(
                shown, Status::Failed, word::ErrorKind::Damaged,
                QStringLiteral("its original's copy %1 is no longer what was read; it is left as it is").arg(where));
        // Only over the file whose bytes were just checked: the same file, unchanged since.
        files::Expected expected{current.TakenStamp(), 0};
        if (expected.stamp.recent)
            expected.contentHash = files::ContentHashOf(current.Fd());
        const fs::path target(known.path);
        files::TemporaryFile restored(target.parent_path());
        files::CopyContent(original.Fd(), restored.Fd(), stop);
        const files::OwnedFile put = restored.Replace(target, &expected, stop);
        JournalEntry entry;
        entry.kind = JournalEntry::Kind::Undone;
        entry.path = known.path;
        entry.read = known.read;
        struct stat back {};
        if (::fstat(put.Fd(), &back) == 0)
            entry.file = IdOf(back);
        // After the restore: a lost line costs only a check of the bytes (rule 7).
        const std::uint64_t seq = journal.log->Append(EntryLine(entry));
        journal.log->SyncThrough(seq);
        journal.state.Take(entry);
        return UndoOutcome(shown, Status::Restored);
    } catch (const files::Error& error) {
        return UndoOutcome(
            shown, Status::Failed, word::SaveFailureKind(error),
            QStringLiteral("could not be put back: %1; it is left as it is").arg(QString::fromUtf8(error.what())));
    }
}

} // namespace

int UndoJournal(const QString& journalPath, const std::function<void(const DocumentOutcome&)>& report,
                const std::function<void(const QString&)>& note, const std::atomic<bool>* stop)
{
    const fs::path given = Absolute(ToPath(journalPath));
    const std::vector<fs::path> paths = JournalsAt(given);
    if (paths.empty())
        Refuse(QStringLiteral("%1 holds no journal").arg(ToText(given)));
    // Every journal is checked before any document is touched.
    std::vector<OpenJournal> journals;
    for (const fs::path& path : paths)
        journals.push_back(Open(path));
    int notReached = 0;
    std::set<fs::path> swept;
    for (OpenJournal& journal : journals) {
        for (const std::uint64_t line : journal.unreadable)
            note(QStringLiteral("the journal %1: line %2 cannot be read; what it recorded is not put back")
                     .arg(ToText(journal.path))
                     .arg(line));
        for (const Recorded* known : journal.state.Documents()) {
            if (known->wrote.isEmpty() || known->undone)
                continue; // never written by the run, or put back already
            if (stop && stop->load()) {
                ++notReached;
                continue;
            }
            // What an undo or a run killed in this folder left.
            const fs::path folder = fs::path(known->path).parent_path();
            if (swept.insert(folder).second)
                files::RemoveStaleTemporaries(folder);
            report(UndoOne(*known, journal, stop));
        }
    }
    return notReached;
}

} // namespace cli
