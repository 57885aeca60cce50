// quillmend-batch: the thirteen operations without a window.

#include "cli/CommandLineRun.h"
#include "cli/Interruption.h"
#include "cli/Journal.h"
#include "cli/Undo.h"
#include "cli/Options.h"
#include "cli/ResultPrinter.h"
#include "cli/RulesFile.h"
#include "cli/ScaleOut.h"
#include "core/TimeZone.h"
#include "core/Version.h"
#include "provider/BuiltinProvider.h"

#include <QDir>
#include "files/FileName.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

// A run opens document after document of much the same size. By default glibc maps each
// block over a few hundred KB of its own and gives it back when freed, and the next document
// has every page faulted in again (twice the faults, on large documents). Blocks under 4 MB
// come from the heap, where up to 8 MB of freed memory is kept for the next; larger blocks
// (the text of a huge part) still go straight back, so a huge document's peak is unchanged.
void KeepFreedMemoryForTheNextDocument()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
#endif
}

// --undo ends within a few seconds of a signal whatever it waits on (a disk that does
// not answer, an output nobody reads): it is given that long to finish the document in
// hand whole, then the process ends. What it leaves is a temporary file, which the next
// run or undo in that folder removes.
void EndSoonAfter(int signal)
{
    std::thread([signal] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        static const char note[] = "quillmend-batch: ended without finishing the document in hand\n";
        (void)!::write(STDERR_FILENO, note, sizeof note - 1);
        ::_exit(128 + signal);
    }).detach();
}

} // namespace

int main(int argc, char* argv[])
{
    core::NameTheTimeZone();
    KeepFreedMemoryForTheNextDocument();
    // Before any other thread starts, so that every thread leaves the signals to it.
    static cli::Interruption interruption;
    static std::mutex printerMutex;
    static cli::ResultPrinter* printer = nullptr;
    static std::atomic<bool> undoing{false};
    interruption.Install([](int signal) {
        if (undoing.load())
            EndSoonAfter(signal);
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
    if (!options.undo.isEmpty()) {
        undoing = true;
        cli::ResultPrinter results(stdout, stderr, options.json, isatty(STDERR_FILENO) == 1);
        results.OnBrokenOutput([] { interruption.Raise(SIGPIPE); });
        {
            std::lock_guard lock(printerMutex);
            printer = &results;
        }
        results.Start(0);
        int notReached = 0;
        int passedOver = 0; // lines that could not be read: what they recorded is not put back
        try {
            notReached = cli::UndoJournal(
                options.undo, [&](const cli::DocumentOutcome& outcome) { results.Print(outcome); },
                [&](const QString& note) {
                    ++passedOver;
                    results.Note(QStringLiteral("quillmend-batch: ") + note);
                },
                &interruption.Raised());
        } catch (const cli::JournalRefused& refused) {
            {
                std::lock_guard lock(printerMutex);
                printer = nullptr;
            }
            WriteText(stderr, QStringLiteral("quillmend-batch: %1\n").arg(QString::fromUtf8(refused.what())));
            return kExitUsage;
        }
        const int signal = interruption.Signal();
        const cli::RunSummary summary = results.Finish(false, signal ? cli::SignalName(signal) : nullptr, notReached);
        {
            std::lock_guard lock(printerMutex);
            printer = nullptr;
        }
        if (signal)
            return kExitSignalBase + signal;
        return summary.failed > 0 || passedOver > 0 ? 1 : 0;
    }
    for (const QString& list : options.pathLists) {
        QString error;
        const auto listed = cli::ReadPathList(list, options.nulSeparated, stdin, error);
        if (!listed) {
            WriteText(stderr, QStringLiteral("quillmend-batch: %1\n").arg(error));
            return kExitUsage;
        }
        options.paths += *listed;
    }

    if (!options.rulesFile.isEmpty()) {
        QString error;
        auto file = cli::ReadRulesFile(options.rulesFile, error);
        if (!file) {
            WriteText(stderr, QStringLiteral("quillmend-batch: %1\n").arg(error));
            return kExitUsage;
        }
        options.rules = std::move(file->rules);
        options.ruleLines = std::move(file->lines);
    }
    if (options.RulesRun()) {
        // Texts the engine refuses would fail every document: they are a usage error, found before any is opened.
        provider::BuiltinProvider word;
        const operations::ReplaceSettings settings{options.regex, 0};
        if (const auto fault = operations::CheckRules(word, options.rules, settings)) {
            QString where = QStringLiteral("the texts cannot be checked");
            if (fault->rule < options.ruleLines.size())
                where = QStringLiteral("%1 line %2")
                            .arg(QDir::toNativeSeparators(options.rulesFile))
                            .arg(options.ruleLines[fault->rule]);
            else if (fault->rule < options.rules.size())
                where = options.regex ? QStringLiteral("--find (a regular expression) or --text")
                                      : QStringLiteral("--find or --text");
            WriteText(stderr, QStringLiteral("quillmend-batch: %1: %2\n").arg(where, fault->description));
            return kExitUsage;
        }
    }

    // Refused before any document is opened when it was written for another change.
    std::unique_ptr<cli::Journal> journal;
    if (!options.journal.isEmpty()) {
        try {
            journal = cli::Journal::Open(cli::PlaceOfJournal(options), cli::DescribeChange(options), options.backupDir,
                                         &interruption.Raised());
        } catch (const cli::JournalRefused& refused) {
            WriteText(stderr, QStringLiteral("quillmend-batch: %1\n").arg(QString::fromUtf8(refused.what())));
            return kExitUsage;
        }
    }

    cli::ResultPrinter results(stdout, stderr, options.json, isatty(STDERR_FILENO) == 1);
    results.OnBrokenOutput([] { interruption.Raise(SIGPIPE); });
    {
        std::lock_guard lock(printerMutex);
        printer = &results;
    }
    results.ReportRules(options.RulesRun(), options.ruleLines);
    cli::TargetList targets = cli::CollectTargets(options.paths, options.extension, options.backupDir,
                                                  options.followLinks, journal ? journal->OwnFiles() : cli::FileSet{});
    cli::KeepShard(targets, options.shard, options.shardCount);
    if (journal) {
        for (const auto& [later, first] : targets.sameAs)
            journal->RecordSame(later, first);
    }
    results.Start(static_cast<int>(targets.documents.size() + targets.walkFailures.size()));
    for (const auto& failure : targets.walkFailures)
        results.Print(failure);
    const int notStarted = cli::RunTargets(
        targets.documents, options, [&](const cli::DocumentOutcome& outcome) { results.Print(outcome); },
        &interruption.Raised(), journal.get());
    const int signal = interruption.Signal();
    const cli::RunSummary summary
        = results.Finish(options.dryRun, signal ? cli::SignalName(signal) : nullptr, notStarted);
    {
        std::lock_guard lock(printerMutex);
        printer = nullptr;
    }
    if (signal)
        return kExitSignalBase + signal;
    return summary.failed > 0 ? 1 : 0;
}
