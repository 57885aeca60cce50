#pragma once

// The committer: the replaces of files/SafeFile.h finished on a thread of its own.

#include "files/PendingSave.h"
#include "files/SafeFile.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace files {

// Finishes replaces on a thread of its own, so that whoever wrote a temporary file
// goes on with the next document while the disk catches up: each file handed over
// is synced, checked and renamed over its target, and its folder synced once for
// all the files of a round renamed into it. Only then is the save told as done. A
// round begins some milliseconds after the one before began at the earliest (at
// once when someone waits for the saves, or the run stops), so that what a round
// syncs once (the folders, a witness's record) is shared by the saves handed over
// meanwhile, not paid again for each.
// Whatever the writer held locked (the file that was read) stays locked until then.
class Committer {
public:
    // The sentence a failure is told with.
    using Describe = std::function<std::string(const Error&)>;

    explicit Committer(const std::atomic<bool>* stop = nullptr);
    // Waits for every save handed over.
    ~Committer();
    Committer(const Committer&) = delete;
    Committer& operator=(const Committer&) = delete;

    // Hands temporary over to take target's place as TemporaryFile::Replace does;
    // held is kept (locked) until then. Answers the save, which tells how it ended
    // (on the committer's thread); the document it names is the file expected names.
    PendingSave Submit(std::unique_ptr<TemporaryFile> temporary, const std::filesystem::path& target,
                       std::optional<Expected> expected, OwnedFile held, Describe describe);
    // Waits until every save handed over is finished.
    void Drain();

private:
    struct Job;
    void Loop();
    static std::string Described(const Job& job, const Error& error);

    const std::atomic<bool>* m_stop;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::unique_ptr<Job>> m_queue;
    std::size_t m_busy = 0;
    int m_draining = 0; // waiting in Drain: no round waits
    bool m_ending = false;
    std::thread m_thread;
};

} // namespace files
