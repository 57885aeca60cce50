// The LibreOffice back end is a module the routing provider loads at the first document
// that needs it. This program links no part of it (nor UNO), so what its process maps is
// what the provider made it map.

#include "provider/LibreOfficeModule.h"
#include "provider/RoutingProvider.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/OfficeConvert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <typeinfo>

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// The lines of /proc/self/maps that name this text.
std::vector<std::string> Mapped(const std::string& text)
{
    // Each line of /proc/self/maps is one mapping of this process, and a library usually takes
    // several, so one match can give several lines; any substring of the line counts, path
    // included. If the file cannot be opened the loop reads nothing and the result is empty.
    std::ifstream maps("/proc/self/maps");
    std::vector<std::string> lines;
    for (std::string line; std::getline(maps, line);)
        if (line.find(text) != std::string::npos)
            lines.push_back(line);
    return lines;
}

// The name occurs twice, so a replace-all gives "Dear Bob,\rBob wrote.\r" as the tests expect,
// each paragraph ending in \r in the range's text.
void WriteLetter(const fs::path& path)
{
    testsupport::DocxSpec spec;
    spec.body = testsupport::Para("Dear Alice,") + testsupport::Para("Alice wrote.");
    testsupport::WriteDocx(path, spec);
}

// Replaces Alice in the main text through the application, as a routine would, and saves.
std::u16string ReplaceAlice(word::Application& app, const fs::path& path)
{
    // Open, find and save all go through the given application, so whichever back end the provider
    // chose for the file does the work; the returned text is read after SaveAs from the same open
    // document.
    const auto document = app.Documents()->Open(path);
    const auto find = document->Range()->Find();
    find->SetText(u"Alice");
    find->Replacement()->SetText(u"Bob");
    find->Execute(word::wdReplaceAll);
    document->SaveAs(path);
    return document->Range()->Text();
}

// A file that reads as a Word 97-2003 document by its first bytes.
void WriteLegacyMagic(const fs::path& path)
{
    // The signature is written as a C string, which stops at the first zero byte, and it holds
    // none; the 512 zero bytes go in as a std::string, which writes its full length.
    std::ofstream(path, std::ios::binary) << "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" << std::string(512, '\0');
}

// Only word::Error is caught and turned into its message; any other exception passes up to the
// test. A successful open returns "(opened)", so a caller's substring checks then fail showing
// that text.
std::string FailureOf(word::Application& app, const fs::path& path)
{
    try {
        app.Documents()->Open(path);
    } catch (const word::Error& e) {
        return e.what();
    }
    return "(opened)";
}

} // namespace

