#include "libreoffice/Office.h"

#include "libreoffice/Component.h"

#include "automation/SaveTarget.h"

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XEventListener.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <osl/file.hxx>
#include <rtl/bootstrap.hxx>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string_view>

extern char** environ;

namespace libreoffice {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How long a new office may take to answer on its pipe.
constexpr auto kStartLimit = 90s;

// Lock files would stand beside the user's documents; recovery and autosave
// would write into a profile that is thrown away; macros never run.
const char* const kProfileSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="UseLocking" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="UseDocumentSystemFileLocking" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="UseDocumentOOoLockFile" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Recovery/AutoSave"><prop oor:name="Enabled" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Recovery/RecoveryInfo"><prop oor:name="Enabled" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Save/Document"><prop oor:name="WarnAlienFormat" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Linguistic/SpellChecking"><prop oor:name="IsSpellAuto" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Setup/Product"><prop oor:name="ooSetupLastVersion" oor:op="fuse"><value>99.9</value></prop></item>
</oor:items>
)";

std::string Hex(unsigned long long value)
{
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

// UNO's own runtime in this process, bootstrapped once from the office's files.
Reference<css::uno::XComponentContext> LocalContext(const fs::path& programDir)
{
    static std::mutex mutex;
    static Reference<css::uno::XComponentContext> context;
    std::lock_guard lock(mutex);
    if (!context.is()) {
        const fs::path rc = programDir / "fundamentalrc";
        if (!fs::exists(rc))
            throw OfficeUnavailable("LibreOffice is not installed completely: \"" + rc.string() + "\" is missing.");
        rtl::Bootstrap::set("URE_BOOTSTRAP", rtl::OUString::fromUtf8(("vnd.sun.star.pathname:" + rc.string()).c_str()));
        try {
            context = cppu::defaultBootstrap_InitialComponentContext();
            AddComponentTypes(context);
        } catch (const css::uno::Exception& e) {
            throw OfficeUnavailable("LibreOffice's runtime could not be started: " + ToUtf8(e.Message),
                                    word::ErrorKind::Office);
        }
    }
    return context;
}

// What a file under /proc holds; empty when it cannot be read. A process's files
// fail to read (ESRCH) once it has ended, which a stream would throw for.
std::string ReadAll(const fs::path& path)
{
    std::string content;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            content.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            content.clear();
        break;
    }
    ::close(fd);
    return content;
}

bool IsProcessId(const std::string& name)
{
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

// The process group a process is in, from /proc/PID/stat (after the name in parentheses,
// which may hold anything: state, parent, group).
pid_t ProcessGroupOf(const fs::path& process)
{
    const std::string stat = ReadAll(process / "stat");
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(end + 1));
    std::string state;
    long parent = 0;
    long group = -1;
    fields >> state >> parent >> group;
    return fields ? static_cast<pid_t>(group) : -1;
}

// The unix sockets a set of processes listen on, each with its path and the process holding it.
// The sockets' files outlive a process that is killed; osl puts them in /tmp whatever TMPDIR says,
// and names the single-instance one from a digest of the profile's address, so they are found by
// what the processes hold: their descriptors' socket inodes, which /proc/net/unix maps to paths.
std::vector<std::pair<pid_t, fs::path>> ListeningSockets(const std::vector<pid_t>& processes)
{
    std::map<unsigned long, pid_t> inodes;
    for (const pid_t process : processes) {
        std::error_code error;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(process) + "/fd", error)) {
            std::error_code unreadable;
            const std::string target = fs::read_symlink(fd.path(), unreadable).string();
            if (!unreadable && target.rfind("socket:[", 0) == 0)
                inodes.emplace(std::strtoul(target.c_str() + 8, nullptr, 10), process);
        }
    }
    std::vector<std::pair<pid_t, fs::path>> sockets;
    if (inodes.empty())
        return sockets;
    // Num RefCount Protocol Flags Type St Inode Path; Flags has __SO_ACCEPTCON for a listening socket.
    std::istringstream table(ReadAll("/proc/net/unix"));
    std::string line;
    std::getline(table, line);
    std::set<fs::path> seen;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, path;
        unsigned long inode = 0;
        fields >> slot >> references >> protocol >> flags >> type >> state >> inode;
        std::getline(fields >> std::ws, path);
        const auto owner = inodes.find(inode);
        if (owner == inodes.end() || path.empty() || path.front() != '/')
            continue;
        if (!(std::strtoul(flags.c_str(), nullptr, 16) & 0x10000) || !seen.insert(path).second)
            continue;
        sockets.emplace_back(owner->second, path);
    }
    return sockets;
}

