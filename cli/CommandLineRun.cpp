#include "cli/CommandLineRun.h"

#include "cli/CommandLineFront.h"
#include "cli/MemoryAdmission.h"
#include "operations/AddRemove.h"
#include "core/FolderWalk.h"
#include "files/FileName.h"
#include "files/SafeFile.h"
#include "provider/RoutingProvider.h"

#include <QDir>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

namespace cli {

namespace fs = std::filesystem;

namespace {

fs::path ToPath(const QString& text)
{
    return files::PathOfText(text.toStdU16String());
}

QString ToText(const fs::path& path)
{
    return QDir::toNativeSeparators(QString::fromStdU16String(files::TextOfPath(path)));
}

fs::path Absolute(const fs::path& path)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec).lexically_normal();
    if (ec)
        absolute = path.lexically_normal();
    if (absolute.filename().empty() && absolute.has_relative_path())
        absolute = absolute.parent_path();
    return absolute;
}

QString Size(std::uint64_t bytes)
{
    if (bytes >= (1ull << 30))
        return QStringLiteral("%1 GB").arg(static_cast<double>(bytes) / (1ull << 30), 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / (1ull << 20), 0, 'f', 1);
}

DocumentOutcome Outcome(const DocumentTarget& target, DocumentOutcome::Status status, QString detail = {},
                        long long replacements = 0)
{
    DocumentOutcome outcome;
    outcome.status = status;
    outcome.path = target.path;
    outcome.detail = std::move(detail);
    outcome.replacements = replacements;
    return outcome;
}

DocumentOutcome Skipped(const QString& path, const QString& reason)
{
    DocumentOutcome outcome;
    outcome.status = DocumentOutcome::Status::Skipped;
    outcome.path = path;
    outcome.detail = reason;
    return outcome;
}

// The same file named twice must not be changed by two workers at once: its
// entries form one group that a single worker runs in order.
std::vector<std::vector<const DocumentTarget*>> GroupBySameFile(const std::vector<DocumentTarget>& targets)
{
    std::vector<std::vector<const DocumentTarget*>> groups;
    std::map<fs::path, size_t> groupOf;
    for (const auto& target : targets) {
        std::error_code ec;
        fs::path key = fs::canonical(ToPath(target.absolutePath), ec);
        if (ec)
            key = ToPath(target.absolutePath);
        const auto [it, inserted] = groupOf.emplace(key, groups.size());
        if (inserted)
            groups.emplace_back();
        groups[it->second].push_back(&target);
    }
    return groups;
}

// Each worker's allocator keeps what its document freed, and the next document
// may run on another worker: without this, documents run one after another add up.
// What small documents leave is reused by the next one; handing it back would
// only make the next one fault its pages in again.
constexpr std::uint64_t kHandBackAbove = 32ull << 20;

void HandBackMemory()
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator is not glibc's; trimming glibc's arenas under it breaks thread exit.
#else
    ::malloc_trim(0);
#endif
}

// The folders whose stale temporary files a run has removed, each once.
class Sweeper {
public:
    void Beside(const QString& document)
    {
        const fs::path folder = ToPath(document).parent_path();
        {
            std::lock_guard lock(m_mutex);
            if (!m_swept.insert(folder).second)
                return;
        }
        files::RemoveStaleTemporaries(folder);
    }

private:
    std::mutex m_mutex;
    std::set<fs::path> m_swept;
};

// Outcomes told in the order the documents were done, though a save finishes later
// on the committer: one job reports in the order it was given.
class InOrder {
public:
    struct Slot {
        bool ready = false;
        DocumentOutcome outcome;
    };
    explicit InOrder(const std::function<void(const DocumentOutcome&)>& report) : m_report(report) {}

    std::shared_ptr<Slot> Reserve()
    {
        std::lock_guard lock(m_mutex);
        return m_slots.emplace_back(std::make_shared<Slot>());
    }
    void Fill(const std::shared_ptr<Slot>& slot, DocumentOutcome outcome)
    {
        std::lock_guard lock(m_mutex);
        slot->outcome = std::move(outcome);
        slot->ready = true;
        while (!m_slots.empty() && m_slots.front()->ready) {
            m_report(m_slots.front()->outcome);
            m_slots.pop_front();
        }
    }

private:
    const std::function<void(const DocumentOutcome&)>& m_report;
    std::mutex m_mutex;
    std::deque<std::shared_ptr<Slot>> m_slots;
};

} // namespace

