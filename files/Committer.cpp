#include "files/Committer.h"

#include <chrono>
#include <exception>
#include <map>
#include <utility>
#include <vector>

namespace files {

namespace fs = std::filesystem;

namespace {

// The least time from a round's beginning to the next one's: a few syncs' time, far
// less than most documents take to be changed.
constexpr auto kRoundSpacing = std::chrono::milliseconds(20);

} // namespace

struct Committer::Job {
    std::unique_ptr<TemporaryFile> temporary;
    fs::path target;
    PendingSave save;
    std::optional<Expected> expected;
    OwnedFile held;
    Describe describe;
    SaveEnding ending;
};

Committer::Committer(const std::atomic<bool>* stop) : m_stop(stop), m_thread([this] { Loop(); }) {}

Committer::~Committer()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

PendingSave Committer::Submit(std::unique_ptr<TemporaryFile> temporary, const fs::path& target,
                              std::optional<Expected> expected, OwnedFile held, Describe describe)
{
    auto job = std::make_unique<Job>();
    job->temporary = std::move(temporary);
    job->target = target;
    job->save = PendingSave::Started(expected ? IdentityOf(expected->stamp) : FileIdentity{});
    job->expected = std::move(expected);
    job->held = std::move(held);
    job->describe = std::move(describe);
    PendingSave save = job->save;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(job));
        ++m_busy;
    }
    m_wake.notify_all();
    return save;
}

void Committer::Drain()
{
    std::unique_lock lock(m_mutex);
    ++m_draining;
    m_wake.notify_all();
    m_idle.wait(lock, [&] { return m_busy == 0; });
    --m_draining;
}

std::string Committer::Described(const Job& job, const Error& error)
{
    try {
        if (job.describe)
            return job.describe(error);
    } catch (...) {
    }
    return error.what();
}

void Committer::Loop()
{
    std::chrono::steady_clock::time_point began; // the last round's beginning
    for (;;) {
        std::deque<std::unique_ptr<Job>> round;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_ending || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            m_wake.wait_until(lock, began + kRoundSpacing,
                              [&] { return m_ending || m_draining > 0 || (m_stop && m_stop->load()); });
            began = std::chrono::steady_clock::now();
            round.swap(m_queue);
        }
        // Every file synced and witnessed first, each witness settled once, then the
        // renames, then each folder once: a folder's sync carries all its renames.
        auto attempt = [&](Job& job, const auto& step) {
            if (!job.temporary)
                return;
            try {
                step();
            } catch (const Error& error) {
                job.ending = {Described(job, error), error.kind(), error.code()};
                job.temporary.reset();
            } catch (const std::exception& error) {
                job.ending = {Described(job, Error(Error::Kind::System, error.what()))};
                job.temporary.reset();
            } catch (...) {
                job.ending = {Described(job, Error(Error::Kind::System, "an unknown failure"))};
                job.temporary.reset();
            }
        };
        for (const auto& job : round)
            if (job->temporary)
                job->temporary->StartWriteback();
        std::map<ReplaceWitness*, std::vector<Job*>> witnessed;
        for (const auto& job : round) {
            attempt(*job, [&] {
                job->temporary->Sync(job->target);
                if (ReplaceWitness* witness = job->temporary->Witnessed()) {
                    witness->Witness(job->target, job->save.Document(), job->temporary->Fd(),
                                     job->expected ? &*job->expected : nullptr);
                    witnessed[witness].push_back(job.get());
                }
            });
        }
        for (const auto& [witness, jobs] : witnessed) {
            try {
                witness->Settle();
            } catch (const std::exception& error) {
                for (Job* job : jobs)
                    attempt(*job, [&] { throw Error(Error::Kind::System, error.what()); });
            }
        }
        std::map<std::pair<dev_t, ino_t>, TemporaryFile*> folders;
        for (const auto& job : round) {
            attempt(*job, [&] {
                const OwnedFile written
                    = job->temporary->Rename(job->target, job->expected ? &*job->expected : nullptr, m_stop);
                folders.emplace(job->temporary->FolderIdentity(), job->temporary.get());
            });
        }
        for (const auto& [identity, temporary] : folders)
            temporary->SyncFolder();
        for (auto& job : round) {
            PendingSave save = std::move(job->save);
            SaveEnding ending = std::move(job->ending);
            job.reset(); // the locks go before the save is told as done
            // On the committer's thread nothing may escape: the other saves still have to finish.
            try {
                save.Finish(std::move(ending));
            } catch (...) {
            }
            std::lock_guard lock(m_mutex);
            --m_busy;
        }
        m_idle.notify_all();
    }
}

} // namespace files