// The processes of a process group.
std::vector<pid_t> Members(pid_t group)
{
    std::vector<pid_t> members;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error))
        if (IsProcessId(entry.path().filename().string()) && ProcessGroupOf(entry.path()) == group)
            members.push_back(static_cast<pid_t>(std::atol(entry.path().filename().c_str())));
    return members;
}

// A socket file, and nothing else, is removed.
void RemoveSocket(const fs::path& path)
{
    std::error_code error;
    if (fs::is_socket(fs::symlink_status(path, error)))
        fs::remove(path, error);
}

// Offices of an earlier run of ours that ended without ending them (it crashed or
// was killed) are found by their pipe name, which holds that run's process id.
void EndOrphanedOffices()
{
    const std::string marker = "--accept=pipe,name=quillmend-";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (!IsProcessId(pid))
            continue;
        std::string cmdline = ReadAll(entry.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        const std::size_t at = cmdline.find(marker);
        if (at == std::string::npos)
            continue;
        const long owner = std::atol(cmdline.c_str() + at + marker.size());
        if (owner <= 0 || ::kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH)
            continue;
        const pid_t orphan = static_cast<pid_t>(std::atol(pid.c_str()));
        const auto sockets = ListeningSockets({orphan});
        ::kill(orphan, SIGKILL);
        for (const auto& socket : sockets)
            RemoveSocket(socket.second);
        const std::string profileKey = "-env:UserInstallation=file://";
        const std::size_t profile = cmdline.find(profileKey);
        if (profile != std::string::npos) {
            const std::string folder
                = cmdline.substr(profile + profileKey.size(), cmdline.find(' ', profile) - profile - profileKey.size());
            if (fs::path(folder).filename().string().rfind("quillmend-office-", 0) == 0)
                fs::remove_all(folder, error);
        }
    }
}

// Guards one office from outside this process: started before the office, it reads lines
// from us ("group N", "socket PATH", "ended") until end of file, which comes when we close our
// end or die however we die. Unless we ended the office ourselves, it then finds the office's
// processes (its group, or, when we died before we could tell the group, those started with
// its pipe's name), the sockets they listen on (their socket inodes in /proc/net/unix: an
// office killed while starting has made sockets we were never told of; stopped first, so
// that none is bound after the look), kills them and removes those sockets and the profile. A shell, so that nothing of this process's memory
// stays mapped in it; its own session, so that signals meant for our terminal or process
// group leave it running.
const char* const kGuardScript = R"(profile=$1
pipe=$2
while read -r kind value; do
    case $kind in
    group) group=$value ;;
    socket) set -- "$@" "$value" ;;
    ended) ended=1 ;;
    esac
done
shift 2
if [ -z "$ended" ]; then
    # Stopped before they are looked at: a socket bound after the look would stay behind.
    [ -n "$group" ] && kill -STOP -"$group" 2>/dev/null
    members=$(cat /proc/[0-9]*/stat 2>/dev/null |
        awk -v group="$group" 'group != "" { pid = $1; sub(/^.*\) /, ""); if ($3 == group) print pid }')
    named=$(grep -las -- "pipe,name=$pipe;" /proc/[0-9]*/cmdline | sed 's|^/proc/||; s|/.*||')
    for pid in $members $named; do
        kill -STOP "$pid" 2>/dev/null
    done
    held=$(for pid in $members $named; do
        ls -l "/proc/$pid/fd" 2>/dev/null
    done | sed -n 's/.*socket:\[\([0-9]*\)\]$/\1/p' | sort -u)
    set -- "$@" $(printf '%s\n' $held | awk 'NR == FNR { held[$1]; next } ($7 in held) && $8 ~ /^\// { print $8 }' \
        - /proc/net/unix 2>/dev/null)
    for pid in $members $named; do
        kill -KILL "$pid" 2>/dev/null
    done