TargetList CollectTargets(const QStringList& paths, const QString& extension, const QString& backupDir)
{
    TargetList list;
    const QString pattern = QStringLiteral("*.") + extension;
    struct stat backupInfo {};
    const bool backupExists = !backupDir.isEmpty() && ::stat(ToPath(backupDir).c_str(), &backupInfo) == 0;
    for (const QString& given : paths) {
        const fs::path givenPath = ToPath(given);
        std::error_code ec;
        if (!fs::is_directory(givenPath, ec)) {
            const fs::path absolute = Absolute(givenPath);
            list.documents.push_back({given, ToText(absolute), absolute.filename()});
            continue;
        }
        RecordingReporter reporter;
        core::WalkHooks hooks;
        hooks.reporter = &reporter;
        hooks.undecodableNames = true;
        hooks.notRegular = [&](const QString& path) {
            list.walkFailures.push_back(Skipped(path, QStringLiteral("not a regular file")));
        };
        hooks.unreadable = [&](const QString& folder, int error) {
            list.walkFailures.push_back(Skipped(
                folder, QStringLiteral("the folder cannot be read (%1)").arg(QString::fromStdString(files::Reason(error)))));
        };
        hooks.enter = [&](const QString& folder) {
            struct stat info {};
            return !backupExists || ::stat(ToPath(folder).c_str(), &info) != 0 || info.st_dev != backupInfo.st_dev
                   || info.st_ino != backupInfo.st_ino;
        };
        const fs::path folder = Absolute(givenPath);
        for (const QString& file : core::AcceptedFilesInTree(given, pattern, hooks)) {
            const fs::path path = ToPath(file);
            // Another run's file being written, or one left by a run that was killed.
            if (files::IsTemporaryName(path.filename().native()))
                continue;
            const fs::path absolute = Absolute(path);
            list.documents.push_back({file, ToText(absolute), absolute.lexically_relative(folder)});
        }
        if (!reporter.Empty()) {
            DocumentOutcome failure;
            failure.path = given;
            failure.detail = QStringLiteral("the folder could not be walked completely: ") +
                             reporter.Descriptions().constFirst();
            list.walkFailures.push_back(failure);
        }
    }
    return list;
}

void BackupFolder::Keep(const DocumentTarget& target)
{
    const fs::path destination = (m_root / target.backupName).lexically_normal();
    const fs::path original = ToPath(target.absolutePath);
    const std::string shown = files::ShownPath(destination);
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_written.find(destination); it != m_written.end()) {
            // The same document named twice: the first backup already holds its original.
            if (it->second == original)
                return;
            throw std::runtime_error("backup " + shown + " already holds another document of this run");
        }
        m_written.emplace(destination, original);
    }
    try {
        files::OwnedFile folder;
        try {
            folder = files::OpenFolderBelow(m_root, target.backupName.parent_path());
        } catch (const files::Error& error) {
            throw std::runtime_error("cannot create the backup folder " + files::ShownPath(destination.parent_path())
                                     + ": " + error.what());
        }
        const int source = ::open(original.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (source < 0)
            throw std::runtime_error("cannot read the original to keep it: " + files::Reason(errno));
        try {
            files::CopyToNewFile(source, folder, destination.parent_path(), destination.filename().native());
        } catch (const files::Error& error) {
            ::close(source);
            if (error.kind() == files::Error::Kind::Exists)
                throw std::runtime_error("backup " + shown + " already exists; it is left as it is");
            throw std::runtime_error("cannot copy the original to " + shown + ": " + error.what());
        }
        ::close(source);
    } catch (...) {
        std::lock_guard lock(m_mutex);
        m_written.erase(destination);
        throw;
    }
}

DocumentOutcome ChangeDocument(const DocumentTarget& target, const BatchOptions& options, const RunContext& context)
{
    using Status = DocumentOutcome::Status;
    for (const QString& answer : options.answers) {
        if (answer.isEmpty())
            return Outcome(target, Status::Skipped, QStringLiteral("empty answer"));
    }

    RecordingReporter reporter;
    FixedStories stories(options.body, options.header, options.footer);
    NoProgress progress;
    std::function<void()> keepOriginal;
    if (context.backups)
        keepOriginal = [&] { context.backups->Keep(target); };
    SaveWhatChanged save(options.dryRun, keepOriginal);
    operations::OperationContext operationContext{context.word, reporter, stories, progress, save,
                                                  options.trackChanges, options.author};

    operations::Outcome outcome;
    try {
        if (options.RulesRun()) {
            const operations::ReplaceSettings settings{options.regex, options.show ? options.showMax : 0};
            outcome = operations::ReplaceByRules(target.absolutePath, options.rules, settings, operationContext);
        } else {
            outcome = options.operation->routine(target.absolutePath, options.answers, operationContext);
        }
    } catch (...) {
        return Outcome(target, Status::Failed, core::CurrentFailureDescription());
    }
    if (!outcome.failures.isEmpty())
        return Outcome(target, Status::Failed, outcome.failures.constFirst());
    if (outcome.stillProtected)
        return Outcome(target, Status::Skipped, QStringLiteral("protected"));
    DocumentOutcome result;
    if (outcome.changes == 0)
        result = Outcome(target, Status::Unchanged);
    else if (!options.dryRun && !outcome.saved)
        return Outcome(target, Status::Failed, QStringLiteral("the operation ended without saving the document"));
    else
        result = Outcome(target, Status::Changed, {}, outcome.changes);
    result.revisions = outcome.revisions && result.status == Status::Changed;
    if (options.RulesRun()) {
        result.rulesRun = true;
        if (!options.rulesFile.isEmpty())
            result.rules = std::move(outcome.ruleChanges);
        result.matchesSkipped = outcome.skipped;
        result.show = options.show;
        result.matches = std::move(outcome.matches);
    }
    return result;
}

