#include "cli/Options.h"

#include <QCommandLineParser>

#include <vector>

namespace cli {

namespace {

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

} // namespace

QString ShortUsageText()
{
    return QStringLiteral(
        "Usage: quillmend-batch --operation NAME [--find Y] [--text X] [--stories body,header,footer]\n"
        "                       [--ext EXT] [--jobs N] [--dry-run] [--backup-dir DIR] [--json]\n"
        "                       [--track-changes auto|on|off] [--author NAME] PATH...\n"
        "Run quillmend-batch --help for the operations and options.\n");
}

QString UsageText()
{
    return QStringLiteral(
               "Usage: quillmend-batch --operation NAME [--find Y] [--text X] [--stories body,header,footer]\n"
               "                       [--ext EXT] [--jobs N] [--dry-run] [--backup-dir DIR] [--json]\n"
               "                       [--track-changes auto|on|off] [--author NAME] PATH...\n"
               "\n"
               "Applies one text change to every document given. A folder is walked with all folders\n"
               "below it, taking the files whose extension matches --ext (default \"doc\", * for all).\n"
               "\n"
               "  --operation NAME   one of: %1\n"
               "  --find Y           the text to find (add-before, add-after, remove-text, replace)\n"
               "  --text X           the text to add or to put in (add-line-start, add-line-end,\n"
               "                     add-before, add-after, replace)\n"
               "  --stories LIST     which parts to change, comma-separated: body, header, footer (default all)\n"
               "  --ext EXT          extension of the files taken from folders (default doc)\n"
               "  --jobs N           documents changed at the same time (default: number of cores)\n"
               "  --dry-run          count what would change, write nothing\n"
               "  --backup-dir DIR   copy each original into DIR before it is changed\n"
               "  --json             one JSON object per line instead of text\n"
               "  --track-changes M  record the changes as revisions (tracked changes), M one of: auto,\n"
               "                     where the document itself tracks changes (default); on, in every\n"
               "                     document; off, in none. The document's setting stays as it was\n"
               "  --author NAME      the name revisions are signed with (default: the user's full name)\n"
               "\n"
               "Exit status: 0 when no document failed, 1 when any failed, 2 for a usage error.\n")
        .arg(OperationNames());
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
    const QCommandLineOption dryRun(QStringLiteral("dry-run"));
    const QCommandLineOption backupDir(QStringLiteral("backup-dir"), {}, QStringLiteral("DIR"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption trackChanges(QStringLiteral("track-changes"), {}, QStringLiteral("MODE"));
    const QCommandLineOption author(QStringLiteral("author"), {}, QStringLiteral("NAME"));
    parser.addOptions({help, operation, find, text, stories, ext, jobs, dryRun, backupDir, json, trackChanges, author});

    if (!parser.parse(arguments))
        return Fail(parser.errorText());
    if (parser.isSet(help)) {
        ParseOutcome outcome;
        outcome.helpRequested = true;
        return outcome;
    }

    BatchOptions options;
    if (!parser.isSet(operation))
        return Fail(QStringLiteral("--operation is required."));
    options.operation = operations::FindByCliName(parser.value(operation));
    if (!options.operation)
        return Fail(QStringLiteral("Unknown operation \"%1\"; use one of: %2.")
                        .arg(parser.value(operation), OperationNames().simplified()));

    const QString name = QString::fromLatin1(options.operation->cliName);
    bool usesFind = false;
    bool usesText = false;
    for (const auto& prompt : options.operation->prompts) {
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

    options.dryRun = parser.isSet(dryRun);
    options.json = parser.isSet(json);
    if (parser.isSet(backupDir)) {
        options.backupDir = parser.value(backupDir);
        if (options.backupDir.isEmpty())
            return Fail(QStringLiteral("--backup-dir needs a folder."));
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
    if (options.paths.isEmpty())
        return Fail(QStringLiteral("No PATH given."));
    for (const QString& path : options.paths) {
        if (path.isEmpty())
            return Fail(QStringLiteral("An empty PATH was given."));
    }

    ParseOutcome outcome;
    outcome.options = options;
    return outcome;
}

} // namespace cli
