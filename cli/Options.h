#pragma once

// The command line of quillmend-batch, parsed into what a run needs.

#include "operations/Catalogue.h"
#include "operations/OperationContext.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace cli {

struct BatchOptions {
    const operations::CatalogueEntry* operation = nullptr;
    QStringList answers;   // the prompts' answers, in the order the routine asks
    bool body = true;
    bool header = true;
    bool footer = true;
    QString extension = QStringLiteral("doc");
    int jobs = 1;
    bool dryRun = false;
    QString backupDir;     // empty: no backups
    bool json = false;
    operations::TrackChanges trackChanges = operations::TrackChanges::AsDocumentSays;
    QString author;        // empty: the system account's name
    QStringList paths;
};

struct ParseOutcome {
    std::optional<BatchOptions> options; // set when the run can start
    bool helpRequested = false;
    QString error;                        // a usage error when neither of the above
};

ParseOutcome ParseArguments(const QStringList& arguments, int defaultJobs);

QString UsageText();
QString ShortUsageText();

} // namespace cli
