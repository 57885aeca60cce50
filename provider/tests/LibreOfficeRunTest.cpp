// The LibreOffice back end as a run meets it: real legacy documents, offices
// that hang or die, an office that is not installed, other programs' lock files.

#include "provider/RoutingProvider.h"
#include "provider/tests/OfficeDriver.h"
#include "libreoffice/LibreOffice.h"
#include "tests/support/DocxWriter.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <memory>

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
        EXPECT_NE(failures.front().find(std::string("took longer than 0.005 s")), std::string::npos) << Joined(failures);
        EXPECT_NE(failures.front().find(std::string("\"") + name + "\""), std::string::npos) << Joined(failures);
        EXPECT_EQ(ReadFile(path), before) << name;
    }
    // Each hang ended its office; the next document had a new one.
    EXPECT_EQ(changer.OfficesStarted(), 2);
}

TEST_F(OfficeRun, AnOfficeKilledMidDocumentFailsOnlyThatDocument)
{
    provider::RoutingProvider changer;
    const fs::path victim = Copy("victim.doc");
    const std::string before = ReadFile(victim);
    auto app = changer.CreateObject();
    auto document = app->Documents()->Open(victim);
    for (const long group : changer.OfficeProcessGroups())
        ::kill(static_cast<pid_t>(-group), SIGKILL);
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
    ASSERT_EQ(failures.size(), 3u);
    for (const auto& failure : failures)
        EXPECT_NE(failure.find("LibreOffice ended unexpectedly while working on \"victim.doc\""), std::string::npos)
            << failure;
    EXPECT_EQ(ReadFile(victim), before);

    // The run goes on with a new office.
    const fs::path next = Copy("next.doc");
    EXPECT_EQ(officetest::RunChange(changer, kReplace, next), std::vector<std::string>{});
    EXPECT_NE(ReadFile(next), ReadFile(*sources / "twin.doc"));
    EXPECT_EQ(changer.OfficesStarted(), 2);
}

TEST_F(OfficeRun, WithoutLibreOfficeALegacyDocumentSaysWhatToInstall)
{
    provider::RoutingProvider changer({provider::Engine::Auto, "/nonexistent/program/soffice", std::chrono::minutes(5)});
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
    const std::string xml = testsupport::ReadZipEntry(officetest::Convert(doc, "docx", dir.path()), "word/document.xml");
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
        const std::string xml = testsupport::ReadZipEntry(officetest::Convert(doc, "docx", dir.path()), "word/document.xml");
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
