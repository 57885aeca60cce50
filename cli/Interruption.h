#pragma once

// SIGTERM, SIGINT and SIGHUP end a run in order instead of killing it: they are
// taken by a thread of their own, which raises a flag that the run and the engine
// look at (no document is started after it, a save in progress is finished or
// abandoned whole). SIGPIPE is ignored and the front raises the flag itself when
// its output has no reader any more. SIGXFSZ is ignored, so that a write over the
// file-size limit fails with "file too large" for its document alone.

#include <atomic>
#include <functional>
#include <mutex>

namespace cli {

class Interruption {
public:
    // Call before any other thread is started: they inherit the blocked signals.
    // Without it, only Raise raises the flag.
    void Install();

    // As if the signal had come (the first time only).
    void Raise(int signal);

    const std::atomic<bool>& Raised() const { return m_raised; }
    int Signal() const { return m_signal.load(); } // 0 when none came

    // While it lives, told of the first signal (on the thread that raised it), so that
    // whoever prints the run can say what the run does now. One at a time; it goes
    // only once a telling in progress has ended.
    class Listener {
    public:
        Listener(Interruption& interruption, std::function<void(int signal)> tell);
        ~Listener();
        Listener(const Listener&) = delete;
        Listener& operator=(const Listener&) = delete;

    private:
        Interruption& m_interruption;
    };

private:
    std::mutex m_mutex; // m_listener, and the first Raise
    std::function<void(int signal)> m_listener;
    std::atomic<bool> m_raised{false};
    std::atomic<int> m_signal{0};
};

// "SIGTERM" and the like.
const char* SignalName(int signal);

} // namespace cli
