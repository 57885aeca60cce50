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

} // namespace

TargetList CollectTargets(const QStringList& paths, const QString& extension, const QString& backupDir,
                          bool followLinks)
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
            list.documents.push_back({given, ToText(absolute), absolute.filename()});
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
    std::map<std::pair<dev_t, ino_t>, QString> firstName;
    std::vector<DocumentTarget> kept;
    kept.reserve(targets.documents.size());
    for (DocumentTarget& target : targets.documents) {
        struct stat info {};
        if (::stat(ToPath(target.absolutePath).c_str(), &info) == 0) {
            const auto [first, inserted] = firstName.emplace(std::pair(info.st_dev, info.st_ino), target.path);
            if (!inserted) {
                targets.walkFailures.push_back(Skipped(target.path, QStringLiteral("same document as ")
                                                                        + QDir::toNativeSeparators(first->second)));
                continue;
            }
        }
        kept.push_back(std::move(target));
    }
    targets.documents = std::move(kept);
}

} // namespace cli
