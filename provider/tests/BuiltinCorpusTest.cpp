// The shared corpus's .odt and .rtf files and the office twins of its Word documents
// (each converted to an OpenDocument text, and to RTF, by LibreOffice)
// under each of the thirteen changes by the built-in engine of the format: none may
// fail, and each result opens again.

#include "provider/RoutingProvider.h"
#include "provider/tests/OfficeDriver.h"
#include "provider/tests/SharedOffice.h"
#include "libreoffice/LibreOffice.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/OfficeConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace {

namespace fs = std::filesystem;

// Documents up to this size: the twins' conversion is what the test's time goes on.
constexpr std::uintmax_t kLargestTwin = 40u << 10;

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The corpus's own files of a format, and its Word documents converted to it in the shared
// office (or, run alone, in a few runs of the office's command line).
std::vector<fs::path> Twins(const fs::path& corpus, const fs::path& out, const std::string& format)
{
    std::vector<fs::path> odts, sources;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file())
            continue;
        const std::string extension = entry.path().extension().string();
        if (extension == "." + format || (format == "odt" && extension == ".ott"))
            odts.push_back(entry.path());
        else if ((extension == ".docx" || extension == ".doc") && entry.file_size() <= kLargestTwin
                 && entry.path().parent_path().filename() != "bad")
            sources.push_back(entry.path());
    }
    std::sort(sources.begin(), sources.end());
    constexpr std::size_t kChunk = 40;
    for (std::size_t from = 0; from < sources.size() && !officetest::SharedOffice().empty(); from += kChunk) {
        const std::vector<fs::path> chunk(
            sources.begin() + static_cast<std::ptrdiff_t>(from),
            sources.begin() + static_cast<std::ptrdiff_t>(std::min(sources.size(), from + kChunk)));
        officetest::ConvertAllInOffice(chunk, format, out, true);
    }
    for (std::size_t from = 0; from < sources.size() && officetest::SharedOffice().empty(); from += kChunk) {
        std::string command = "timeout -k 5 300 " + Quoted(testsupport::OfficeProgram().string())
                              + " --headless --norestore -env:UserInstallation=file://" + (out / "profile").string()
                              + " --convert-to " + format + " --outdir " + Quoted(out.string());
        for (std::size_t i = from; i < std::min(sources.size(), from + kChunk); ++i)
            command += " " + Quoted(sources[i].string());
        [[maybe_unused]] const int status = std::system((command + " >/dev/null 2>&1").c_str());
    }
    for (const auto& entry : fs::directory_iterator(out))
        if (entry.path().extension() == "." + format)
            odts.push_back(entry.path());
    std::sort(odts.begin(), odts.end());
    return odts;
}

class BuiltinCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(BuiltinCorpus, EveryChangeOfEveryTwinGoesThrough)
{
    const std::string format = GetParam();
    if (!fs::exists(libreoffice::InstalledOffice()))
        GTEST_SKIP() << "LibreOffice is not installed (" << libreoffice::InstalledOffice() << ")";
    const fs::path corpus = testsupport::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "the shared corpus is not here";
    testsupport::TempDir dir;
    fs::create_directories(dir / "twins");
    const std::vector<fs::path> twins = Twins(corpus, dir / "twins", format);
    EXPECT_GE(twins.size(), 100u) << "the office converted too few of the corpus's documents";
    provider::RoutingProvider engine;
    int runs = 0;
    for (const officetest::Change& change : officetest::TheThirteenChanges()) {
        const fs::path work = dir / change.name;
        fs::create_directories(work);
        for (const fs::path& twin : twins) {
            const fs::path copy = work / twin.filename();
            fs::copy_file(twin, copy);
            const auto failures = officetest::RunChange(engine, change, copy);
            ++runs;
            for (const std::string& failure : failures)
                ADD_FAILURE() << change.name << " on " << twin.filename().string() << ": " << failure;
            try {
                officetest::ReadStories(engine, copy);
            } catch (const word::Error& error) {
                ADD_FAILURE() << change.name << " on " << twin.filename().string() << ", read again: " << error.what();
            }
        }
    }
    std::cout << "  " << twins.size() << " documents, " << runs << " changes\n";
}

INSTANTIATE_TEST_SUITE_P(Formats, BuiltinCorpus, ::testing::Values("odt", "rtf"));

} // namespace
