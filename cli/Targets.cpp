#include "cli/Targets.h"

#include "cli/CommandLineFront.h"
#include "cli/PathText.h"
#include "core/FolderWalk.h"
#include "files/SafeFile.h"

#include <QDir>

#include <sys/stat.h>

#include <map>
#include <utility>

namespace cli {

namespace fs = std::filesystem;

namespace {

DocumentOutcome Skipped(const QString& path, const QString& reason)
{
    DocumentOutcome outcome;
    outcome.status = DocumentOutcome::Status::Skipped;
    outcome.path = path;
    outcome.detail = reason;
    return outcome;
}

bool IsOwn(const fs::path& path, const FileSet& own)
{
    struct stat info {};
    return !own.empty() && ::stat(path.c_str(), &info) == 0 && own.contains({info.st_dev, info.st_ino});
}

} // namespace

TargetList CollectTargets(const QStringList& paths, const QString& extension, const QString& backupDir,
                          bool followLinks, const FileSet& own)
{
    TargetList list;
    const QString pattern = core::ExtensionPattern(extension);
    struct stat backupInfo {};
    const bool backupExists = !backupDir.isEmpty() && ::stat(ToPath(backupDir).c_str(), &backupInfo) == 0;
    for (const QString& given : paths) {
        const fs::path givenPath = ToPath(given);
        std::error_code ec;
        if (!fs::is_directory(givenPath, ec)) {
            const fs::path absolute = Absolute(givenPath);
            if (IsOwn(absolute, own)) {
                list.walkFailures.push_back(Skipped(given, QStringLiteral("it belongs to the run's journal")));
                continue;
            }
            list.documents.push_back({given, ToText(absolute), absolute.filename()});
            continue;
        }
        if (IsOwn(givenPath, own)) {
            list.walkFailures.push_back(Skipped(given, QStringLiteral("it belongs to the run's journal")));
            continue;
        }
        RecordingReporter reporter;
        core::WalkHooks hooks;
        hooks.reporter = &reporter;
        hooks.undecodableNames = true;
        hooks.followLinks = followLinks;
        hooks.notRegular = [&](const QString& path) {
            list.walkFailures.push_back(Skipped(path, QStringLiteral("not a regular file")));
        };
        hooks.unreadable = [&](const QString& folder, int error) {
            list.walkFailures.push_back(Skipped(
                folder,
                QStringLiteral("the folder cannot be read (%1)").arg(QString::fromStdString(files::Reason(error)))));
        };
        hooks.enter = [&](const QString& folder) {
            const fs::path path = ToPath(folder);
            // Another run's office writes in such a folder.
            if (files::IsTemporaryName(path.parent_path().filename().native()))
                return false;
            struct stat info {};
            if (::stat(path.c_str(), &info) != 0)
                return true;
            if (backupExists && info.st_dev == backupInfo.st_dev && info.st_ino == backupInfo.st_ino)
                return false;
            return !own.contains({info.st_dev, info.st_ino});
        };
        const fs::path folder = Absolute(givenPath);
        for (const QString& file : core::AcceptedFilesInTree(given, pattern, hooks)) {
            const fs::path path = ToPath(file);
            // Another run's file being written, or one left by a run that was killed.
            if (files::IsTemporaryName(path.filename().native()))
                continue;
            const fs::path absolute = Absolute(path);
            if (IsOwn(absolute, own))
                continue;
            list.documents.push_back({file, ToText(absolute), absolute.lexically_relative(folder)});
        }
        if (!reporter.Empty()) {
            DocumentOutcome failure;
            failure.path = given;
            failure.detail
                = QStringLiteral("the folder could not be walked completely: ") + reporter.Descriptions().constFirst();
            list.walkFailures.push_back(failure);
        }
    }
    KeepEachFileOnce(list);
    return list;
}

void KeepEachFileOnce(TargetList& targets)
{
    std::map<std::pair<dev_t, ino_t>, std::size_t> firstName;
    std::vector<DocumentTarget> kept;
    kept.reserve(targets.documents.size());
    for (DocumentTarget& target : targets.documents) {
        struct stat info {};
        if (::stat(ToPath(target.absolutePath).c_str(), &info) == 0) {
            const auto [first, inserted] = firstName.emplace(std::pair(info.st_dev, info.st_ino), kept.size());
            if (!inserted) {
                const DocumentTarget& taken = kept[first->second];
                // The same name twice (a folder given twice) is one name.
                if (taken.path == target.path)
                    continue;
                targets.walkFailures.push_back(
                    Skipped(target.path, QStringLiteral("same document as ") + QDir::toNativeSeparators(taken.path)));
                targets.sameAs.emplace_back(target, taken);
                continue;
            }
        }
        kept.push_back(std::move(target));
    }
    targets.documents = std::move(kept);
}

} // namespace cli