TEST(LoadedOnDemand, DocxRunMapsNoUnoLibraryAndLegacyRunDoes)
{
    // Under the threadsafe death-test style the child process runs this test again from its start,
    // so it makes and writes a folder of its own; this one is the parent's, used by the legacy
    // half.
    TempDir dir;
    WriteLetter(dir / "letter.docx");
    // In a process of its own: an earlier test of this program may have loaded the module.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child passes only if the replacement gave the expected text and neither any libuno
    // library nor the module file is mapped after a .docx was opened, changed and saved; what is
    // mapped goes to stderr, which the empty pattern accepts whatever it holds.
    EXPECT_EXIT(
        {
            provider::RoutingProvider provider;
            const auto app = provider.CreateObject();
            const bool replaced = ReplaceAlice(*app, dir / "letter.docx") == u"Dear Bob,\rBob wrote.\r";
            app->Quit();
            for (const auto& line : Mapped("libuno"))
                std::cerr << "mapped: " << line << "\n";
            for (const auto& line : Mapped(libreoffice::kModuleFile))
                std::cerr << "mapped: " << line << "\n";
            const bool clean = Mapped("libuno").empty() && Mapped(libreoffice::kModuleFile).empty();
            fs::remove_all(dir.path()); // the child's own folder: exit leaves destructors unrun
            std::exit(replaced && clean ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");

    // The legacy half runs in this process: a .doc made from the letter by the installed office
    // must be changed through the provider, which loads the module and starts one office, after
    // which both the UNO runtime and the module are mapped here.
    if (testsupport::OfficeProgram().empty())
        GTEST_SKIP() << "LibreOffice is not installed; the legacy half needs it";
    const fs::path doc = testsupport::ConvertWithOffice(dir / "letter.docx", "doc", dir.path());
    provider::RoutingProvider provider;
    const auto app = provider.CreateObject();
    EXPECT_EQ(ReplaceAlice(*app, doc), u"Dear Bob,\rBob wrote.\r");
    EXPECT_EQ(provider.OfficesStarted(), 1);
    EXPECT_EQ(provider.OfficeProcessGroups().size(), 1u);
    EXPECT_FALSE(Mapped("libuno_cppu").empty());
    EXPECT_FALSE(Mapped(libreoffice::kModuleFile).empty());
    app->Quit();
}

TEST(LoadedOnDemand, ModuleErrorsAreCaughtAsOurOwnTypes)
{
    // libstdc++ matches a handler by the type's name, so the module's own copies of
    // word::Error and OfficeUnavailable are caught as the program's.
    const auto& module = provider::LoadLibreOfficeModule(provider::InstalledLibreOfficeModule());
    // The module is loaded directly, without the routing provider, with a pool whose office
    // program does not exist, so opening a file with the legacy signature must fail with
    // OfficeUnavailable naming that path.
    const auto app = module.CreateApplication(module.CreatePool({"/nonexistent/soffice", std::chrono::seconds(5)}));
    TempDir dir;
    WriteLegacyMagic(dir / "letter.doc");
    try {
        app->Documents()->Open(dir / "letter.doc");
        ADD_FAILURE() << "opened without an office";
    } catch (const libreoffice::OfficeUnavailable& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/soffice"), std::string::npos) << e.what();
        // Compares the dynamic type, so an exception of a class derived from OfficeUnavailable
        // would fail here even though the handler caught it.
        EXPECT_EQ(typeid(e), typeid(libreoffice::OfficeUnavailable));
    }
    EXPECT_THROW(app->ActiveDocument(), word::Error); // "No document is open.", thrown inside the module
}

TEST(LoadedOnDemand, LegacyDocumentSaysWhatToInstallAndDocxStillChanges)
{
    TempDir dir;
    // A text file with a library's extension, so loading it as the module fails and the message
    // must name it.
    std::ofstream(dir / "garbage.so") << "not a library";
    fs::path libc;
    // The path starts at the first '/' of the mapping line; if this process maps no file by that
    // name, the case that uses it is left out.
    if (const auto lines = Mapped("/libc.so.6"); !lines.empty())
        libc = lines.front().substr(lines.front().find('/'));
    // what names the case in the trace, module and soffice fill RoutingOptions, and said lists
    // substrings the .doc failure must each contain.
    struct Case {
        const char* what;
        fs::path module;
        fs::path soffice;
        std::vector<std::string> said;
    };
    const std::string installModule = " Install the quillmend-libreoffice package (Debian: apt install "
                                      "quillmend-libreoffice) to change it.";
    const std::string installWriter
        = " Install LibreOffice Writer (Debian: apt install libreoffice-writer) to change it.";
    const Case cases[] = {
        {"module not installed",
         dir / "none.so",
         {},
         {"\"letter.doc\" is a Word 97-2003 document (.doc), which is changed through LibreOffice, but Quillmend's "
          "LibreOffice support is not installed."
          + installModule}},
        {"module cannot be loaded",
         dir / "garbage.so",
         {},
         {"but LibreOffice cannot be used: Quillmend's LibreOffice support could not be loaded (", "garbage.so",
          installWriter}},
        {"office not installed",
         {},
         "/nonexistent/soffice",
         {"but LibreOffice cannot be used: LibreOffice is not installed", installWriter}},
    };
    // These two cases need values known only when the program is built or run, so they are added
    // after the fixed table.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back({"a module of an earlier build, built against other headers",
                   QUILLMEND_EARLIER_MODULE,
                   {},
                   {"Quillmend's LibreOffice support (" + std::string(QUILLMEND_EARLIER_MODULE)
                        + ") is not of this version of Quillmend.",
                    installModule}});
    if (!libc.empty())
        all.push_back({"a library that is no module of ours",
                       libc,
                       {},
                       {"Quillmend's LibreOffice support (" + libc.string() + ") is not of this version of Quillmend.",
                        installModule}});
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        // Both files are written again each time because the case before saved letter.docx with
        // Bob in place of Alice.
        WriteLegacyMagic(dir / "letter.doc");
        WriteLetter(dir / "letter.docx");
        provider::RoutingOptions options;
        options.libreOfficeModule = c.module;
        options.soffice = c.soffice;
        provider::RoutingProvider provider(options);
        const auto app = provider.CreateObject();
        const std::string failure = FailureOf(*app, dir / "letter.doc");
        for (const std::string& part : c.said)
            EXPECT_NE(failure.find(part), std::string::npos) << failure;
        // After the .doc failed, the same application must still change a .docx, and no office
        // process group may have been started in any case.
        EXPECT_EQ(ReplaceAlice(*app, dir / "letter.docx"), u"Dear Bob,\rBob wrote.\r");
        EXPECT_TRUE(provider.OfficeProcessGroups().empty());
        app->Quit();
    }
}
