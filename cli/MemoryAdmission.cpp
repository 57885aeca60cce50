#include "cli/MemoryAdmission.h"

#include <chrono>

namespace cli {

bool MemoryAdmission::Enter(std::uint64_t need, const std::atomic<bool>* stop,
                            const std::function<void()>& beforeWaiting)
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t ticket = m_nextTicket++;
    bool waited = false;
    for (;;) {
        // After a stop nobody enters, so the tickets left unserved hold nobody up.
        if (stop && stop->load())
            return false;
        if (m_serving == ticket && (m_running == 0 || m_inUse + need <= m_budget))
            break;
        if (!waited && beforeWaiting) {
            waited = true;
            lock.unlock();
            beforeWaiting();
            lock.lock();
            continue;
        }
        // Woken by a leave or another's entry; the timeout notices a stop.
        m_changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    ++m_serving;
    ++m_running;
    m_inUse += need;
    m_changed.notify_all();
    return true;
}

int MemoryAdmission::Waiting()
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_nextTicket - m_serving);
}

void MemoryAdmission::Leave(std::uint64_t need)
{
    {
        std::lock_guard lock(m_mutex);
        --m_running;
        m_inUse -= need;
    }
    m_changed.notify_all();
}

} // namespace cli
