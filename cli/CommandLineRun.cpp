#include "cli/CommandLineRun.h"

#include "cli/ChangeDocument.h"
#include "cli/Journal.h"
#include "cli/MemoryAdmission.h"
#include "cli/PathText.h"
#include "automation/SaveTarget.h"
#include "operations/Catalogue.h"
#include "core/ErrorReport.h"
#include "files/Backups.h"
#include "files/Committer.h"
#include "files/SafeFile.h"
#include "provider/MemoryEstimate.h"
#include "provider/RoutingProvider.h"

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

namespace cli {

namespace fs = std::filesystem;

namespace {

// What the run does to each document, as the memory estimate prices it: the
// operation's catalogue entry says what it edits, the rules file what they replace.
word::ChangeCost PricedChange(const BatchOptions& options)
{
    word::ChangeCost change;
    if (options.RulesRun()) {
        for (const auto& rule : options.rules)
            change.replacements.emplace_back(rule.find.toStdU16String(), rule.replacement.toStdU16String());
        change.regex = options.regex;
    } else {
        change
            = operations::CostOf(*options.operation, options.Answer(operations::AnswerSource::Find).value_or(QString()),
                                 options.Answer(operations::AnswerSource::Text).value_or(QString()));
    }
    switch (options.trackChanges) {
    case operations::TrackChanges::Always: change.recorded = true; break;
    case operations::TrackChanges::Never: change.recorded = false; break;
    case operations::TrackChanges::AsDocumentSays: change.recorded.reset(); break;
    }
    return change;
}

QString Size(std::uint64_t bytes)
{
    return QString::fromStdString(provider::MemorySize(bytes));
}

// Each worker's allocator keeps what its document freed, and the next document
// may run on another worker: without this, documents run one after another add up.
// What small documents leave is reused by the next one; handing it back would
// only make the next one fault its pages in again.
constexpr std::uint64_t kHandBackAbove = 32ull << 20;

void HandBackMemory()
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator is not glibc's; trimming glibc's arenas under it breaks thread exit.
#else
    ::malloc_trim(0);
#endif
}

// The folders whose stale temporary files a run has removed, each once.
class Sweeper {
public:
    void Beside(const QString& document)
    {
        const fs::path folder = ToPath(document).parent_path();
        {
            std::lock_guard lock(m_mutex);
            if (!m_swept.insert(folder).second)
                return;
        }
        files::RemoveStaleTemporaries(folder);
    }

private:
    std::mutex m_mutex;
    std::set<fs::path> m_swept;
};

// Outcomes told in the order the documents were done, though a save finishes later
// on the committer: one job reports in the order it was given.
class InOrder {
public:
    struct Slot {
        bool ready = false;
        DocumentOutcome outcome;
    };
    explicit InOrder(const std::function<void(const DocumentOutcome&)>& report) : m_report(report) {}

    std::shared_ptr<Slot> Reserve()
    {
        std::lock_guard lock(m_mutex);
        return m_slots.emplace_back(std::make_shared<Slot>());
    }
    void Fill(const std::shared_ptr<Slot>& slot, DocumentOutcome outcome)
    {
        std::lock_guard lock(m_mutex);
        slot->outcome = std::move(outcome);
        slot->ready = true;
        while (!m_slots.empty() && m_slots.front()->ready) {
            m_report(m_slots.front()->outcome);
            m_slots.pop_front();
        }
    }

private:
    const std::function<void(const DocumentOutcome&)>& m_report;
    std::mutex m_mutex;
    std::deque<std::shared_ptr<Slot>> m_slots;
};

} // namespace

