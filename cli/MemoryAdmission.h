#pragma once

// Lets documents run only while the memory they are estimated to need fits in the
// budget beside the ones already running. Documents are let in in the order they
// ask, so a large one that must wait for room (or to run alone) is not overtaken.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace cli {

class MemoryAdmission {
public:
    explicit MemoryAdmission(std::uint64_t budget) : m_budget(budget) {}

    // Waits until need fits; a need larger than the budget is let in when nothing
    // else runs. False, without entering, when stop is raised meanwhile. beforeWaiting
    // (when given) is called once, unlocked, if it has to wait.
    bool Enter(std::uint64_t need, const std::atomic<bool>* stop, const std::function<void()>& beforeWaiting = {});
    void Leave(std::uint64_t need);

    std::uint64_t Budget() const { return m_budget; }
    // How many documents are waiting to enter now.
    int Waiting();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_budget;
    std::uint64_t m_inUse = 0;
    int m_running = 0;
    std::uint64_t m_nextTicket = 0;
    std::uint64_t m_serving = 0;
};

// RAII for one document's stay.
class Admitted {
public:
    Admitted(MemoryAdmission& admission, std::uint64_t need) : m_admission(admission), m_need(need) {}
    ~Admitted() { m_admission.Leave(m_need); }
    Admitted(const Admitted&) = delete;
    Admitted& operator=(const Admitted&) = delete;

private:
    MemoryAdmission& m_admission;
    std::uint64_t m_need;
};

} // namespace cli
