/*
 * Turns the first ending signal into a flag and one call to the current listener. Install blocks
 * the signals so that they queue for a waiting thread's sigwait instead of taking their default
 * action. Raise keeps only the first signal, and it tells the listener under the same mutex that
 * Listener's destructor takes, so a listener cannot be removed while it is being told.
 */
#include "cli/Interruption.h"

#include <csignal>
#include <pthread.h>
#include <thread>

namespace cli {

namespace {

const int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

} // namespace

void Interruption::Install()
{
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kEndingSignals)
        sigaddset(&set, signal);
    // The mask holds for this thread and for the threads it starts from here on, including the
    // waiting thread, which sigwait requires.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // The thread lives as long as the process; it only waits.
    std::thread([this, set] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) == 0)
                Raise(signal);
        }
    }).detach();
}

void Interruption::Raise(int signal)
{
    std::lock_guard lock(m_mutex);
    // Checked under the lock, so two signals raised at once notify only once.
    if (m_raised.load())
        return;
    m_signal = signal;
    m_raised = true;
    if (m_listener)
        m_listener(signal);
}

Interruption::Listener::Listener(Interruption& interruption, std::function<void(int signal)> tell)
    : m_interruption(interruption)
{
    std::lock_guard lock(m_interruption.m_mutex);
    m_interruption.m_listener = std::move(tell);
}

Interruption::Listener::~Listener()
{
    std::lock_guard lock(m_interruption.m_mutex);
    m_interruption.m_listener = nullptr;
}

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    default: return "a signal";
    }
}

} // namespace cli
