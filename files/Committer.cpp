#include "files/Committer.h"

#include <exception>
#include <utility>
#include <vector>

namespace files {

namespace fs = std::filesystem;

struct Committer::Job {
    std::unique_ptr<TemporaryFile> temporary;
    fs::path target;
    std::string key;
    std::optional<Expected> expected;
    OwnedFile held;
    Describe describe;
    std::string failure;
    Error::Kind kind = Error::Kind::System;
    int code = 0;
};

namespace {

std::string KeyOf(const fs::path& target)
{
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(target, ec);
    return (ec ? target : canonical).string();
}

} // namespace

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

void Committer::Submit(std::unique_ptr<TemporaryFile> temporary, const fs::path& target,
                       std::optional<Expected> expected, OwnedFile held, Describe describe)
{
    auto job = std::make_unique<Job>();
    job->temporary = std::move(temporary);
    job->target = target;
    job->key = KeyOf(target);
    job->expected = std::move(expected);
    job->held = std::move(held);
    job->describe = std::move(describe);
    {
        std::lock_guard lock(m_mutex);
        m_claims[job->key] = Claim{};
        m_queue.push_back(std::move(job));
        ++m_busy;
    }
    m_wake.notify_all();
}

bool Committer::WhenDone(const fs::path& target, Done done)
{
    std::unique_lock lock(m_mutex);
    const auto it = m_claims.find(KeyOf(target));
    if (it == m_claims.end())
        return false;
    if (!it->second.finished) {
        it->second.done = std::move(done);
        return true;
    }
    const Claim claim = std::move(it->second);
    m_claims.erase(it);
    lock.unlock();
    done(claim.failure, claim.kind, claim.code);
    return true;
}

void Committer::Drain()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [&] { return m_busy == 0; });
}

void Committer::Finish(const std::string& key, std::string failure, Error::Kind kind, int code)
{
    std::unique_lock lock(m_mutex);
    const auto it = m_claims.find(key);
    if (it == m_claims.end())
        return;
    if (!it->second.done) {
        it->second.finished = true;
        it->second.failure = std::move(failure);
        it->second.kind = kind;
        it->second.code = code;
        return;
    }
    Done done = std::move(it->second.done);
    m_claims.erase(it);
    lock.unlock();
    // On the committer's thread nothing may escape: the other saves still have to finish.
    try {
        done(failure, kind, code);
    } catch (...) {
    }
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
    for (;;) {
        std::deque<std::unique_ptr<Job>> round;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_ending || !m_queue.empty(); });
            if (m_queue.empty())
                return;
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
                job.failure = Described(job, error);
                job.kind = error.kind();
                job.code = error.code();
                job.temporary.reset();
            } catch (const std::exception& error) {
                job.failure = Described(job, Error(Error::Kind::System, error.what()));
                job.temporary.reset();
            } catch (...) {
                job.failure = Described(job, Error(Error::Kind::System, "an unknown failure"));
                job.temporary.reset();
            }
        };
        std::map<ReplaceWitness*, std::vector<Job*>> witnessed;
        for (const auto& job : round) {
            attempt(*job, [&] {
                job->temporary->Sync(job->target);
                if (ReplaceWitness* witness = job->temporary->Witnessed()) {
                    witness->Witness(job->target, job->temporary->Fd(), job->expected ? &*job->expected : nullptr);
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
            const std::string key = job->key;
            std::string failure = std::move(job->failure);
            const Error::Kind kind = job->kind;
            const int code = job->code;
            job.reset(); // the locks go before the save is told as done
            Finish(key, std::move(failure), kind, code);
            std::lock_guard lock(m_mutex);
            --m_busy;
        }
        m_idle.notify_all();
    }
}

} // namespace files
