#include "automation/Word1.h"
#include "provider/BuiltinProvider.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/ScriptedModalUi.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

void AddProcess(const testsupport::TempDir& root, const std::string& pid, const std::string& comm,
                const std::string& cmdline)
{
    std::filesystem::create_directories(root / pid);
    std::ofstream(root / pid / "comm") << comm << '\n';
    std::ofstream(root / pid / "cmdline", std::ios::binary) << cmdline;
}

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
    struct Case {
        std::string comm;
        std::string cmdline;
        bool running;
        std::string stat = "4711 (x) S 1";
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
        AddProcess(root, "self", "soffice.bin", "soffice.bin\0"s); // not a process id
        provider::BuiltinProvider provider(QString::fromStdString(root.path().string()));
        EXPECT_EQ(provider.WordProcessorRunning(), c.running) << c.comm;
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
