#pragma once

// The committer: the replaces of files/SafeFile.h finished on a thread of its own.

#include "files/SafeFile.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace files {

// Finishes replaces on a thread of its own, so that whoever wrote a temporary file
// goes on with the next document while the disk catches up: each file handed over
// is synced, checked and renamed over its target, and its folder synced once for
// all the files of a round renamed into it. Only then is the save told as done.
// Whatever the writer held locked (the file that was read) stays locked until then.
class Committer {
public:
    // The text a failure is told with; empty text: the save went through, and then
    // kind and code mean nothing.
    using Describe = std::function<std::string(const Error&)>;
    using Done = std::function<void(const std::string& failure, Error::Kind kind, int code)>;

    explicit Committer(const std::atomic<bool>* stop = nullptr);
    // Waits for every save handed over.
    ~Committer();
    Committer(const Committer&) = delete;
    Committer& operator=(const Committer&) = delete;

    // Hands temporary over to take target's place as TemporaryFile::Replace does;
    // held is kept (locked) until then.
    void Submit(std::unique_ptr<TemporaryFile> temporary, const std::filesystem::path& target,
                std::optional<Expected> expected, OwnedFile held, Describe describe);
    // Calls done once the save last handed over for target is finished (at once,
    // on this thread, when it already is; else on the committer's). False when no
    // save for target is waiting to be claimed.
    bool WhenDone(const std::filesystem::path& target, Done done);
    // Waits until every save handed over is finished.
    void Drain();

private:
    struct Job;
    struct Claim {
        bool finished = false;
        std::string failure;
        Error::Kind kind = Error::Kind::System;
        int code = 0;
        Done done;
    };
    void Loop();
    static std::string Described(const Job& job, const Error& error);
    void Finish(const std::string& key, std::string failure, Error::Kind kind, int code);

    const std::atomic<bool>* m_stop;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::unique_ptr<Job>> m_queue;
    std::map<std::string, Claim> m_claims;
    std::size_t m_busy = 0;
    bool m_ending = false;
    std::thread m_thread;
};

} // namespace files
