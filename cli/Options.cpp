#include "cli/Options.h"

#include "cli/OptionTable.h"
#include "cli/OptionValues.h"
#include "cli/Usage.h"

#include <span>

namespace cli {

namespace {

constexpr int kMaxShards = 1000000;
constexpr int kMaxShown = 1000000;

// The command line as the parser read it, asked option by option.
struct Given {
    const OptionTable& option;
    const QCommandLineParser& parser;
    int defaultJobs; // --jobs when it is not given

    bool Has(const QCommandLineOption& which) const { return parser.isSet(which); }
    QString Value(const QCommandLineOption& which) const { return parser.value(which); }
};

UsageError Refuse(const QString& message)
{
    return UsageError{message};
}

// Everything about an undo is in the journal; only how to report is asked.
Result<Request> ReadUndo(const Given& given)
{
    for (const QString& name : given.parser.optionNames()) {
        if (name != QLatin1String("undo") && name != QLatin1String("json"))
            return Refuse(QStringLiteral("--undo takes no --%1: what to put back is in the journal.").arg(name));
    }
    if (!given.parser.positionalArguments().isEmpty())
        return Refuse(QStringLiteral("--undo takes no PATH: the documents are the journal's."));
    Request request;
    request.options.undo = given.Value(given.option.undo);
    if (request.options.undo.isEmpty())
        return Refuse(QStringLiteral("--undo needs a journal."));
    request.options.json = given.Has(given.option.json);
    return request;
}

// The operation and the texts it works with: --find and --text as its prompts ask,
// or a rules run's --rules, --regex and --show, which only replace takes.
Result<> ReadChange(const Given& given, BatchOptions& options)
{
    const OptionTable& option = given.option;
    if (!given.Has(option.operation))
        return Refuse(QStringLiteral("--operation is required."));
    options.operation = operations::FindByCliName(given.Value(option.operation));
    if (!options.operation)
        return Refuse(QStringLiteral("Unknown operation \"%1\"; use one of: %2.")
                          .arg(given.Value(option.operation), OperationNames().simplified()));

    const QString name = QString::fromLatin1(options.operation->cliName);
    const bool replaces = name == QLatin1String("replace");
    for (const QCommandLineOption* rulesRunOption : {&option.rules, &option.regex, &option.show}) {
        if (given.Has(*rulesRunOption) && !replaces)
            return Refuse(
                QStringLiteral("--%1 applies to --operation replace.").arg(rulesRunOption->names().constFirst()));
    }
    if (given.Has(option.rules)) {
        if (given.Has(option.find) || given.Has(option.text))
            return Refuse(QStringLiteral("--rules takes the place of --find and --text; give one or the other."));
        options.rulesFile = given.Value(option.rules);
        if (options.rulesFile.isEmpty())
            return Refuse(QStringLiteral("--rules needs a file."));
    }
    options.regex = given.Has(option.regex);
    options.show = given.Has(option.show);
    if (given.Has(option.showMax)) {
        if (!options.show)
            return Refuse(QStringLiteral("--show-max applies to --show, which is not given."));
        const std::optional<int> shown = WholeNumber(given.Value(option.showMax), 0, kMaxShown);
        if (!shown)
            return Refuse(QStringLiteral("--show-max needs a whole number from 0 to %1.").arg(kMaxShown));
        options.showMax = *shown;
    }

    bool usesFind = false;
    bool usesText = false;
    for (const auto& prompt :
         options.rulesFile.isEmpty() ? options.operation->prompts : std::span<const operations::Prompt>()) {
        const bool isFind = prompt.source == operations::AnswerSource::Find;
        const QCommandLineOption& answer = isFind ? option.find : option.text;
        if (!given.Has(answer))
            return Refuse(QStringLiteral("%1 needs --%2.").arg(name, answer.names().constFirst()));
        options.answers << given.Value(answer);
        (isFind ? usesFind : usesText) = true;
    }
    // A text the operation never asks for is almost always a mistaken operation name.
    if (given.Has(option.find) && !usesFind)
        return Refuse(QStringLiteral("%1 takes no --find.").arg(name));
    if (given.Has(option.text) && !usesText)
        return Refuse(QStringLiteral("%1 takes no --text.").arg(name));
    if (options.RulesRun() && options.rulesFile.isEmpty())
        options.rules.push_back({options.answers.value(0), options.answers.value(1)});
    return {};
}

// Which parts of a document change, and which files a folder walk takes.
Result<> ReadScope(const Given& given, BatchOptions& options)
{
    if (given.Has(given.option.stories)) {
        options.body = options.header = options.footer = false;
        const QStringList parts = given.Value(given.option.stories).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& raw : parts) {
            const QString part = raw.trimmed();
            bool* const story
                = Named<bool*>(part,
                               {{"body", &options.body}, {"header", &options.header}, {"footer", &options.footer}})
                      .value_or(nullptr);
            if (!story)
                return Refuse(QStringLiteral("Unknown story \"%1\" in --stories; use body, header, footer.").arg(part));
            *story = true;
        }
    }
    if (given.Has(given.option.ext)) {
        options.extension = given.Value(given.option.ext);
        if (options.extension.isEmpty())
            return Refuse(QStringLiteral("--ext needs an extension (* for all files)."));
    }
    return {};
}

// How many documents run together, and the memory they may take.
Result<> ReadBudget(const Given& given, BatchOptions& options)
{
    options.jobs = given.defaultJobs > 0 ? given.defaultJobs : 1;
    if (given.Has(given.option.jobs)) {
        const std::optional<int> jobs = WholeNumber(given.Value(given.option.jobs), 1, 1024);
        if (!jobs)
            return Refuse(QStringLiteral("--jobs needs a whole number from 1 to 1024."));
        options.jobs = *jobs;
    }
    options.maxMemory = DefaultMaxMemory();
    if (given.Has(given.option.maxMemory)) {
        const std::optional<std::uint64_t> size = ParseSize(given.Value(given.option.maxMemory));
        if (!size || *size == 0)
            return Refuse(QStringLiteral("--max-memory needs a size such as 800M or 4G."));
        options.maxMemory = *size;
    }
    return {};
}

// Whether anything is written, and what is kept of what was there.
Result<> ReadWrites(const Given& given, BatchOptions& options)
{
    options.dryRun = given.Has(given.option.dryRun);
    if (given.Has(given.option.journal)) {
        options.journal = given.Value(given.option.journal);
        if (options.journal.isEmpty())
            return Refuse(QStringLiteral("--journal needs a file (with --shard, a folder)."));
        if (options.dryRun)
            return Refuse(QStringLiteral("--journal records what a run writes; a --dry-run writes nothing."));
    }
    if (given.Has(given.option.backupDir)) {
        options.backupDir = given.Value(given.option.backupDir);
        if (options.backupDir.isEmpty())
            return Refuse(QStringLiteral("--backup-dir needs a folder."));
    }
    return {};
}

// Which back end changes the documents, and how long LibreOffice may take over one.
Result<> ReadEngine(const Given& given, BatchOptions& options)
{
    if (given.Has(given.option.engine)) {
        const QString name = given.Value(given.option.engine);
        const std::optional<provider::Engine> engine
            = Named<provider::Engine>(name, {{"auto", provider::Engine::Auto},
                                             {"builtin", provider::Engine::Builtin},
                                             {"libreoffice", provider::Engine::LibreOffice}});
        if (!engine)
            return Refuse(QStringLiteral("Unknown engine \"%1\"; use auto, builtin or libreoffice.").arg(name));
        options.engine = *engine;
        if (options.engine == provider::Engine::LibreOffice && !provider::LibreOfficeBuiltIn())
            return Refuse(
                QStringLiteral("--engine libreoffice: this build of quillmend-batch has no LibreOffice back end."));
    }
    if (given.Has(given.option.timeLimit)) {
        const std::optional<int> seconds = WholeNumber(given.Value(given.option.timeLimit), 1, 86400);
        if (!seconds)
            return Refuse(QStringLiteral("--time-limit needs a whole number of seconds from 1 to 86400."));
        options.timeLimitSeconds = *seconds;
    }
    return {};
}

// Lists of paths to read besides the paths given, and the shard of them to take.
Result<> ReadLists(const Given& given, BatchOptions& options)
{
    options.pathLists = given.parser.values(given.option.filesFrom);
    if (options.pathLists.contains(QString()))
        return Refuse(QStringLiteral("--files-from needs a file (- for standard input)."));
    if (options.pathLists.count(QStringLiteral("-")) > 1)
        return Refuse(QStringLiteral("--files-from can read standard input only once."));
    options.nulSeparated = given.Has(given.option.null);
    if (options.nulSeparated && options.pathLists.isEmpty())
        return Refuse(QStringLiteral("-0 applies to --files-from, which is not given."));
    if (given.Has(given.option.shard)) {
        const std::optional<Shard> shard = ParseShard(given.Value(given.option.shard), kMaxShards);
        if (!shard)
            return Refuse(QStringLiteral("--shard needs K/N with N from 1 to %1 and K from 1 to N, such as 2/8.")
                              .arg(kMaxShards));
        options.shard = shard->index;
        options.shardCount = shard->count;
    }
    return {};
}

// Whether the changes are recorded as revisions, and whose name they carry.
Result<> ReadRevisions(const Given& given, BatchOptions& options)
{
    if (given.Has(given.option.trackChanges)) {
        const QString mode = given.Value(given.option.trackChanges);
        const std::optional<operations::TrackChanges> track
            = Named<operations::TrackChanges>(mode, {{"auto", operations::TrackChanges::AsDocumentSays},
                                                     {"on", operations::TrackChanges::Always},
                                                     {"off", operations::TrackChanges::Never}});
        if (!track)
            return Refuse(QStringLiteral("Unknown --track-changes \"%1\"; use auto, on or off.").arg(mode));
        options.trackChanges = *track;
    }
    if (given.Has(given.option.author)) {
        options.author = given.Value(given.option.author).trimmed();
        if (options.author.isEmpty())
            return Refuse(QStringLiteral("--author needs a name."));
    }
    return {};
}

Result<> ReadPaths(const Given& given, BatchOptions& options)
{
    options.paths = given.parser.positionalArguments();
    if (options.paths.isEmpty() && options.pathLists.isEmpty())
        return Refuse(QStringLiteral("No PATH given."));
    for (const QString& path : options.paths) {
        if (path.isEmpty())
            return Refuse(QStringLiteral("An empty PATH was given."));
    }
    return {};
}

} // namespace

