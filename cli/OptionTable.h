#pragma once

// Every option quillmend-batch takes, as QCommandLineParser reads it: its names and
// whether it takes a value. What each means is said in Usage.cpp; how its value is
// read and checked, in Options.cpp.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

namespace cli {

struct OptionTable {
    QCommandLineOption help{QStringList{QStringLiteral("h"), QStringLiteral("help")}};
    QCommandLineOption version{QStringLiteral("version")};

    // The change.
    QCommandLineOption operation{QStringLiteral("operation"), {}, QStringLiteral("NAME")};
    QCommandLineOption find{QStringLiteral("find"), {}, QStringLiteral("Y")};
    QCommandLineOption text{QStringLiteral("text"), {}, QStringLiteral("X")};
    QCommandLineOption rules{QStringLiteral("rules"), {}, QStringLiteral("FILE")};
    QCommandLineOption regex{QStringLiteral("regex")};
    QCommandLineOption show{QStringLiteral("show")};
    QCommandLineOption showMax{QStringLiteral("show-max"), {}, QStringLiteral("N")};
    QCommandLineOption stories{QStringLiteral("stories"), {}, QStringLiteral("LIST")};
    QCommandLineOption trackChanges{QStringLiteral("track-changes"), {}, QStringLiteral("MODE")};
    QCommandLineOption author{QStringLiteral("author"), {}, QStringLiteral("NAME")};

    // The documents.
    QCommandLineOption ext{QStringLiteral("ext"), {}, QStringLiteral("EXT")};
    QCommandLineOption filesFrom{QStringLiteral("files-from"), {}, QStringLiteral("FILE")};
    QCommandLineOption null{QStringList{QStringLiteral("0"), QStringLiteral("null")}};
    QCommandLineOption shard{QStringLiteral("shard"), {}, QStringLiteral("K/N")};
    QCommandLineOption followLinks{QStringLiteral("follow-links")};

    // How the run goes and what it keeps.
    QCommandLineOption jobs{QStringLiteral("jobs"), {}, QStringLiteral("N")};
    QCommandLineOption maxMemory{QStringLiteral("max-memory"), {}, QStringLiteral("SIZE")};
    QCommandLineOption engine{QStringLiteral("engine"), {}, QStringLiteral("NAME")};
    QCommandLineOption timeLimit{QStringLiteral("time-limit"), {}, QStringLiteral("SECONDS")};
    QCommandLineOption dryRun{QStringLiteral("dry-run")};
    QCommandLineOption backupDir{QStringLiteral("backup-dir"), {}, QStringLiteral("DIR")};
    QCommandLineOption journal{QStringLiteral("journal"), {}, QStringLiteral("PATH")};
    QCommandLineOption undo{QStringLiteral("undo"), {}, QStringLiteral("JOURNAL")};
    QCommandLineOption json{QStringLiteral("json")};

    // A parser that knows every option above; a word of one dash is a long option (-jobs).
    void SetUp(QCommandLineParser& parser) const
    {
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOptions({help,      version,      operation, find,   text,      rules,   regex, show,        showMax,
                           stories,   trackChanges, author,    ext,    filesFrom, null,    shard, followLinks, jobs,
                           maxMemory, engine,       timeLimit, dryRun, backupDir, journal, undo,  json});
    }
};

} // namespace cli
