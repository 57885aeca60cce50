#include "cli/CommandLineRun.h"

#include "cli/CommandLineFront.h"
#include "operations/AddRemove.h"
#include "core/FolderWalk.h"
#include "provider/RoutingProvider.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <map>
#include <system_error>
#include <chrono>
#include <thread>

namespace cli {

namespace fs = std::filesystem;

namespace {

fs::path ToPath(const QString& text)
{
    return fs::path(text.toStdU16String());
}

QString ToText(const fs::path& path)
{
    return QDir::toNativeSeparators(QString::fromStdU16String(path.u16string()));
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

// The same file named twice must not be changed by two workers at once: its
// entries form one group that a single worker runs in order.
std::vector<std::vector<const DocumentTarget*>> GroupBySameFile(const std::vector<DocumentTarget>& targets)
{
    std::vector<std::vector<const DocumentTarget*>> groups;
    std::map<QString, size_t> groupOf;
    for (const auto& target : targets) {
        const QFileInfo info(target.absolutePath);
        QString key = info.canonicalFilePath();
        if (key.isEmpty())
            key = info.absoluteFilePath();
        const auto [it, inserted] = groupOf.emplace(key, groups.size());
        if (inserted)
            groups.emplace_back();
        groups[it->second].push_back(&target);
    }
    return groups;
}

} // namespace

TargetList CollectTargets(const QStringList& paths, const QString& extension)
{
    TargetList list;
    const QString pattern = QStringLiteral("*.") + extension;
    for (const QString& given : paths) {
        const QFileInfo info(given);
        if (!info.isDir()) {
            list.documents.push_back({given, info.absoluteFilePath(), ToPath(info.fileName())});
            continue;
        }
        RecordingReporter reporter;
        core::WalkHooks hooks;
        hooks.reporter = &reporter;
        const QDir folder(info.absoluteFilePath());
        for (const QString& file : core::AcceptedFilesInTree(given, pattern, hooks)) {
            const QFileInfo fileInfo(file);
            list.documents.push_back({file, fileInfo.absoluteFilePath(),
                                      ToPath(folder.relativeFilePath(fileInfo.absoluteFilePath()))});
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
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_written.find(destination); it != m_written.end()) {
            // The same document named twice: the first backup already holds its original.
            if (it->second == original)
                return;
            throw std::runtime_error("backup " + ToText(destination).toStdString() +
                                     " already holds another document of this run");
        }
        m_written.emplace(destination, original);
    }
    try {
        std::error_code ec;
        fs::create_directories(destination.parent_path(), ec);
        if (ec)
            throw std::runtime_error("cannot create the backup folder " +
                                     ToText(destination.parent_path()).toStdString() + ": " + ec.message());
        if (fs::exists(destination, ec))
            throw std::runtime_error("backup " + ToText(destination).toStdString() + " already exists");
        if (!fs::copy_file(original, destination, fs::copy_options::none, ec) || ec) {
            fs::remove(destination, ec);
            throw std::runtime_error("cannot copy the original to " + ToText(destination).toStdString() + ": " +
                                     ec.message());
        }
    } catch (...) {
        std::lock_guard lock(m_mutex);
        m_written.erase(destination);
        throw;
    }
}

DocumentOutcome ChangeDocument(const DocumentTarget& target, const BatchOptions& options, BackupFolder* backups,
                               word::Provider& word)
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
    if (backups)
        keepOriginal = [&] { backups->Keep(target); };
    SaveWhatChanged save(options.dryRun, keepOriginal);
    operations::OperationContext context{word, reporter, stories, progress, save, options.trackChanges, options.author};

    operations::Outcome outcome;
    try {
        if (options.RulesRun()) {
            const operations::ReplaceSettings settings{options.regex, options.show ? options.showMax : 0};
            outcome = operations::ReplaceByRules(target.absolutePath, options.rules, settings, context);
        } else {
            outcome = options.operation->routine(target.absolutePath, options.answers, context);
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

void RunTargets(const std::vector<DocumentTarget>& targets, const BatchOptions& options,
                const std::function<void(const DocumentOutcome&)>& report)
{
    const auto groups = GroupBySameFile(targets);
    std::unique_ptr<BackupFolder> backups;
    if (!options.backupDir.isEmpty())
        backups = std::make_unique<BackupFolder>(ToPath(QFileInfo(options.backupDir).absoluteFilePath()));

    // One provider for the run: its LibreOffice offices (one per worker at most) live as long as the run.
    provider::RoutingProvider word(
        {options.engine, {}, std::chrono::milliseconds(std::chrono::seconds(options.timeLimitSeconds))});

    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t index = next++; index < groups.size(); index = next++) {
            for (const DocumentTarget* target : groups[index]) {
                DocumentOutcome outcome;
                try {
                    outcome = ChangeDocument(*target, options, backups.get(), word);
                } catch (...) {
                    outcome = Outcome(*target, DocumentOutcome::Status::Failed, core::CurrentFailureDescription());
                }
                report(outcome);
            }
        }
    };

    const size_t workers = std::min(groups.size(), static_cast<size_t>(options.jobs));
    if (workers <= 1) {
        work();
        return;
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
}

} // namespace cli
