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
    // onSignal runs on the signal thread at the first signal.
    void Install(std::function<void(int signal)> onSignal);

    // As if the signal had come (the first time only).
    void Raise(int signal);

    const std::atomic<bool>& Raised() const { return m_raised; }
    int Signal() const { return m_signal.load(); } // 0 when none came

private:
    std::mutex m_mutex;
    std::function<void(int signal)> m_onSignal;
    std::atomic<bool> m_raised{false};
    std::atomic<int> m_signal{0};
};

// "SIGTERM" and the like.
const char* SignalName(int signal);

} // namespace cli