int RunTargets(const std::vector<DocumentTarget>& targets, const BatchOptions& options,
               const std::function<void(const DocumentOutcome&)>& report, const std::atomic<bool>* stop,
               Journal* journal)
{
    std::unique_ptr<files::BackupFolder> backups;
    if (!options.backupDir.isEmpty())
        backups = std::make_unique<files::BackupFolder>(Absolute(ToPath(options.backupDir)));
    MemoryAdmission admission(options.maxMemory);
    Sweeper sweeper;
    std::atomic<int> notStarted{0};
    // Saves are synced and renamed on the committer's thread while the workers go on;
    // a document is reported once its save is finished, and the run returns (so the
    // summary is printed) only after every save handed over finished or was abandoned.
    InOrder inOrder(report);
    std::optional<files::Committer> committer;
    if (!options.dryRun) {
        try {
            committer.emplace(stop);
        } catch (const std::system_error&) {
            // No thread for it: each save is finished where it is made.
        }
    }

    // One provider for the run: its LibreOffice offices (one per worker at most) live as long as the run.
    provider::RoutingOptions routing{
        options.engine, {}, std::chrono::milliseconds(std::chrono::seconds(options.timeLimitSeconds))};
    routing.limits = {stop, committer ? &*committer : nullptr, journal};
    provider::RoutingProvider word(routing);
    // Each document is estimated once, here; the back ends are given no budget of their own.
    const word::ChangeCost change = PricedChange(options);
    const RunContext context{word, backups.get(), stop};

    auto runOne = [&](const DocumentTarget& target, Journal::Begun& begun) -> std::optional<DocumentOutcome> {
        // Refused before anything is read when it cannot fit at all; else it waits for room.
        // What the estimate reads is kept for the opening, unless the document has to wait.
        provider::ReadAhead readAhead;
        const std::uint64_t need = provider::EstimatedMemory(ToPath(target.absolutePath), change);
        if (need > admission.Budget())
            return Failure(target, word::ErrorKind::Memory,
                           QStringLiteral("needs about %1 of memory to be changed, more than the %2 allowed "
                                          "(--max-memory); it was left alone")
                               .arg(Size(need), Size(admission.Budget())));
        if (!admission.Enter(need, stop, [&] { readAhead.Clear(); }))
            return std::nullopt;
        const Admitted stay(admission, need);
        if (journal) {
            begun = journal->Begin(target);
            switch (begun.decision) {
            case Journal::Decision::Change: break;
            case Journal::Decision::DoneEarlier: return Outcome(target, DocumentOutcome::Status::DoneEarlier);
            case Journal::Decision::ChangedSince:
                return Failure(target, word::ErrorKind::ChangedByOther,
                               QStringLiteral("another program changed it since the journal's run wrote or read it; "
                                              "it is left as it is"));
            case Journal::Decision::SameAs:
                return Outcome(target, DocumentOutcome::Status::Skipped,
                               QStringLiteral("same document as ") + begun.sameAs);
            }
        }
        DocumentOutcome outcome = ChangeDocument(target, options, context);
        if (need >= kHandBackAbove)
            HandBackMemory();
        return outcome;
    };
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t index = next++; index < targets.size(); index = next++) {
            const DocumentTarget* target = &targets[index];
            std::optional<DocumentOutcome> outcome;
            auto begun = std::make_shared<Journal::Begun>();
            if (!stop || !stop->load()) {
                try {
                    outcome = runOne(*target, *begun);
                } catch (...) {
                    outcome = Failure(*target, word::Error::KindOfCurrent(), core::CurrentFailureDescription());
                }
            }
            if (!outcome) {
                ++notStarted;
                continue;
            }
            if (!options.dryRun)
                sweeper.Beside(target->absolutePath);
            const auto slot = inOrder.Reserve();
            // The journal learns how it ended before it is reported.
            auto finish = [&inOrder, journal, slot, begun](DocumentOutcome&& ended) {
                if (journal)
                    journal->End(*begun, ended);
                inOrder.Fill(slot, std::move(ended));
            };
            if (outcome->status != DocumentOutcome::Status::Changed) {
                finish(std::move(*outcome));
                continue;
            }
            // Reported once its save is finished, which the save itself tells.
            files::PendingSave save = std::move(outcome->save);
            auto pending = std::make_shared<DocumentOutcome>(std::move(*outcome));
            save.Then([finish, pending](const files::SaveEnding& ending) {
                if (!ending.Saved())
                    *pending = Failure(DocumentTarget{pending->path, {}, {}},
                                       word::SaveFailureKind(files::Error(ending.kind, {}, ending.code)),
                                       QString::fromStdString(ending.failure));
                finish(std::move(*pending));
            });
        }
    };

    const size_t workers = std::min(targets.size(), static_cast<size_t>(options.jobs));
    if (workers <= 1) {
        work();
        if (committer)
            committer->Drain();
        return notStarted;
    }
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (size_t i = 0; i < workers; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer workers than asked; those that started take all the work
        }
    }
    if (threads.empty())
        work();
    for (auto& thread : threads)
        thread.join();
    if (committer)
        committer->Drain();
    return notStarted;
}

} // namespace cli
