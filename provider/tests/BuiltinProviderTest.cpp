#include "automation/Word1.h"
#include "provider/BuiltinProvider.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/ScriptedModalUi.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void AddProcess(const testsupport::TempDir& root, const std::string& pid, const std::string& comm,
                const std::string& cmdline)
{
    std::filesystem::create_directories(root / pid);
    std::ofstream(root / pid / "comm") << comm << '\n';
    std::ofstream(root / pid / "cmdline", std::ios::binary) << cmdline;
    std::ofstream(root / pid / "stat") << pid << " (" << comm << ") S 1";
}

// A real process that runs until it is ended: cat between two pipes of this end's. It is
// made whole once it has echoed a line: until then it may be half way through starting,
// with no command line yet.
class Reader {
public:
    Reader(const std::filesystem::path& program, std::vector<std::string> arguments)
    {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        char* environment[] = {nullptr};
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environment) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        char echoed = 0;
        if (m_pid > 0 && (::write(m_input, "\n", 1) != 1 || ::read(output[0], &echoed, 1) != 1))
            End();
        ::close(output[0]);
    }
    ~Reader() { End(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    pid_t Pid() const { return m_pid; }
    // Ends it and reaps it: its folder in /proc is gone afterwards.
    void End()
    {
        if (m_input >= 0)
            ::close(m_input);
        m_input = -1;
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
};

} // namespace

TEST(BuiltinProvider, CreatesEngineInstances)
{
    provider::BuiltinProvider provider;
    const auto first = provider.CreateObject();
    const auto second = provider.CreateObject();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
}

TEST(BuiltinProvider, AttachesOnlyToARunningWordProcessor)
{
    // How far a process's folder could be read before the process went away with it.
    enum class Gone { No, AfterListing, AfterComm, AfterCmdline };
    struct Case {
        std::string comm;
        std::string cmdline;
        bool running;
        std::string stat = "4711 (x) S 1";
        Gone gone = Gone::No;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"bash", "/bin/bash\0-l\0"s, false},
        {"soffice.bin", "/usr/lib/libreoffice/program/soffice.bin\0--writer\0"s, true},
        {"oosplash", "/usr/lib/libreoffice/program/soffice\0"s, true},
        {"WINWORD.EXE", "C:\\Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE\0"s, true},
        {"wine-preloader", "C:\\Office\\winword.exe\0/n\0"s, true},
        {"sofficex", "/opt/sofficex\0"s, false},
        {"", ""s, false},
        // An ended office not yet reaped, and one this program started for itself.
        {"soffice.bin", ""s, false, "4711 (soffice.bin) Z 1"},
        {"soffice.bin",
         "/usr/lib/libreoffice/program/soffice.bin\0-env:UserInstallation=file:///tmp/quillmend-office-x1\0"s, false},
        // An office exiting: its memory, command line included, is gone before its state
        // says so; the kernel gives a program started without arguments one empty one.
        {"soffice.bin", ""s, false},
        {"soffice.bin", "\0"s, false},
        {"soffice.bin", "\0\0"s, false},
        // An office with a window that ended while its folder was read.
        {"soffice.bin", "soffice.bin\0--writer\0"s, false, "4711 (x) S 1", Gone::AfterListing},
        {"soffice.bin", "soffice.bin\0--writer\0"s, false, "4711 (x) S 1", Gone::AfterComm},
        {"soffice.bin", "soffice.bin\0--writer\0"s, false, "4711 (x) S 1", Gone::AfterCmdline},
        // Offices no user sees: converters and servers of other programs, and any office in
        // a private profile; a window in the user's own profile counts whatever its options.
        {"soffice.bin", "soffice.bin\0--headless\0--convert-to\0pdf\0a.docx\0"s, false},
        {"soffice.bin", "soffice.bin\0-invisible\0--accept=pipe,name=x;urp;\0"s, false},
        {"soffice.bin", "soffice.bin\0--norestore\0--cat\0a.doc\0"s, false},
        {"soffice.bin", "soffice.bin\0-env:UserInstallation=file:///tmp/lo_kit_profile\0--writer\0"s, false},
        {"soffice.bin", "soffice.bin\0--norestore\0--writer\0report.odt\0"s, true},
        {"soffice.bin", "soffice.bin\0-env:UserInstallation=file:///home/fixture/.config/libreoffice/4\0"s, true},
        {"soffice.bin", "soffice.bin\0-env:UserInstallation=file:///home/fixture/.config/libreoffice-extra\0"s, false},
    };
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/home/fixture/.config");
    for (const auto& c : cases) {
        testsupport::TempDir root;
        AddProcess(root, "1", "systemd", "/sbin/init\0"s);
        AddProcess(root, "4711", c.comm, c.cmdline);
        std::ofstream(root / "4711" / "stat") << c.stat;
        switch (c.gone) {
        case Gone::AfterListing: std::filesystem::remove(root / "4711" / "comm"); [[fallthrough]];
        case Gone::AfterComm: std::filesystem::remove(root / "4711" / "cmdline"); [[fallthrough]];
        case Gone::AfterCmdline: std::filesystem::remove(root / "4711" / "stat"); break;
        case Gone::No: break;
        }
        AddProcess(root, "self", "soffice.bin", "soffice.bin\0"s); // not a process id
        provider::BuiltinProvider provider(QString::fromStdString(root.path().string()));
        EXPECT_EQ(provider.WordProcessorRunning(), c.running)
            << c.comm << " " << testing::PrintToString(c.cmdline) << " gone " << static_cast<int>(c.gone);
        if (c.running) {
            const auto app = provider.GetObject();
            ASSERT_TRUE(app);
            EXPECT_EQ(app->Name(), u"Microsoft Word");
            EXPECT_THROW(app->Documents(), word::Error);
            EXPECT_THROW(app->Quit(), word::Error);
        } else {
            EXPECT_THROW(provider.GetObject(), word::Error);
        }
    }
    if (config.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", config);
}

// The window's question before a run comes from the same check: another program's headless
// office in a profile of its own asks nothing, the user's office with a window asks.
TEST(BuiltinProvider, TheWindowAsksOnlyAboutAnOfficeTheUserSees)
{
    using namespace std::string_literals;
    const std::string program = "/usr/lib/libreoffice/program/soffice.bin\0"s;
    const std::string converter = program + "-env:UserInstallation=file:///tmp/converter-profile\0--headless\0"s
                                  + "--norestore\0--accept=socket,port=2002;urp;\0"s;
    testsupport::TempDir root;
    AddProcess(root, "1", "systemd", "/sbin/init\0"s);
    AddProcess(root, "200", "soffice.bin", converter);
    AddProcess(root, "201", "oosplash", "/usr/lib/libreoffice/program/oosplash\0"s + converter.substr(program.size()));
    provider::BuiltinProvider provider(QString::fromStdString(root.path().string()));
    EXPECT_FALSE(automation::IsWordRunning(provider));

    AddProcess(root, "300", "soffice.bin", program + "--writer\0letter.odt\0"s);
    EXPECT_TRUE(automation::IsWordRunning(provider));
}

// Real processes seen through a table of links to their folders in /proc. A program
// started without any argument reads as an exiting office does, an empty command line:
// the kernel gives it one empty argument. It is no office with a window, the same
// program started by its name is one, and that one is none once it has ended.
TEST(BuiltinProvider, RealProcessWithAnEmptyCommandLineOrGoneIsNoWordProcessor)
{
    testsupport::TempDir dir;
    // A process's name is the file name it was started by.
    std::filesystem::create_symlink("/bin/cat", dir / "soffice.bin");
    Reader exiting(dir / "soffice.bin", {});
    Reader window(dir / "soffice.bin", {"soffice.bin"});
    ASSERT_GT(exiting.Pid(), 0);
    ASSERT_GT(window.Pid(), 0);
    const auto proc = [](const Reader& reader) { return "/proc/" + std::to_string(reader.Pid()); };
    std::ifstream comm(proc(exiting) + "/comm");
    std::string name;
    std::getline(comm, name);
    ASSERT_EQ(name, "soffice.bin");

    testsupport::TempDir root;
    const provider::BuiltinProvider provider(QString::fromStdString(root.path().string()));
    std::filesystem::create_directory_symlink(proc(exiting), root / std::to_string(exiting.Pid()));
    EXPECT_FALSE(provider.WordProcessorRunning());
    std::filesystem::create_directory_symlink(proc(window), root / std::to_string(window.Pid()));
    EXPECT_TRUE(provider.WordProcessorRunning());
    window.End();
    EXPECT_FALSE(provider.WordProcessorRunning());
}