int RunTargets(const std::vector<DocumentTarget>& targets, const BatchOptions& options,
               const std::function<void(const DocumentOutcome&)>& report, const std::atomic<bool>* stop)
{
    const auto groups = GroupBySameFile(targets);
    std::unique_ptr<BackupFolder> backups;
    if (!options.backupDir.isEmpty())
        backups = std::make_unique<BackupFolder>(Absolute(ToPath(options.backupDir)));
    MemoryAdmission admission(options.maxMemory);
    Sweeper sweeper;
    std::atomic<int> notStarted{0};
    // Saves are synced and renamed on the committer's thread while the workers go on;
    // a document is reported once its save is finished, and the run returns (so the
    // summary is printed) only after every save handed over finished or was abandoned.
    InOrder inOrder(report);
    std::optional<files::Committer> committer;
    if (!options.dryRun) {
        try {
            committer.emplace(stop);
        } catch (const std::system_error&) {
            // No thread for it: each save is finished where it is made.
        }
    }

    // One provider for the run: its LibreOffice offices (one per worker at most) live as long as the run.
    provider::RoutingOptions routing{options.engine, {},
                                     std::chrono::milliseconds(std::chrono::seconds(options.timeLimitSeconds))};
    routing.limits = {options.maxMemory, stop, committer ? &*committer : nullptr};
    provider::RoutingProvider word(routing);
    const RunContext context{word, backups.get(), stop};

    auto runOne = [&](const DocumentTarget& target) -> std::optional<DocumentOutcome> {
        // Refused before anything is read when it cannot fit at all; else it waits for room.
        const std::uint64_t need = provider::EstimatedMemory(target.absolutePath);
        if (need > admission.Budget())
            return Outcome(target, DocumentOutcome::Status::Failed,
                           QStringLiteral("needs about %1 of memory to be changed, more than the %2 allowed "
                                          "(--max-memory); it was left alone")
                               .arg(Size(need), Size(admission.Budget())));
        if (!admission.Enter(need, stop))
            return std::nullopt;
        const Admitted stay(admission, need);
        DocumentOutcome outcome = ChangeDocument(target, options, context);
        if (need >= kHandBackAbove)
            HandBackMemory();
        return outcome;
    };
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t index = next++; index < groups.size(); index = next++) {
            for (const DocumentTarget* target : groups[index]) {
                std::optional<DocumentOutcome> outcome;
                if (!stop || !stop->load()) {
                    try {
                        outcome = runOne(*target);
                    } catch (...) {
                        outcome = Outcome(*target, DocumentOutcome::Status::Failed,
                                          core::CurrentFailureDescription());
                    }
                }
                if (!outcome) {
                    ++notStarted;
                    continue;
                }
                if (!options.dryRun)
                    sweeper.Beside(target->absolutePath);
                const auto slot = inOrder.Reserve();
                if (outcome->status == DocumentOutcome::Status::Changed && committer) {
                    auto pending = std::make_shared<DocumentOutcome>(std::move(*outcome));
                    const bool handedOver = committer->WhenDone(
                        ToPath(target->absolutePath), [&inOrder, slot, pending](const std::string& failure) {
                            if (!failure.empty()) {
                                DocumentOutcome failed;
                                failed.status = DocumentOutcome::Status::Failed;
                                failed.path = pending->path;
                                failed.detail = QString::fromStdString(failure);
                                *pending = std::move(failed);
                            }
                            inOrder.Fill(slot, std::move(*pending));
                        });
                    if (!handedOver)
                        inOrder.Fill(slot, std::move(*pending));
                    continue;
                }
                inOrder.Fill(slot, std::move(*outcome));
            }
        }
    };

    const size_t workers = std::min(groups.size(), static_cast<size_t>(options.jobs));
    if (workers <= 1) {
        work();
        if (committer)
            committer->Drain();
        return notStarted;
    }
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (size_t i = 0; i < workers; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer workers than asked; those that started take all the work
        }
    }
    if (threads.empty())
        work();
    for (auto& thread : threads)
        thread.join();
    if (committer)
        committer->Drain();
    return notStarted;
}

} // namespace cli
