#pragma once

// One headless office process of our own and the pool that hands them out.
// Each office has a temporary user profile (never the user's), talks through a
// named pipe, has a watchdog that ends it when a document outlives its time, and
// a guard process that ends it and removes what it leaves if this process dies.

#include "libreoffice/LibreOffice.h"
#include "libreoffice/office/Uno.h"

#include <com/sun/star/uno/XComponentContext.hpp>
#include <rtl/ref.hxx>

#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace libreoffice {

class BridgeWatch;

class Office {
public:
    // Starts the office and connects to it (or only connects, to Options::sharedOffice,
    // starting its own where that one is gone);
    // throws word::Error saying why not.
    Office(const Options& options, int serial);
    ~Office();
    Office(const Office&) = delete;
    Office& operator=(const Office&) = delete;

    Reference<css::uno::XComponentContext> Context() const { return m_context; }

    // The watchdog: a document that is still open timeLimit after Arm ends the office.
    void Arm(const std::string& documentName);
    void Disarm();

    bool TimedOut() const;
    // False once the office has ended (crashed, killed or timed out): its connection was
    // closed, or its launcher or the office process itself is gone. Ends what is left of it.
    bool Alive();
    pid_t ProcessGroup() const { return m_pid; }
    std::chrono::milliseconds TimeLimit() const { return m_timeLimit; }
    // The sockets the office listens on (its pipe and its single-instance pipe), once connected.
    const std::vector<std::filesystem::path>& Sockets() const { return m_sockets; }
    // How another process reaches this office (Options::sharedOffice).
    const std::string& Connection() const { return m_connection; }

private:
    void Guard();
    void Tell(const std::string& line);
    void Start(const std::filesystem::path& soffice);
    void Connect();
    void ConnectShared();
    void DisconnectShared();
    void FindOffice();
    void Kill();
    void End();
    void Watch();

    std::chrono::milliseconds m_timeLimit;
    std::filesystem::path m_profile;
    std::string m_pipeName;
    std::string m_connection; // "pipe,name=..."
    bool m_shared = false; // another's office: only connected to, never watched or ended
    pid_t m_pid = -1; // the launcher, which leads the office's process group
    int m_officeFd = -1; // a pidfd on the office process it started: readable once that has ended
    bool m_ended = false;
    std::vector<std::filesystem::path> m_sockets;
    pid_t m_guard = -1;
    int m_guardFd = -1; // our end of the guard's channel; closing it (or dying) sets the guard off
    Reference<css::uno::XComponentContext> m_local;
    Reference<css::uno::XInterface> m_bridge;
    rtl::Reference<BridgeWatch> m_watch;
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
    const Options& Settings() const { return m_options; }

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
