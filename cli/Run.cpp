#include "cli/Run.h"

#include "cli/BeforeRun.h"
#include "cli/CommandLineRun.h"
#include "cli/Interruption.h"
#include "cli/Options.h"
#include "cli/ResultPrinter.h"
#include "cli/ScaleOut.h"
#include "cli/Undo.h"
#include "cli/Usage.h"
#include "core/Version.h"
#include "files/FileName.h"

#include <QThread>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <exception>
#include <thread>

namespace cli {

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSignalBase = 128;

// Where a run writes, and what it reads a list from.
struct Streams {
    std::FILE* out;
    std::FILE* err;
    std::FILE* in;
};

void WriteText(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

int Refused(const Streams& streams, const UsageError& error, const QString& after = {})
{
    WriteText(streams.err, QStringLiteral("quillmend-batch: %1\n").arg(error.message) + after);
    return kExitUsage;
}

bool IsTerminal(std::FILE* stream)
{
    const int fd = ::fileno(stream);
    return fd >= 0 && ::isatty(fd) == 1;
}

QString SignalNote(int signal)
{
    return QStringLiteral("quillmend-batch: %1: finishing the documents being saved, starting no others")
        .arg(QString::fromLatin1(SignalName(signal)));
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

int RunUndo(const BatchOptions& options, const Streams& streams, Interruption& interruption)
{
    ResultPrinter results(streams.out, streams.err, options.json, IsTerminal(streams.err));
    results.OnBrokenOutput([&interruption] { interruption.Raise(SIGPIPE); });
    const Interruption::Listener listener(interruption, [&results](int signal) {
        EndSoonAfter(signal);
        results.Note(SignalNote(signal));
    });
    results.Start(0);
    int notReached = 0;
    int passedOver = 0; // lines that could not be read: what they recorded is not put back
    try {
        notReached = UndoJournal(
            options.undo, [&](const DocumentOutcome& outcome) { results.Print(outcome); },
            [&](const QString& note) {
                ++passedOver;
                results.Note(QStringLiteral("quillmend-batch: ") + note);
            },
            &interruption.Raised());
    } catch (const JournalRefused& refused) {
        return Refused(streams, UsageError{QString::fromUtf8(refused.what())});
    }
    const int signal = interruption.Signal();
    const RunSummary summary = results.Finish(false, signal ? SignalName(signal) : nullptr, notReached);
    if (signal)
        return kExitSignalBase + signal;
    return summary.failed > 0 || passedOver > 0 ? kExitFailed : 0;
}

int RunChange(BatchOptions options, const Streams& streams, Interruption& interruption)
{
    // Each a usage error found before any document is opened.
    if (const Result<> taken = TakePathLists(options, streams.in); !taken)
        return Refused(streams, taken.Error());
    if (const Result<> taken = TakeRulesFile(options); !taken)
        return Refused(streams, taken.Error());
    if (const Result<> checked = CheckRules(options); !checked)
        return Refused(streams, checked.Error());
    Result<std::unique_ptr<Journal>> opened = OpenJournal(options, &interruption.Raised());
    if (!opened)
        return Refused(streams, opened.Error());
    const std::unique_ptr<Journal> journal = std::move(*opened);

    ResultPrinter results(streams.out, streams.err, options.json, IsTerminal(streams.err));
    results.OnBrokenOutput([&interruption] { interruption.Raise(SIGPIPE); });
    const Interruption::Listener listener(interruption, [&results](int signal) { results.Note(SignalNote(signal)); });
    results.ReportRules(options.RulesRun(), options.ruleLines);
    TargetList targets = CollectTargets(options.paths, options.extension, options.backupDir, options.followLinks,
                                        journal ? journal->OwnFiles() : FileSet{});
    KeepShard(targets, options.shard, options.shardCount);
    if (journal) {
        for (const auto& [later, first] : targets.sameAs)
            journal->RecordSame(later, first);
    }
    results.Start(static_cast<int>(targets.documents.size() + targets.walkFailures.size()));
    for (const auto& failure : targets.walkFailures)
        results.Print(failure);
    const int notStarted = RunTargets(
        targets.documents, options, [&](const DocumentOutcome& outcome) { results.Print(outcome); },
        &interruption.Raised(), journal.get());
    const int signal = interruption.Signal();
    const RunSummary summary = results.Finish(options.dryRun, signal ? SignalName(signal) : nullptr, notStarted);
    if (signal)
        return kExitSignalBase + signal;
    return summary.failed > 0 ? kExitFailed : 0;
}

int Dispatch(const QStringList& arguments, const Streams& streams, Interruption& interruption)
{
    const Result<Request> parsed = ParseArguments(arguments, QThread::idealThreadCount());
    if (!parsed)
        return Refused(streams, parsed.Error(), ShortUsageText());
    switch (parsed->kind) {
    case Request::Kind::Help: WriteText(streams.out, UsageText()); return 0;
    case Request::Kind::Version: WriteText(streams.out, core::VersionText(QStringLiteral("quillmend-batch"))); return 0;
    case Request::Kind::Run: break;
    }
    if (!parsed->options.undo.isEmpty())
        return RunUndo(parsed->options, streams, interruption);
    return RunChange(parsed->options, streams, interruption);
}

} // namespace

int Run(const QStringList& arguments, std::FILE* out, std::FILE* err, std::FILE* in, Interruption* interruption)
{
    Interruption unreached; // a run no signal reaches
    const Streams streams{out, err, in};
    // What goes wrong outside a document's work (which fails that document alone) ends
    // the run with a sentence, not an exception out of the program.
    try {
        return Dispatch(arguments, streams, interruption ? *interruption : unreached);
    } catch (const std::exception& error) {
        WriteText(err, QStringLiteral("quillmend-batch: %1\n").arg(QString::fromUtf8(error.what())));
        return kExitFailed;
    }
}

QStringList ArgumentsOf(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromStdU16String(files::TextOfName(argv[i]));
    return arguments;
}

} // namespace cli
