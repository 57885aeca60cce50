// quillmend-batch: the thirteen operations without a window.

#include "cli/CommandLineRun.h"
#include "cli/Interruption.h"
#include "cli/Options.h"
#include "cli/ResultPrinter.h"
#include "cli/ScaleOut.h"
#include "core/Version.h"
#include "files/FileName.h"

#include <QCoreApplication>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitSignalBase = 128;

void WriteText(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

// The arguments as text that keeps every byte of a path that is not UTF-8.
QStringList Arguments(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromStdU16String(files::TextOfName(argv[i]));
    return arguments;
}

} // namespace

int main(int argc, char* argv[])
{
    // Before any other thread starts, so that every thread leaves the signals to it.
    static cli::Interruption interruption;
    static std::mutex printerMutex;
    static cli::ResultPrinter* printer = nullptr;
    interruption.Install([](int signal) {
        std::lock_guard lock(printerMutex);
        if (printer)
            printer->Note(QStringLiteral("quillmend-batch: %1: finishing the documents being saved, starting no others")
                              .arg(QString::fromLatin1(cli::SignalName(signal))));
    });

    const QStringList arguments = Arguments(argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillmend-batch"));

    const cli::ParseOutcome parsed = cli::ParseArguments(arguments, QThread::idealThreadCount());
    if (parsed.helpRequested) {
        WriteText(stdout, cli::UsageText());
        return 0;
    }
    if (parsed.versionRequested) {
        WriteText(stdout, core::VersionText(QStringLiteral("quillmend-batch")));
        return 0;
    }
    if (!parsed.options) {
        WriteText(stderr, QStringLiteral("quillmend-batch: %1\n").arg(parsed.error) + cli::ShortUsageText());
        return kExitUsage;
    }
    cli::BatchOptions options = *parsed.options;
    for (const QString& list : options.pathLists) {
        QString error;
        const auto listed = cli::ReadPathList(list, options.nulSeparated, stdin, error);
        if (!listed) {
            WriteText(stderr, QStringLiteral("quillmend-batch: %1\n").arg(error));
            return kExitUsage;
        }
        options.paths += *listed;
    }

    cli::ResultPrinter results(stdout, stderr, options.json, isatty(STDERR_FILENO) == 1);
    results.OnBrokenOutput([] { interruption.Raise(SIGPIPE); });
    {
        std::lock_guard lock(printerMutex);
        printer = &results;
    }
    cli::TargetList targets = cli::CollectTargets(options.paths, options.extension, options.backupDir);
    cli::KeepShard(targets.documents, options.shard, options.shardCount);
    results.Start(static_cast<int>(targets.documents.size() + targets.walkFailures.size()));
    for (const auto& failure : targets.walkFailures)
        results.Print(failure);
    const int notStarted = cli::RunTargets(
        targets.documents, options, [&](const cli::DocumentOutcome& outcome) { results.Print(outcome); },
        &interruption.Raised());
    const int signal = interruption.Signal();
    const cli::RunSummary summary =
        results.Finish(options.dryRun, signal ? cli::SignalName(signal) : nullptr, notStarted);
    {
        std::lock_guard lock(printerMutex);
        printer = nullptr;
    }
    if (signal)
        return kExitSignalBase + signal;
    return summary.failed > 0 ? 1 : 0;
}
