#include "cli/ChangeDocument.h"

#include "cli/PathText.h"
#include "files/Backups.h"
#include "cli/CommandLineFront.h"
#include "core/ErrorReport.h"
#include "operations/AddRemove.h"

#include <algorithm>

namespace cli {

DocumentOutcome Outcome(const DocumentTarget& target, DocumentOutcome::Status status, QString detail,
                        long long replacements)
{
    DocumentOutcome outcome;
    outcome.status = status;
    outcome.path = target.path;
    outcome.detail = std::move(detail);
    outcome.replacements = replacements;
    return outcome;
}

DocumentOutcome Failure(const DocumentTarget& target, word::ErrorKind kind, QString detail)
{
    DocumentOutcome outcome = Outcome(target, DocumentOutcome::Status::Failed, std::move(detail));
    outcome.kind = kind;
    return outcome;
}

DocumentOutcome ChangeDocument(const DocumentTarget& target, const BatchOptions& options, const RunContext& context)
{
    using Status = DocumentOutcome::Status;
    if (std::ranges::any_of(options.answers, operations::LeavesDocumentAlone))
        return Outcome(target, Status::Skipped, QStringLiteral("empty answer"));

    // A routine's failures come back in its outcome.
    core::SilentReporter reporter;
    FixedStories stories(options.body, options.header, options.footer);
    NoProgress progress;
    std::function<void()> keepOriginal;
    if (context.backups)
        keepOriginal = [&] {
            try {
                context.backups->Keep(ToPath(target.absolutePath), target.backupName);
            } catch (const files::Error& error) {
                throw word::Error(error.what(), error.kind() == files::Error::Kind::Exists
                                                    ? word::ErrorKind::Other
                                                    : word::Error::KindOfSystemError(error.code()));
            }
        };
    SaveWhatChanged save(options.dryRun, keepOriginal);
    operations::OperationContext operationContext{context.word,         reporter,      stories, progress, save,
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
        return Failure(target, word::Error::KindOfCurrent(), core::CurrentFailureDescription());
    }
    if (!outcome.failures.isEmpty()) {
        // The first failure is the one the others followed from.
        const word::ErrorKind first
            = outcome.failureKinds.empty() ? word::ErrorKind::Other : outcome.failureKinds.front();
        return Failure(target, first, outcome.failures.constFirst());
    }
    if (outcome.stillProtected) {
        DocumentOutcome skipped = Outcome(target, Status::Skipped, QStringLiteral("protected"));
        skipped.kind = word::ErrorKind::Protected;
        return skipped;
    }
    DocumentOutcome result;
    if (outcome.changes == 0)
        result = Outcome(target, Status::Unchanged);
    else if (!options.dryRun && !outcome.saved)
        return Outcome(target, Status::Failed, QStringLiteral("the operation ended without saving the document"));
    else
        result = Outcome(target, Status::Changed, {}, outcome.changes);
    result.save = std::move(outcome.save);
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

} // namespace cli
