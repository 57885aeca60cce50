// The LibreOffice back end as a run meets it: real legacy documents, offices
// that hang or die, an office that is not installed, other programs' lock files.

#include "provider/RoutingProvider.h"
#include "provider/tests/OfficeDriver.h"
#include "libreoffice/LibreOffice.h"
#include "tests/support/DocxWriter.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;

const officetest::Change kReplace{"FindAndReplace", u"BETA", u"beta"};

bool OfficeInstalled()
{
    return fs::exists(libreoffice::InstalledOffice());
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const auto& line : lines)
        all += line + "\n";
    return all;
}

// Twins of the shared test document in .doc, made once.
class OfficeRun : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!OfficeInstalled())
            return;
        sources = std::make_unique<TempDir>();
        officetest::WriteTwinDocument(*sources / "twin.docx");
        officetest::Convert(*sources / "twin.docx", "doc", sources->path());
    }
    static void TearDownTestSuite() { sources.reset(); }
    void SetUp() override
    {
        if (!OfficeInstalled())
            GTEST_SKIP() << "LibreOffice is not installed (" << libreoffice::InstalledOffice() << ")";
    }
    fs::path Copy(const std::string& name)
    {
        const fs::path target = dir / name;
        fs::copy_file(*sources / "twin.doc", target, fs::copy_options::overwrite_existing);
        return target;
    }

    static std::unique_ptr<TempDir> sources;
    TempDir dir;
};

std::unique_ptr<TempDir> OfficeRun::sources;

TEST_F(OfficeRun, EveryCorpusDocumentIsChangedOrNamedInItsFailure)
{
    const fs::path corpus = testsupport::CorpusDir();
    if (corpus.empty() || !fs::exists(corpus / "doc"))
        GTEST_SKIP() << "the shared corpus is not here";
    provider::RoutingProvider changer;
    provider::RoutingProvider reader({provider::Engine::LibreOffice, {}, std::chrono::minutes(5)});
    int changed = 0;
    for (const auto& entry : fs::directory_iterator(corpus / "doc")) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const fs::path copy = dir / name;
        fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
        const std::string before = ReadFile(copy);
        const auto failures = officetest::RunChange(changer, kReplace, copy);
        if (failures.empty()) {
            // Changed and saved in its own format; it opens again.
            const auto stories = officetest::ReadStories(reader, copy);
            EXPECT_EQ(stories.byType.at(word::wdMainTextStory).at(0).find(u"beta"), std::u16string::npos);
            ++changed;
            std::cout << "  changed: " << name << "\n";
        } else {
            EXPECT_NE(failures.front().find("\"" + name + "\""), std::string::npos) << Joined(failures);
            EXPECT_EQ(ReadFile(copy), before);
            std::cout << "  refused: " << name << ": " << failures.front() << "\n";
        }
    }
    EXPECT_GT(changed, 0);
}

TEST_F(OfficeRun, ADocumentOverItsTimeFailsByNameAndTheRunGoesOn)
{
    provider::RoutingProvider changer({provider::Engine::Auto, {}, std::chrono::milliseconds(5)});
    for (const char* name : {"first.doc", "second.doc"}) {
        const fs::path path = Copy(name);
        const std::string before = ReadFile(path);
        const auto failures = officetest::RunChange(changer, kReplace, path);
        ASSERT_FALSE(failures.empty()) << name;
        EXPECT_NE(failures.front().find(std::string("took longer than 0.005 s")), std::string::npos)
            << Joined(failures);
        EXPECT_NE(failures.front().find(std::string("\"") + name + "\""), std::string::npos) << Joined(failures);
        EXPECT_EQ(ReadFile(path), before) << name;
    }
    // Each hang ended its office; the next document had a new one.
    EXPECT_EQ(changer.OfficesStarted(), 2);
}

// What an office of this process is, seen from outside: its processes (by the pipe name,
// which holds our process id), the sockets they listen on, its profile in TMPDIR.
std::string ReadAllOf(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<pid_t> OurOfficeProcesses()
{
    const std::string marker = "name=quillmend-" + std::to_string(::getpid()) + "-";
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") == std::string::npos
            && ReadAllOf(entry.path() / "cmdline").find(marker) != std::string::npos)
            found.push_back(std::stoi(name));
    }
    return found;
}

