#include "cli/BeforeRun.h"

#include "cli/RulesFile.h"
#include "cli/ScaleOut.h"
#include "provider/BuiltinProvider.h"

#include <QDir>

namespace cli {

Result<> TakePathLists(BatchOptions& options, std::FILE* in)
{
    for (const QString& list : options.pathLists) {
        Result<QStringList> listed = ReadPathList(list, options.nulSeparated, in);
        if (!listed)
            return listed.Error();
        options.paths += *listed;
    }
    return {};
}

Result<> TakeRulesFile(BatchOptions& options)
{
    if (options.rulesFile.isEmpty())
        return {};
    Result<RulesFile> file = ReadRulesFile(options.rulesFile);
    if (!file)
        return file.Error();
    options.rules = std::move(file->rules);
    options.ruleLines = std::move(file->lines);
    return {};
}

Result<> CheckRules(const BatchOptions& options)
{
    if (!options.RulesRun())
        return {};
    // Texts the engine refuses would fail every document.
    provider::BuiltinProvider word;
    const operations::ReplaceSettings settings{options.regex, 0};
    const auto fault = operations::CheckRules(word, options.rules, settings);
    if (!fault)
        return {};
    QString where = QStringLiteral("the texts cannot be checked");
    if (fault->rule < options.ruleLines.size())
        where = QStringLiteral("%1 line %2")
                    .arg(QDir::toNativeSeparators(options.rulesFile))
                    .arg(options.ruleLines[fault->rule]);
    else if (fault->rule < options.rules.size())
        where = options.regex ? QStringLiteral("--find (a regular expression) or --text")
                              : QStringLiteral("--find or --text");
    return UsageError{QStringLiteral("%1: %2").arg(where, fault->description)};
}

Result<std::unique_ptr<Journal>> OpenJournal(const BatchOptions& options, const std::atomic<bool>* stop)
{
    if (options.journal.isEmpty())
        return std::unique_ptr<Journal>();
    try {
        return Journal::Open(PlaceOfJournal(options), DescribeChange(options), options.backupDir, stop);
    } catch (const JournalRefused& refused) {
        return UsageError{QString::fromUtf8(refused.what())};
    }
}

} // namespace cli
