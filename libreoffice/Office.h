#pragma once

// One headless office process of our own and the pool that hands them out.
// Each office has a temporary user profile (never the user's), talks through a
// named pipe, and has a watchdog that ends it when a document outlives its time.

#include "libreoffice/LibreOffice.h"
#include "libreoffice/Uno.h"

#include <com/sun/star/uno/XComponentContext.hpp>

#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace libreoffice {

class Office {
public:
    // Starts the office and connects to it; throws word::Error saying why not.
    Office(const Options& options, int serial);
    ~Office();
    Office(const Office&) = delete;
    Office& operator=(const Office&) = delete;

    Reference<css::uno::XComponentContext> Context() const { return m_context; }

    // The watchdog: a document that is still open timeLimit after Arm ends the office.
    void Arm(const std::string& documentName);
    void Disarm();

    bool TimedOut() const;
    // False once the process has ended (crashed, killed or timed out).
    bool Alive();
    pid_t ProcessGroup() const { return m_pid; }
    std::chrono::milliseconds TimeLimit() const { return m_timeLimit; }

private:
    void Start(const std::filesystem::path& soffice);
    void Connect();
    void Kill();
    void Watch();

    std::chrono::milliseconds m_timeLimit;
    std::filesystem::path m_profile;
    std::string m_pipeName;
    pid_t m_pid = -1;
    bool m_reaped = false;
    Reference<css::uno::XComponentContext> m_local;
    Reference<css::uno::XInterface> m_bridge;
    Reference<css::uno::XComponentContext> m_context;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_armed = false;
    bool m_timedOut = false;
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_deadline;
    std::thread m_watchdog;
};

class Pool {
public:
    explicit Pool(const Options& options) : m_options(options) {}
    ~Pool();

    // An office for one document: an idle live one, or a new one.
    std::unique_ptr<Office> Acquire();
    // Back from a document; an office that ended or timed out is dropped.
    void Release(std::unique_ptr<Office> office);

    int Started() const;
    std::vector<pid_t> ProcessGroups() const;

private:
    Options m_options;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<Office>> m_idle;
    std::vector<Office*> m_busy;
    int m_started = 0;
};

// The file URL of a path, as UNO wants it.
rtl::OUString FileUrl(const std::filesystem::path& path);

} // namespace libreoffice
