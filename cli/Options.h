#pragma once

// The command line of quillmend-batch, parsed into what a run needs.

#include "cli/Result.h"
#include "operations/AddRemove.h"
#include "operations/Catalogue.h"
#include "operations/OperationContext.h"
#include "provider/RoutingProvider.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace cli {

struct BatchOptions {
    const operations::CatalogueEntry* operation = nullptr;
    QStringList answers; // the prompts' answers, in the order the routine asks
    bool body = true;
    bool header = true;
    bool footer = true;
    QString extension = QStringLiteral("doc");
    int jobs = 1;
    bool dryRun = false;
    QString backupDir; // empty: no backups
    std::uint64_t maxMemory = 0; // what the documents running together may take
    bool json = false;
    operations::TrackChanges trackChanges = operations::TrackChanges::AsDocumentSays;
    QString author; // empty: the system account's name
    provider::Engine engine = provider::Engine::Auto;
    int timeLimitSeconds = 300; // per document in LibreOffice
    QStringList paths;
    QStringList pathLists; // --files-from: files naming more paths, "-" for standard input
    bool nulSeparated = false; // -0: the lists separate paths with NUL, not new lines
    int shard = 1; // --shard K/N: K, from 1 to N
    int shardCount = 1; //   and N; 1/1 takes every document
    QString rulesFile; // --rules: the replacements are read from this file
    std::vector<operations::ReplaceRule> rules; // what a rules run applies: the file's, or --find/--text
    std::vector<int> ruleLines; // the file's line of each rule
    bool regex = false;
    bool show = false;
    int showMax = 20;
    QString journal; // --journal: a file, or with --shard a folder holding a file per shard
    bool followLinks = false; // --follow-links: a folder walk enters links to folders
    QString undo; // --undo: the journal (or folder of journals) to take back; no operation then

    // replace with --rules, --regex or --show goes through the rules run, which reports more.
    bool RulesRun() const { return !rulesFile.isEmpty() || regex || show; }
    // The answer given for the operation's prompt of that source (--find or --text);
    // none when the operation asks no such prompt.
    std::optional<QString> Answer(operations::AnswerSource source) const;
};

// What the command line asks for: a run (--undo's too, options.undo then set), the
// help or the version.
struct Request {
    enum class Kind { Run, Help, Version };
    Kind kind = Kind::Run;
    BatchOptions options; // a run's
};

// The arguments (the program's name first), checked: a usage error names the first
// fault found, before any file is read.
Result<Request> ParseArguments(const QStringList& arguments, int defaultJobs);

} // namespace cli
