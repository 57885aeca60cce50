#include "cli/Options.h"

#include <QCommandLineParser>

#include <unistd.h>

#include <cmath>
#include <span>
#include <vector>

namespace cli {

namespace {

constexpr int kMaxShards = 1000000;
constexpr int kMaxShown = 1000000;

QString OperationNames()
{
    QStringList names;
    for (const auto& entry : operations::Catalogue()) {
        if (entry.cliName)
            names << QString::fromLatin1(entry.cliName);
    }
    QString text;
    qsizetype lineLength = 0;
    for (const QString& name : names) {
        if (!text.isEmpty()) {
            text += QLatin1Char(',');
            if (lineLength + name.size() + 2 > 70) {
                text += QStringLiteral("\n                     ");
                lineLength = 0;
            } else {
                text += QLatin1Char(' ');
            }
        }
        text += name;
        lineLength += name.size() + 2;
    }
    return text;
}

ParseOutcome Fail(const QString& message)
{
    ParseOutcome outcome;
    outcome.error = message;
    return outcome;
}

QString UsageLines()
{
    // One program name per line, so that man pages made from this keep each form whole.
    return QStringLiteral("Usage: quillmend-batch --operation NAME [OPTION...] PATH...\n"
                          "  or:  quillmend-batch --operation NAME [OPTION...] --files-from FILE [PATH...]\n"
                          "  or:  quillmend-batch --operation replace --rules FILE [OPTION...] PATH...\n"
                          "  or:  quillmend-batch --undo JOURNAL [--json]\n");
}

} // namespace

QString ShortUsageText()
{
    return UsageLines() + QStringLiteral("Run quillmend-batch --help for the operations and options.\n");
}

QString UsageText()
{
    return UsageLines()
           + QStringLiteral(
                 "\n"
                 "Applies one text change to every document given: Word documents (.docx, .docm, .dotx,\n"
                 ".dotm) by Quillmend's own engine; Word 97-2003 (.doc, .dot), RTF (.rtf) and\n"
                 "OpenDocument text (.odt, .ott) through LibreOffice. A folder is walked with all folders\n"
                 "below it, taking the files whose extension matches --ext (default \"doc\", * for all).\n"
                 "\n"
                 "  --operation NAME   one of: %1\n"
                 "  --find Y           the text to find (add-before, add-after, remove-text, replace)\n"
                 "  --text X           the text to add or to put in (add-line-start, add-line-end,\n"
                 "                     add-before, add-after, replace)\n"
                 "  --rules FILE       with replace, instead of --find and --text: the replacements listed\n"
                 "                     in FILE, one a line, the text to find and its replacement\n"
                 "                     separated by a tab; applied in order, each document opened and\n"
                 "                     saved once\n"
                 "  --regex            with replace: the texts to find are regular expressions (Perl\n"
                 "                     syntax); a replacement may use $1 to $9 and $&\n"
                 "  --show             with replace: list every match with the text around it and what\n"
                 "                     it becomes (with --dry-run: what would change)\n"
                 "  --show-max N       list at most N matches a document (default 20)\n"
                 "  --stories LIST     the parts to change (default all), a comma-separated list of:\n"
                 "                     body, header, footer\n"
                 "  --ext EXT          extension of the files taken from folders (default doc, which also\n"
                 "                     takes .docx); several separated by ;, such as doc;dot;rtf;odt;ott\n"
                 "                     for every format Quillmend changes\n"
                 "  --jobs N           documents changed at the same time (default: number of cores)\n"
                 "  --max-memory SIZE  memory the documents being changed may take together, such as 800M or\n"
                 "                     4G (default: a quarter of this machine's, %2); a document estimated to\n"
                 "                     need more fails before it is read, others wait until there is room\n"
                 "  --dry-run          count what would change, write nothing\n"
                 "  --backup-dir DIR   copy each original into DIR before it is changed\n"
                 "  --journal PATH     record every document read and written in PATH, and keep the\n"
                 "                     originals beside it (or point at --backup-dir's copies); run the\n"
                 "                     same command again with the same journal and each document is\n"
                 "                     changed at most once; with --shard, PATH is a folder holding one\n"
                 "                     journal per shard\n"
                 "  --undo JOURNAL     put back the originals of the run JOURNAL recorded (a file, or a\n"
                 "                     folder of shard journals), where the documents are still what it\n"
                 "                     wrote; a document changed since is reported and left alone\n"
                 "  --follow-links     a folder walk also enters links to folders\n"
                 "  --json             one JSON object per line instead of text\n"
                 "  --track-changes MODE\n"
                 "                     record the changes as revisions (tracked changes), MODE one of:\n"
                 "                     auto, on, off (auto, the default: where the document itself tracks\n"
                 "                     changes; on: in every document; off: in none); the document's own\n"
                 "                     Track Changes setting stays as it was\n"
                 "  --author NAME      the name revisions are signed with (default: the user's full name)\n"
                 "  --engine NAME      what changes a document: auto (default) sends .doc and .dot to\n"
                 "                     LibreOffice and the rest (.docx, .odt, .rtf) to the built-in engines;\n"
                 "                     builtin sends every document to the built-in engines, libreoffice\n"
                 "                     every document to LibreOffice\n"
                 "  --time-limit S     seconds LibreOffice may spend on one document before it is stopped and\n"
                 "                     the document fails (default 300)\n"
                 "  --files-from FILE  also take the paths listed in FILE, one per line; - reads them\n"
                 "                     from standard input\n"
                 "  -0, --null         the --files-from lists end each path with a NUL character instead\n"
                 "  --shard K/N        take only shard K of N: the documents whose path hashes to K, so\n"
                 "                     that N runs over the same paths share the documents out exactly\n"
                 "  --version          print the version and exit\n"
                 "  -h, --help         print this help and exit\n"
                 "\n"
                 "Exit status: 0 when no document failed, 1 when any failed, 2 for a usage error;\n"
                 "128 + the signal's number when SIGTERM, SIGINT or SIGHUP ended the run early (the\n"
                 "documents being saved were finished or left as they were, no others were started).\n")
                 .arg(OperationNames(), QStringLiteral("%1 MB").arg(DefaultMaxMemory() >> 20));
}

ParseOutcome ParseArguments(const QStringList& arguments, int defaultJobs)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    const QCommandLineOption operation(QStringLiteral("operation"), {}, QStringLiteral("NAME"));
    const QCommandLineOption find(QStringLiteral("find"), {}, QStringLiteral("Y"));
    const QCommandLineOption text(QStringLiteral("text"), {}, QStringLiteral("X"));
    const QCommandLineOption stories(QStringLiteral("stories"), {}, QStringLiteral("LIST"));
    const QCommandLineOption ext(QStringLiteral("ext"), {}, QStringLiteral("EXT"));
    const QCommandLineOption jobs(QStringLiteral("jobs"), {}, QStringLiteral("N"));
    const QCommandLineOption maxMemory(QStringLiteral("max-memory"), {}, QStringLiteral("SIZE"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"));
    const QCommandLineOption backupDir(QStringLiteral("backup-dir"), {}, QStringLiteral("DIR"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption filesFrom(QStringLiteral("files-from"), {}, QStringLiteral("FILE"));
    const QCommandLineOption null(QStringList{QStringLiteral("0"), QStringLiteral("null")});
    const QCommandLineOption shard(QStringLiteral("shard"), {}, QStringLiteral("K/N"));
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption engine(QStringLiteral("engine"), {}, QStringLiteral("NAME"));
    const QCommandLineOption timeLimit(QStringLiteral("time-limit"), {}, QStringLiteral("SECONDS"));
    const QCommandLineOption rules(QStringLiteral("rules"), {}, QStringLiteral("FILE"));
    const QCommandLineOption regex(QStringLiteral("regex"));
    const QCommandLineOption show(QStringLiteral("show"));
    const QCommandLineOption showMax(QStringLiteral("show-max"), {}, QStringLiteral("N"));
    const QCommandLineOption trackChanges(QStringLiteral("track-changes"), {}, QStringLiteral("MODE"));
    const QCommandLineOption author(QStringLiteral("author"), {}, QStringLiteral("NAME"));
    const QCommandLineOption journal(QStringLiteral("journal"), {}, QStringLiteral("PATH"));
    const QCommandLineOption undo(QStringLiteral("undo"), {}, QStringLiteral("JOURNAL"));
    const QCommandLineOption followLinks(QStringLiteral("follow-links"));
    parser.addOptions({help,      operation, find,      text,         stories, ext,     jobs,   maxMemory,  dryRun,
                       backupDir, json,      filesFrom, null,         shard,   version, engine, timeLimit,  rules,
                       regex,     show,      showMax,   trackChanges, author,  journal, undo,   followLinks});

    if (!parser.parse(arguments))
        return Fail(parser.errorText());
    if (parser.isSet(help) || parser.isSet(version)) {
        ParseOutcome outcome;
        outcome.helpRequested = parser.isSet(help);
        outcome.versionRequested = !outcome.helpRequested;
        return outcome;
    }

    BatchOptions options;
    if (parser.isSet(undo)) {
        // Everything about the run is in the journal; only how to report is asked.
        for (const QString& name : parser.optionNames()) {
            if (name != QLatin1String("undo") && name != QLatin1String("json"))
                return Fail(QStringLiteral("--undo takes no --%1: what to put back is in the journal.").arg(name));
        }
        if (!parser.positionalArguments().isEmpty())
            return Fail(QStringLiteral("--undo takes no PATH: the documents are the journal's."));
        options.undo = parser.value(undo);
        if (options.undo.isEmpty())
            return Fail(QStringLiteral("--undo needs a journal."));
        options.json = parser.isSet(json);
        ParseOutcome outcome;
        outcome.options = options;
        return outcome;
    }
    if (!parser.isSet(operation))
        return Fail(QStringLiteral("--operation is required."));
    options.operation = operations::FindByCliName(parser.value(operation));
    if (!options.operation)
        return Fail(QStringLiteral("Unknown operation \"%1\"; use one of: %2.")
                        .arg(parser.value(operation), OperationNames().simplified()));

    const QString name = QString::fromLatin1(options.operation->cliName);
    const bool replaces = name == QLatin1String("replace");
    for (const QCommandLineOption* option : {&rules, &regex, &show}) {
        if (parser.isSet(*option) && !replaces)
            return Fail(QStringLiteral("--%1 applies to --operation replace.").arg(option->names().constFirst()));
    }
    if (parser.isSet(rules)) {
        if (parser.isSet(find) || parser.isSet(text))
            return Fail(QStringLiteral("--rules takes the place of --find and --text; give one or the other."));
        options.rulesFile = parser.value(rules);
        if (options.rulesFile.isEmpty())
            return Fail(QStringLiteral("--rules needs a file."));
    }
    options.regex = parser.isSet(regex);
    options.show = parser.isSet(show);
    if (parser.isSet(showMax)) {
        if (!options.show)
            return Fail(QStringLiteral("--show-max applies to --show, which is not given."));
        bool ok = false;
        options.showMax = parser.value(showMax).toInt(&ok);
        if (!ok || options.showMax < 0 || options.showMax > kMaxShown)
            return Fail(QStringLiteral("--show-max needs a whole number from 0 to %1.").arg(kMaxShown));
    }

    bool usesFind = false;
    bool usesText = false;
    for (const auto& prompt :
         options.rulesFile.isEmpty() ? options.operation->prompts : std::span<const operations::Prompt>()) {
        const bool isFind = prompt.source == operations::AnswerSource::Find;
        const QCommandLineOption& option = isFind ? find : text;
        if (!parser.isSet(option))
            return Fail(QStringLiteral("%1 needs --%2.").arg(name, option.names().constFirst()));
        options.answers << parser.value(option);
        (isFind ? usesFind : usesText) = true;
    }
    // A text the operation never asks for is almost always a mistaken operation name.
    if (parser.isSet(find) && !usesFind)
        return Fail(QStringLiteral("%1 takes no --find.").arg(name));
    if (parser.isSet(text) && !usesText)
        return Fail(QStringLiteral("%1 takes no --text.").arg(name));
    if (options.RulesRun() && options.rulesFile.isEmpty())
        options.rules.push_back({options.answers.value(0), options.answers.value(1)});

    if (parser.isSet(stories)) {
        options.body = options.header = options.footer = false;
        const QStringList parts = parser.value(stories).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& raw : parts) {
            const QString part = raw.trimmed();
            if (part == QLatin1String("body"))
                options.body = true;
            else if (part == QLatin1String("header"))
                options.header = true;
            else if (part == QLatin1String("footer"))
                options.footer = true;
            else
                return Fail(QStringLiteral("Unknown story \"%1\" in --stories; use body, header, footer.").arg(part));
        }
    }

    if (parser.isSet(ext)) {
        options.extension = parser.value(ext);
        if (options.extension.isEmpty())
            return Fail(QStringLiteral("--ext needs an extension (* for all files)."));
    }

    options.jobs = defaultJobs > 0 ? defaultJobs : 1;
    if (parser.isSet(jobs)) {
        bool ok = false;
        options.jobs = parser.value(jobs).toInt(&ok);
        if (!ok || options.jobs < 1 || options.jobs > 1024)
            return Fail(QStringLiteral("--jobs needs a whole number from 1 to 1024."));
    }

    options.maxMemory = DefaultMaxMemory();
    if (parser.isSet(maxMemory)) {
        const std::optional<std::uint64_t> size = ParseSize(parser.value(maxMemory));
        if (!size || *size == 0)
            return Fail(QStringLiteral("--max-memory needs a size such as 800M or 4G."));
        options.maxMemory = *size;
    }

    options.dryRun = parser.isSet(dryRun);
    options.json = parser.isSet(json);
    options.followLinks = parser.isSet(followLinks);
    if (parser.isSet(journal)) {
        options.journal = parser.value(journal);
        if (options.journal.isEmpty())
            return Fail(QStringLiteral("--journal needs a file (with --shard, a folder)."));
        if (options.dryRun)
            return Fail(QStringLiteral("--journal records what a run writes; a --dry-run writes nothing."));
    }
    if (parser.isSet(backupDir)) {
        options.backupDir = parser.value(backupDir);
        if (options.backupDir.isEmpty())
            return Fail(QStringLiteral("--backup-dir needs a folder."));
    }

    if (parser.isSet(engine)) {
        const QString engineName = parser.value(engine);
        if (engineName == QLatin1String("auto"))
            options.engine = provider::Engine::Auto;
        else if (engineName == QLatin1String("builtin"))
            options.engine = provider::Engine::Builtin;
        else if (engineName == QLatin1String("libreoffice"))
            options.engine = provider::Engine::LibreOffice;
        else
            return Fail(QStringLiteral("Unknown engine \"%1\"; use auto, builtin or libreoffice.").arg(engineName));
        if (options.engine == provider::Engine::LibreOffice && !provider::LibreOfficeBuiltIn())
            return Fail(
                QStringLiteral("--engine libreoffice: this build of quillmend-batch has no LibreOffice back end."));
    }
    if (parser.isSet(timeLimit)) {
        bool ok = false;
        options.timeLimitSeconds = parser.value(timeLimit).toInt(&ok);
        if (!ok || options.timeLimitSeconds < 1 || options.timeLimitSeconds > 86400)
            return Fail(QStringLiteral("--time-limit needs a whole number of seconds from 1 to 86400."));
    }

    options.pathLists = parser.values(filesFrom);
    if (options.pathLists.contains(QString()))
        return Fail(QStringLiteral("--files-from needs a file (- for standard input)."));
    if (options.pathLists.count(QStringLiteral("-")) > 1)
        return Fail(QStringLiteral("--files-from can read standard input only once."));
    options.nulSeparated = parser.isSet(null);
    if (options.nulSeparated && options.pathLists.isEmpty())
        return Fail(QStringLiteral("-0 applies to --files-from, which is not given."));
    if (parser.isSet(shard)) {
        const QStringList parts = parser.value(shard).split(QLatin1Char('/'));
        bool indexOk = false;
        bool countOk = false;
        if (parts.size() == 2) {
            options.shard = parts[0].toInt(&indexOk);
            options.shardCount = parts[1].toInt(&countOk);
        }
        if (!indexOk || !countOk || options.shardCount < 1 || options.shardCount > kMaxShards || options.shard < 1
            || options.shard > options.shardCount)
            return Fail(QStringLiteral("--shard needs K/N with N from 1 to %1 and K from 1 to N, such as 2/8.")
                            .arg(kMaxShards));
    }

    if (parser.isSet(trackChanges)) {
        const QString mode = parser.value(trackChanges);
        if (mode == QLatin1String("auto"))
            options.trackChanges = operations::TrackChanges::AsDocumentSays;
        else if (mode == QLatin1String("on"))
            options.trackChanges = operations::TrackChanges::Always;
        else if (mode == QLatin1String("off"))
            options.trackChanges = operations::TrackChanges::Never;
        else
            return Fail(QStringLiteral("Unknown --track-changes \"%1\"; use auto, on or off.").arg(mode));
    }
    if (parser.isSet(author)) {
        options.author = parser.value(author).trimmed();
        if (options.author.isEmpty())
            return Fail(QStringLiteral("--author needs a name."));
    }

    options.paths = parser.positionalArguments();
    if (options.paths.isEmpty() && options.pathLists.isEmpty())
        return Fail(QStringLiteral("No PATH given."));
    for (const QString& path : options.paths) {
        if (path.isEmpty())
            return Fail(QStringLiteral("An empty PATH was given."));
    }

    ParseOutcome outcome;
    outcome.options = options;
    return outcome;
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

std::uint64_t DefaultMaxMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 1ull << 30;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 4;
}

std::optional<std::uint64_t> ParseSize(const QString& text)
{
    QString number = text.trimmed().toUpper();
    if (number.endsWith(QLatin1String("IB")))
        number.chop(2);
    else if (number.endsWith(QLatin1Char('B')))
        number.chop(1);
    double unit = 1;
    if (!number.isEmpty()) {
        const qsizetype power = QStringLiteral("KMGT").indexOf(number.back());
        if (power >= 0) {
            unit = std::pow(1024.0, static_cast<double>(power + 1));
            number.chop(1);
        }
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value * unit >= 1.8e19)
        return std::nullopt;
    return static_cast<std::uint64_t>(value * unit);
}

} // namespace cli