Result<Request> ParseArguments(const QStringList& arguments, int defaultJobs)
{
    const OptionTable option;
    QCommandLineParser parser;
    option.SetUp(parser);
    if (!parser.parse(arguments))
        return Refuse(parser.errorText());
    Request request;
    if (parser.isSet(option.help) || parser.isSet(option.version)) {
        request.kind = parser.isSet(option.help) ? Request::Kind::Help : Request::Kind::Version;
        return request;
    }
    const Given given{option, parser, defaultJobs};
    if (parser.isSet(option.undo))
        return ReadUndo(given);

    // In this order, so that the fault named is the first of a command line that has several.
    BatchOptions& options = request.options;
    options.json = parser.isSet(option.json);
    options.followLinks = parser.isSet(option.followLinks);
    using Step = Result<> (*)(const Given&, BatchOptions&);
    for (const Step step :
         {ReadChange, ReadScope, ReadBudget, ReadWrites, ReadEngine, ReadLists, ReadRevisions, ReadPaths}) {
        if (const Result<> read = step(given, options); !read)
            return read.Error();
    }
    return request;
}

std::optional<QString> BatchOptions::Answer(operations::AnswerSource source) const
{
    qsizetype index = 0;
    for (const auto& prompt : operation->prompts) {
        if (prompt.source == source)
            return answers.value(index);
        ++index;
    }
    return std::nullopt;
}

} // namespace cli