// The office process proper (the launcher's child), in each running office's group.
std::vector<pid_t> OfficeProcesses(const provider::RoutingProvider& changer)
{
    std::vector<pid_t> found;
    for (const long group : changer.OfficeProcessGroups())
        for (const pid_t pid : OurOfficeProcesses())
            if (::getpgid(pid) == group && ReadAllOf("/proc/" + std::to_string(pid) + "/comm") == "soffice.bin\n")
                found.push_back(pid);
    return found;
}

// The paths of the unix sockets the running offices listen on.
void AddListeningSockets(std::set<fs::path>& sockets)
{
    std::set<std::string> inodes;
    for (const pid_t pid : OurOfficeProcesses()) {
        std::error_code error;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            const std::string target = fs::read_symlink(fd.path(), error).string();
            if (target.rfind("socket:[", 0) == 0)
                inodes.insert(target.substr(8, target.size() - 9));
        }
    }
    std::istringstream table(ReadAllOf("/proc/net/unix"));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string field[7], path;
        for (auto& f : field)
            fields >> f;
        fields >> path;
        if (inodes.count(field[6]) && !path.empty() && path.front() == '/')
            sockets.insert(path);
    }
}

// A process that was sent SIGKILL is gone a moment later, not at once.
bool NoOfficeProcessWithin(std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!OurOfficeProcesses().empty()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Points TMPDIR at a folder of the test's own while it lives.
class OwnTemporaryFolder {
public:
    OwnTemporaryFolder()
        : m_before(std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt)
    {
        ::setenv("TMPDIR", m_folder.path().c_str(), 1);
    }
    ~OwnTemporaryFolder() { m_before ? ::setenv("TMPDIR", m_before->c_str(), 1) : ::unsetenv("TMPDIR"); }
    std::vector<std::string> Left() const
    {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(m_folder.path()))
            left.push_back(entry.path().filename().string());
        return left;
    }

private:
    TempDir m_folder;
    std::optional<std::string> m_before;
};

// Ends the run's offices and checks that nothing of them is left: no process, no socket that
// was seen listening, nothing in TMPDIR.
void ExpectNothingLeft(provider::RoutingProvider& changer, const std::set<fs::path>& sockets,
                       const OwnTemporaryFolder& temporary)
{
    changer.EndOffices();
    EXPECT_TRUE(NoOfficeProcessWithin(std::chrono::seconds(20)));
    // Each office listened on its pipe and its single-instance pipe, both in /tmp.
    EXPECT_GE(sockets.size(), 4u);
    for (const auto& socket : sockets)
        EXPECT_FALSE(fs::exists(fs::symlink_status(socket))) << socket;
    EXPECT_EQ(temporary.Left(), std::vector<std::string>{});
}

// The office dies with the document open (killed whole, or its office process alone while its
// launcher lives on): every later step of that document says so, the document is left as it
// was, and the documents after it are changed by a new office.
TEST_F(OfficeRun, AnOfficeKilledMidDocumentFailsOnlyThatDocument)
{
    for (const bool wholeGroup : {true, false}) {
        SCOPED_TRACE(wholeGroup ? "the process group" : "the office process alone");
        OwnTemporaryFolder temporary;
        std::set<fs::path> sockets;
        provider::RoutingProvider changer;
        const fs::path victim = Copy("victim.doc");
        const std::string before = ReadFile(victim);
        std::shared_ptr<word::Application> app = changer.CreateObject();
        app->Documents()->Open(victim);
        AddListeningSockets(sockets);
        if (wholeGroup) {
            for (const long group : changer.OfficeProcessGroups())
                ::kill(static_cast<pid_t>(-group), SIGKILL);
        } else {
            const auto offices = OfficeProcesses(changer);
            ASSERT_EQ(offices.size(), 1u);
            ::kill(offices.front(), SIGKILL);
        }
        std::vector<std::string> failures;
        for (const auto& step : std::vector<std::function<void()>>{
                 [&] { app->ActiveDocument()->StoryRanges(); },
                 [&] { app->ActiveDocument()->Range()->SetText(u"gone"); },
                 [&] { app->ActiveDocument()->SaveAs(victim); },
             }) {
            try {
                step();
            } catch (const word::Error& e) {
                failures.emplace_back(e.what());
            }
        }
        app->Quit();
        app.reset(); // it holds the run's offices
        ASSERT_EQ(failures.size(), 3u);
        for (const auto& failure : failures)
            EXPECT_EQ(failure,
                      "LibreOffice ended unexpectedly while working on \"victim.doc\"; the document was not changed.");
        EXPECT_EQ(ReadFile(victim), before);

        // The run goes on with a new office.
        for (const char* name : {"next.doc", "later.doc"}) {
            const fs::path next = Copy(name);
            EXPECT_EQ(officetest::RunChange(changer, kReplace, next), std::vector<std::string>{}) << name;
            EXPECT_NE(ReadFile(next), ReadFile(*sources / "twin.doc")) << name;
        }
        AddListeningSockets(sockets);
        EXPECT_EQ(changer.OfficesStarted(), 2);
        ExpectNothingLeft(changer, sockets, temporary);
    }
}