fi
[ -n "$group" ] && kill -KILL -"$group" 2>/dev/null
for socket do
    [ -S "$socket" ] && rm -f -- "$socket"
done
rm -rf -- "$profile"
)";

} // namespace

// Tells when the office's connection ends: the bridge disposes itself when the office closes
// the pipe (it crashed, was killed, or ended).
class BridgeWatch : public cppu::WeakImplHelper1<css::lang::XEventListener> {
public:
    void SAL_CALL disposing(const css::lang::EventObject&) override { m_disposed = true; }
    bool Disposed() const { return m_disposed; }

private:
    std::atomic<bool> m_disposed = false;
};

rtl::OUString FileUrl(const fs::path& path)
{
    rtl::OUString url;
    const rtl::OUString system = rtl::OUString::fromUtf8(fs::absolute(path).lexically_normal().string().c_str());
    if (osl::FileBase::getFileURLFromSystemPath(system, url) != osl::FileBase::E_None)
        throw word::Error("\"" + path.filename().string() + "\" has a name LibreOffice cannot address.");
    return url;
}

std::filesystem::path InstalledOffice()
{
    return QUILLMEND_SOFFICE;
}

Office::Office(const Options& options, int serial) : m_timeLimit(options.timeLimit)
{
    if (!options.sharedOffice.empty()) {
        m_shared = true;
        m_connection = options.sharedOffice;
        m_local = LocalContext((options.soffice.empty() ? InstalledOffice() : options.soffice).parent_path());
        try {
            ConnectShared();
            return;
        } catch (const OfficeUnavailable&) {
            // The shared office is gone (it ended on another process's document): this
            // process starts an office of its own, as it would without one.
            m_shared = false;
        }
    }
    static std::once_flag orphans;
    std::call_once(orphans, EndOrphanedOffices);
    const fs::path soffice = options.soffice.empty() ? InstalledOffice() : options.soffice;
    std::error_code error;
    const fs::path real = fs::canonical(soffice, error);
    if (error || !fs::is_regular_file(real))
        throw OfficeUnavailable("LibreOffice is not installed (there is no \"" + soffice.string() + "\").");
    // Writer builds some of its windows even for a hidden document (a comment's, for
    // one); the -nogui packages leave their descriptions out, and the office aborts.
    const fs::path writerUi = real.parent_path().parent_path() / "share/config/soffice.cfg/modules/swriter/ui";
    if (fs::is_empty(writerUi, error) || error)
        throw OfficeUnavailable("LibreOffice Writer is installed without its user-interface files (the -nogui "
                                "variant), which it needs even when hidden.");
    m_local = LocalContext(real.parent_path());

    std::random_device random;
    m_pipeName = "quillmend-" + std::to_string(::getpid()) + "-" + std::to_string(serial) + "-" + Hex(random());
    m_connection = "pipe,name=" + m_pipeName;
    std::string pattern = (fs::temp_directory_path() / "quillmend-office-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw OfficeUnavailable("LibreOffice could not be started: no temporary profile folder ("
                                + word::SystemReason(errno) + ").");
    m_profile = pattern;
    Guard();
    fs::create_directories(m_profile / "user", error);
    std::ofstream(m_profile / "user" / "registrymodifications.xcu") << kProfileSettings;

    try {
        InstallComponent(m_profile, real.parent_path());
        Start(soffice);
        Connect();
    } catch (...) {
        End();
        throw;
    }
    m_watchdog = std::thread([this] { Watch(); });
}

Office::~Office()
{
    if (m_shared) {
        DisconnectShared();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_watchdog.joinable())
        m_watchdog.join();
    try {
        if (const Reference<css::lang::XComponent> bridge{m_bridge, UNO_QUERY}; bridge.is()) {
            if (m_watch.is())
                bridge->removeEventListener(m_watch.get());
            bridge->dispose();
        }
    } catch (const css::uno::Exception&) {
    }
    m_context.clear();
    m_bridge.clear();
    End();
}

void Office::Guard()
{
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
        return; // the office runs unguarded: ended and cleaned up by us alone
    std::string script = kGuardScript;
    std::string name = "quillmend-office-guard";
    std::string profile = m_profile.string();
    std::string pipe = m_pipeName;
    std::string path = "PATH=/usr/bin:/bin";
    char* argv[] = {const_cast<char*>("/bin/sh"),
                    const_cast<char*>("-c"),
                    script.data(),
                    name.data(),
                    profile.data(),
                    pipe.data(),
                    nullptr};
    char* envp[] = {path.data(), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, channel[1], 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const int result = ::posix_spawn(&m_guard, argv[0], &files, &attributes, argv, envp);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    ::close(channel[1]);
    if (result != 0) {
        m_guard = -1;
        ::close(channel[0]);
        return;
    }
    m_guardFd = channel[0];
}

void Office::Tell(const std::string& line)
{
    if (m_guardFd < 0)
        return;
    const std::string text = line + "\n";
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(m_guardFd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

// Ends the office, removes its sockets and its profile, lets the guard go (it finds nothing
// left) and only then reaps the launcher: until then its group's number cannot be reused, so
// neither we nor the guard can kill another process group by it.
void Office::End()
{
    FindOffice(); // one still starting may have made a socket since it was last looked at
    Kill();
    for (const auto& socket : m_sockets)
        RemoveSocket(socket);
    std::error_code error;
    fs::remove_all(m_profile, error);
    Tell("ended");
    if (m_guardFd >= 0) {
        ::close(m_guardFd);
        m_guardFd = -1;
    }
    if (m_guard > 0) {
        while (::waitpid(m_guard, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_guard = -1;
    }
    if (m_pid > 0) {
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (m_officeFd >= 0) {
        ::close(m_officeFd);
        m_officeFd = -1;
    }
}

void Office::Start(const fs::path& soffice)
{
    const std::string profileUrl = ToUtf8(FileUrl(m_profile));
    std::vector<std::string> arguments = {soffice.string(),
                                          "--headless",
                                          "--invisible",
                                          "--norestore",
                                          "--nologo",
                                          "--nodefault",
                                          "--nolockcheck",
                                          "-env:UserInstallation=" + profileUrl,
                                          "--accept=pipe,name=" + m_pipeName + ";urp;StarOffice.ComponentContext"};
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The office keeps its temporary files in a folder of its own that it removes only when it
    // closes; ended as it is, it would leave one in the system's temporary folder every run.
    // Inside the profile, that folder goes with the profile. Where it cannot be made, the office
    // keeps the system's rather than being pointed at a folder that is not there.
    const fs::path temporary = m_profile / "tmp";
    std::error_code error;
    fs::create_directories(temporary, error);
    const bool ownTemporary = !error;
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable)
        if (!ownTemporary || std::string_view(*variable).rfind("TMPDIR=", 0) != 0)
            environment.emplace_back(*variable);
    if (ownTemporary)
        environment.push_back("TMPDIR=" + temporary.string());
    std::vector<char*> envp;
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    // What the office says goes nowhere, unless QUILLMEND_OFFICE_LOG names a file for it.
    const char* log = std::getenv("QUILLMEND_OFFICE_LOG");
    const char* output = log && *log ? log : "/dev/null";
    posix_spawn_file_actions_addopen(&files, 1, output, O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&files, 2, output, O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that ending it ends the helper processes it starts as well.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int result = ::posix_spawn(&m_pid, argv[0], &files, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        m_pid = -1;
        throw OfficeUnavailable("LibreOffice could not be started (\"" + soffice.string()
                                    + "\": " + word::SystemReason(result) + ").",
                                word::ErrorKind::Office);
    }
    Tell("group " + std::to_string(m_pid));
}

void Office::Connect()
{
    const Reference<css::uno::XComponentContext>& local = m_local;
    const auto connector = css::connection::Connector::create(local);
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        try {
            const auto connection = connector->connect(rtl::OUString::fromUtf8(m_connection.c_str()));
            const auto bridge = css::bridge::BridgeFactory::create(local)->createBridge(
                rtl::OUString(), rtl::OUString("urp"), connection, nullptr);
            m_bridge = bridge;
            m_watch = new BridgeWatch;
            Reference<css::lang::XComponent>(bridge, UNO_QUERY_THROW)->addEventListener(m_watch.get());
            m_context.set(bridge->getInstance(rtl::OUString("StarOffice.ComponentContext")), UNO_QUERY_THROW);
            FindOffice();
            return;
        } catch (const css::connection::NoConnectException&) {
            if (m_shared)
                throw OfficeUnavailable("The shared office (" + m_connection + ") cannot be reached.",
                                        word::ErrorKind::Office);
            // Its single-instance pipe is made well before the one we connect through.
            FindOffice();
        } catch (const css::uno::Exception& e) {
            throw OfficeUnavailable("LibreOffice was started but could not be reached: " + ToUtf8(e.Message),
                                    word::ErrorKind::Office);
        }
        if (!Alive())
            throw OfficeUnavailable("LibreOffice ended right after it was started.", word::ErrorKind::Office);
        if (std::chrono::steady_clock::now() - started > kStartLimit)
            throw OfficeUnavailable(
                "LibreOffice was started but did not answer within "
                    + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kStartLimit).count())
                    + " seconds.",
                word::ErrorKind::Office);
        std::this_thread::sleep_for(100ms);
    }
}

// One bridge a process to a shared office, for every Office standing for it: UNO maps an
// object of the office to one proxy in this process, and a second bridge to the same office
// is disposed as soon as it maps one. It is disposed with the last Office using it, and made
// again when it was disposed (the office ended).
namespace {

struct SharedBridge {
    Reference<css::uno::XInterface> bridge;
    rtl::Reference<BridgeWatch> watch;
    Reference<css::uno::XComponentContext> context;
    int users = 0;
};

std::mutex sharedBridgesMutex;
// Never destroyed: what it holds is released before UNO's runtime is, not at exit.
std::map<std::string, SharedBridge>& SharedBridges()
{
    static auto* bridges = new std::map<std::string, SharedBridge>;
    return *bridges;
}

} // namespace

void Office::ConnectShared()
{
    std::lock_guard lock(sharedBridgesMutex);
    SharedBridge& shared = SharedBridges()[m_connection];
    if (!shared.watch.is() || shared.watch->Disposed()) {
        Connect();
        shared.bridge = m_bridge;
        shared.watch = m_watch;
        shared.context = m_context;
    } else {
        m_bridge = shared.bridge;
        m_watch = shared.watch;
        m_context = shared.context;
    }
    ++shared.users;
}

void Office::DisconnectShared()
{
    m_context.clear();
    m_bridge.clear();
    m_watch.clear();
    std::lock_guard lock(sharedBridgesMutex);
    SharedBridge& shared = SharedBridges()[m_connection];
    if (--shared.users > 0)
        return;
    try {
        if (const Reference<css::lang::XComponent> bridge{shared.bridge, UNO_QUERY}; bridge.is())
            bridge->dispose();
    } catch (const css::uno::Exception&) {
    }
    SharedBridges().erase(m_connection);
}

// The office process (the launcher starts it) and the sockets it listens on, told to the guard
// as they appear.
void Office::FindOffice()
{
    if (m_pid <= 0)
        return;
    for (const auto& [process, socket] : ListeningSockets(Members(m_pid))) {
        if (std::find(m_sockets.begin(), m_sockets.end(), socket) == m_sockets.end()) {
            m_sockets.push_back(socket);
            Tell("socket " + socket.string());
        }
        if (m_officeFd < 0 && process != m_pid && socket.filename().string().ends_with("_" + m_pipeName))
            m_officeFd = static_cast<int>(::syscall(SYS_pidfd_open, process, 0));
    }
}

// The launcher is not reaped here (End does it), so that its group stays ours to kill.
void Office::Kill()
{
    if (m_pid > 0)
        ::kill(-m_pid, SIGKILL);
}

bool Office::Alive()
{
    if ((m_pid <= 0 && !m_shared) || m_ended)
        return false;
    bool ended = false;
    if (m_watch.is() && !m_watch->Disposed()) {
        // A bridge being disposed fails the calls in progress before it tells its listeners;
        // one that is disposed tells a listener at once, so asking again closes that gap.
        try {
            const Reference<css::lang::XComponent> bridge{m_bridge, UNO_QUERY_THROW};
            bridge->addEventListener(m_watch.get());
            if (!m_watch->Disposed())
                bridge->removeEventListener(m_watch.get());
        } catch (const css::uno::Exception&) {
        }
    }
    if (m_watch.is() && m_watch->Disposed())
        ended = true;
    if (m_shared) {
        m_ended = ended;
        return !ended;
    }
    siginfo_t launcher{};
    if (::waitid(P_PID, static_cast<id_t>(m_pid), &launcher, WEXITED | WNOHANG | WNOWAIT) != 0
        || launcher.si_pid == m_pid)
        ended = true;
    if (m_officeFd >= 0) {
        pollfd office{m_officeFd, POLLIN, 0};
        if (::poll(&office, 1, 0) > 0)
            ended = true;
    }
    if (ended) {
        // Whatever is left of it (a launcher waiting on a dead office, an office whose crash
        // handler hangs) goes too.
        m_ended = true;
        Kill();
    }
    return !ended;
}

void Office::Arm(const std::string&)
{
    {
        std::lock_guard lock(m_mutex);
        m_armed = true;
        m_deadline = std::chrono::steady_clock::now() + m_timeLimit;
    }
    m_changed.notify_all();
}

void Office::Disarm()
{
    std::lock_guard lock(m_mutex);
    m_armed = false;
}

bool Office::TimedOut() const
{
    std::lock_guard lock(m_mutex);
    return m_timedOut;
}

void Office::Watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (!m_armed) {
            m_changed.wait(lock);
            continue;
        }
        if (m_changed.wait_until(lock, m_deadline) == std::cv_status::timeout && m_armed && !m_stopping
            && std::chrono::steady_clock::now() >= m_deadline) {
            m_timedOut = true;
            m_armed = false;
            // The call that hangs returns with an error once its office is gone.
            ::kill(-m_pid, SIGKILL);
        }
    }
}

Pool::~Pool()
{
    std::lock_guard lock(m_mutex);
    m_idle.clear();
}

std::unique_ptr<Office> Pool::Acquire()
{
    int serial = 0;
    {
        std::lock_guard lock(m_mutex);
        while (!m_idle.empty()) {
            std::unique_ptr<Office> office = std::move(m_idle.back());
            m_idle.pop_back();
            if (office->Alive()) {
                m_busy.push_back(office.get());
                return office;
            }
        }
        serial = ++m_started;
    }
    auto office = std::make_unique<Office>(m_options, serial);
    std::lock_guard lock(m_mutex);
    m_busy.push_back(office.get());
    return office;
}

void Pool::Release(std::unique_ptr<Office> office)
{
    if (!office)
        return;
    office->Disarm();
    const bool keep = !office->TimedOut() && office->Alive();
    std::lock_guard lock(m_mutex);
    std::erase(m_busy, office.get());
    if (keep)
        m_idle.push_back(std::move(office));
}

int Pool::Started() const
{
    std::lock_guard lock(m_mutex);
    return m_started;
}

std::vector<pid_t> Pool::ProcessGroups() const
{
    std::lock_guard lock(m_mutex);
    std::vector<pid_t> groups;
    for (const auto& office : m_idle)
        groups.push_back(office->ProcessGroup());
    for (const Office* office : m_busy)
        groups.push_back(office->ProcessGroup());
    return groups;
}

std::shared_ptr<Pool> CreatePool(const Options& options)
{
    return std::make_shared<Pool>(options);
}

int OfficesStarted(const Pool& pool)
{
    return pool.Started();
}

std::vector<long> OfficeProcessGroups(const Pool& pool)
{
    std::vector<long> groups;
    for (const pid_t group : pool.ProcessGroups())
        groups.push_back(group);
    return groups;
}

} // namespace libreoffice
