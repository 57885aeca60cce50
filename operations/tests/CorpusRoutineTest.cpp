// Every operation over the shared corpus of real-world documents, each on a
// temporary copy: the routine never escapes with a failure, and a document is
// either left byte for byte or saved so that it opens again.

#include "operations/Catalogue.h"
#include "operations/tests/EngineDocs.h"
#include "operations/tests/RoutineHarness.h"
#include "tests/support/DocxWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> DocumentsIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() != ".md")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

QStringList AnswersFor(const std::string& name)
{
    if (name == "AddXBeforeEveryY" || name == "AddXAfterEveryY" || name == "FindAndReplace")
        return {"e", "\xC3\xA9"};
    if (name == "RemoveUserText" || name == "AddToEndOfEachLine" || name == "AddToBeginningOfEachLine")
        return {"e"};
    return {};
}

TEST(Corpus, BrokenFilesAreReportedOnceAndLeftAlone)
{
    const fs::path corpus = testsupport::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "the shared corpus is not available";
    for (const auto& original : DocumentsIn(corpus / "bad")) {
        for (const auto& entry : operations::Catalogue()) {
            if (!entry.routine)
                continue;
            const std::string name = entry.routineName;
            SCOPED_TRACE(original.filename().string() + " / " + name);
            testsupport::TempDir dir;
            const fs::path copy = dir / original.filename();
            fs::copy_file(original, copy);
            optest::EngineProvider provider;
            optest::Harness h(provider);
            for (const auto& answer : AnswersFor(name))
                h.answers << answer;
            h.Run(entry.routine, QString::fromStdString(copy.string()));
            ASSERT_EQ(h.reporter.reports.size(), 1u);
            const bool line = name == "AddToEndOfEachLine" || name == "AddToBeginningOfEachLine";
            EXPECT_EQ(h.reporter.reports[0].statement, line ? 106 : 102);
            EXPECT_TRUE(
                h.reporter.reports[0].description.contains(QString::fromStdString(original.filename().string())))
                << h.reporter.reports[0].description.toStdString();
            EXPECT_EQ(testsupport::ReadFile(copy), testsupport::ReadFile(original));
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
        }
    }
}

class CorpusOperation : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusOperation, RealDocumentsAreChangedOrLeftWholeAndStillOpen)
{
    const fs::path corpus = testsupport::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "the shared corpus is not available";
    const std::string name = GetParam();
    operations::Routine routine = nullptr;
    for (const auto& entry : operations::Catalogue())
        if (entry.routineName && name == entry.routineName)
            routine = entry.routine;
    ASSERT_TRUE(routine);
    int changed = 0;
    for (const auto& original : DocumentsIn(corpus / "docx")) {
        SCOPED_TRACE(original.filename().string());
        testsupport::TempDir dir;
        const fs::path copy = dir / original.filename();
        fs::copy_file(original, copy);
        fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add); // the corpus is read-only
        optest::EngineProvider provider;
        optest::Harness h(provider);
        for (const auto& answer : AnswersFor(name))
            h.answers << answer;
        h.Run(routine, QString::fromStdString(copy.string()));
        for (const auto& r : h.reporter.reports)
            ADD_FAILURE() << "report at " << r.statement << ": " << r.description.toStdString();

        if (testsupport::ReadFile(copy) == testsupport::ReadFile(original))
            continue;
        ++changed;
        EXPECT_NO_THROW(optest::ReadStories(copy));
    }
    EXPECT_GT(changed, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, CorpusOperation,
                         ::testing::Values("AddToBeginningOfEachLine", "AddToEndOfEachLine", "AddXBeforeEveryY",
                                           "AddXAfterEveryY", "RemoveAllSpaces", "RemoveBlankLines", "RemoveAlpha",
                                           "RemoveNumeric", "RemoveAlphaNumeric", "RemoveNonAlphaNumeric",
                                           "RemoveUserText", "FindAndReplace", "RemoveAllSpacesExceptSingle"),
                         [](const auto& param) { return param.param; });

} // namespace