// The office crashes (LibreOffice's own handling of the fault runs: it reports it and aborts),
// once while it works on a document and once while it waits between documents: only the
// document it was working on fails, and the run's offices leave nothing behind.
TEST_F(OfficeRun, AnOfficeThatCrashesFailsOnlyTheDocumentItWasWorkingOn)
{
    OwnTemporaryFolder temporary;
    std::set<fs::path> sockets;
    provider::RoutingProvider changer;
    const fs::path victim = Copy("crash.doc");
    const std::string before = ReadFile(victim);
    std::shared_ptr<word::Application> app = changer.CreateObject();
    app->Documents()->Open(victim);
    AddListeningSockets(sockets);
    auto offices = OfficeProcesses(changer);
    ASSERT_EQ(offices.size(), 1u);
    ::kill(offices.front(), SIGSEGV);
    // Replacements back and forth until the crash cuts one off.
    std::vector<std::string> failures;
    for (int i = 0; i < 1000 && failures.empty(); ++i) {
        try {
            auto find = app->ActiveDocument()->Range()->Find();
            find->SetText(i % 2 ? u"beta" : u"BETA");
            find->Replacement()->SetText(i % 2 ? u"BETA" : u"beta");
            find->Execute(word::wdReplaceAll);
        } catch (const word::Error& e) {
            failures.emplace_back(e.what());
        }
    }
    try {
        app->ActiveDocument()->SaveAs(victim);
    } catch (const word::Error& e) {
        failures.emplace_back(e.what());
    }
    app->Quit();
    app.reset(); // it holds the run's offices
    ASSERT_EQ(failures.size(), 2u);
    for (const auto& failure : failures)
        EXPECT_EQ(failure,
                  "LibreOffice ended unexpectedly while working on \"crash.doc\"; the document was not changed.");
    EXPECT_EQ(ReadFile(victim), before);

    const fs::path first = Copy("first.doc");
    EXPECT_EQ(officetest::RunChange(changer, kReplace, first), std::vector<std::string>{});
    EXPECT_NE(ReadFile(first), ReadFile(*sources / "twin.doc"));
    AddListeningSockets(sockets);

    // Between documents: the next one is not given the dead office.
    offices = OfficeProcesses(changer);
    ASSERT_EQ(offices.size(), 1u);
    ::kill(offices.front(), SIGSEGV);
    ASSERT_TRUE(NoOfficeProcessWithin(std::chrono::seconds(20)));
    for (const char* name : {"second.doc", "third.doc"}) {
        const fs::path next = Copy(name);
        EXPECT_EQ(officetest::RunChange(changer, kReplace, next), std::vector<std::string>{}) << name;
        EXPECT_NE(ReadFile(next), ReadFile(*sources / "twin.doc")) << name;
    }
    AddListeningSockets(sockets);
    EXPECT_EQ(changer.OfficesStarted(), 3);
    ExpectNothingLeft(changer, sockets, temporary);
}

TEST_F(OfficeRun, WithoutLibreOfficeALegacyDocumentSaysWhatToInstall)
{
    provider::RoutingProvider changer(
        {provider::Engine::Auto, "/nonexistent/program/soffice", std::chrono::minutes(5)});
    const fs::path path = Copy("letter.doc");
    const std::string before = ReadFile(path);
    const auto failures = officetest::RunChange(changer, kReplace, path);
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures.front(),
              "\"letter.doc\" is a Word 97-2003 document (.doc), which is changed through LibreOffice, but LibreOffice "
              "cannot be used: LibreOffice is not installed (there is no \"/nonexistent/program/soffice\"). Install "
              "LibreOffice Writer (Debian: apt install libreoffice-writer) to change it.");
    EXPECT_EQ(ReadFile(path), before);
    // The .docx documents of the same run are not affected.
    const fs::path docx = dir / "modern.docx";
    officetest::WriteTwinDocument(docx);
    EXPECT_EQ(officetest::RunChange(changer, kReplace, docx), std::vector<std::string>{});
}

TEST_F(OfficeRun, AnotherProgramsLockFileKeepsTheDocumentAsItIs)
{
    provider::RoutingProvider changer;
    for (const std::string lock : {".~lock.held.doc#", "~$held.doc"}) {
        SCOPED_TRACE(lock);
        const fs::path path = Copy("held.doc");
        const std::string before = ReadFile(path);
        std::ofstream(dir / lock) << "someone";
        const auto failures = officetest::RunChange(changer, kReplace, path);
        ASSERT_EQ(failures.size(), 1u) << Joined(failures);
        EXPECT_NE(failures.front().find("\"held.doc\" could not be saved: it is open in another program"),
                  std::string::npos)
            << failures.front();
        EXPECT_EQ(ReadFile(path), before);
        fs::remove(dir / lock);
    }
}

TEST_F(OfficeRun, ADocumentThatTracksChangesGetsThemAsRevisions)
{
    testsupport::DocxSpec spec;
    spec.body = testsupport::Para("Keep the cat.");
    spec.settingsInner = "<w:trackRevisions/>";
    testsupport::WriteDocx(dir / "tracked.docx", spec);
    const fs::path doc = officetest::Convert(dir / "tracked.docx", "doc", dir.path());
    fs::remove(dir / "tracked.docx");
    provider::RoutingProvider changer;
    ASSERT_EQ(officetest::RunChange(changer, {"FindAndReplace", u"dog", u"cat"}, doc), std::vector<std::string>{});

    // Read as changed; underneath, the old word deleted and the new one inserted, as revisions.
    provider::RoutingProvider reader({provider::Engine::LibreOffice, {}, std::chrono::minutes(5)});
    EXPECT_EQ(officetest::ReadStories(reader, doc).byType.at(word::wdMainTextStory).at(0), u"Keep the dog.\r");
    const std::string xml
        = testsupport::ReadZipEntry(officetest::Convert(doc, "docx", dir.path()), "word/document.xml");
    EXPECT_NE(xml.find("<w:del "), std::string::npos) << xml;
    EXPECT_NE(xml.find("<w:ins "), std::string::npos) << xml;
}

TEST_F(OfficeRun, RevisionsFollowTrackRevisionsAndCarryTheUserName)
{
    testsupport::DocxSpec spec;
    spec.body = testsupport::Para("Keep the cat.");
    spec.settingsInner = "<w:trackRevisions/>";
    testsupport::WriteDocx(dir / "tracked.docx", spec);
    const fs::path original = officetest::Convert(dir / "tracked.docx", "doc", dir.path());
    for (const bool record : {false, true}) {
        SCOPED_TRACE(record ? "recorded" : "in place");
        const fs::path doc = dir / (record ? "on.doc" : "off.doc");
        fs::copy_file(original, doc, fs::copy_options::overwrite_existing);
        provider::RoutingProvider changer;
        auto app = changer.CreateObject();
        app->SetUserName(u"Office Reviewer");
        auto document = app->Documents()->Open(doc);
        EXPECT_TRUE(document->TrackRevisions()); // as the file says
        document->SetTrackRevisions(record);
        auto find = document->Range()->Find();
        find->SetText(u"cat");
        find->Replacement()->SetText(u"dog");
        find->Execute(word::wdReplaceAll);
        document->SaveAs(doc);
        app->Quit();
        const std::string xml
            = testsupport::ReadZipEntry(officetest::Convert(doc, "docx", dir.path()), "word/document.xml");
        EXPECT_EQ(xml.find("<w:del ") != std::string::npos, record) << xml;
        EXPECT_EQ(xml.find("w:author=\"Office Reviewer\"") != std::string::npos, record) << xml;
    }
}

TEST_F(OfficeRun, TheOfficeLeavesNothingBesideTheDocument)
{
    provider::RoutingProvider changer;
    const fs::path path = Copy("quiet.doc");
    auto app = changer.CreateObject();
    app->Documents()->Open(path);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"quiet.doc"});
    app->ActiveDocument()->SaveAs(path);
    app->Quit();
    names.clear();
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"quiet.doc"});
}

// Its profile and the temporary files an office keeps (which it would leave behind when
// ended) go when the offices end.
TEST_F(OfficeRun, TheOfficeLeavesNothingInTheTemporaryFolder)
{
    TempDir temporary;
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
    {
        provider::RoutingProvider changer;
        const fs::path path = Copy("temporary.doc");
        auto app = changer.CreateObject();
        app->Documents()->Open(path);
        app->ActiveDocument()->SaveAs(path);
        app->Quit();
        changer.EndOffices();
    }
    before ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temporary.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
}

} // namespace
