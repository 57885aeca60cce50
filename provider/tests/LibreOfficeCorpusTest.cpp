// Every Word 97-2003 document of the shared corpus under each of the thirteen
// changes: it is changed, keeping every object it holds, or its failure names it
// and says why.

#include "provider/RoutingProvider.h"
#include "provider/tests/ObjectCensus.h"
#include "provider/tests/OfficeDriver.h"
#include "libreoffice/LibreOffice.h"
#include "tests/support/DocxWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;

// Documents no change can be made to, and what their failure must say.
const std::map<std::string, std::string> kRefused = {
    {"poi-PasswordProtected.doc", "password"},
};

std::vector<std::string> CorpusDocuments()
{
    std::vector<std::string> names;
    const fs::path corpus = testsupport::CorpusDir();
    if (!corpus.empty() && fs::is_directory(corpus / "doc"))
        for (const auto& entry : fs::directory_iterator(corpus / "doc"))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    if (names.empty())
        names.emplace_back(); // a test that says the corpus is not here
    return names;
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param.empty() ? "absent" : info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// Whether the change has anything to do in this text (paragraphs end in "\n").
bool ActsOn(const std::string& change, const std::u16string& text)
{
    auto any = [&](auto predicate) { return std::any_of(text.begin(), text.end(), predicate); };
    auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    if (change == "AddXBeforeEveryY")
        return text.find(u'a') != std::u16string::npos;
    if (change == "AddXAfterEveryY")
        return text.find(u'e') != std::u16string::npos;
    if (change == "RemoveAllSpaces")
        return text.find(u' ') != std::u16string::npos;
    if (change == "RemoveBlankLines")
        return std::count(text.begin(), text.end(), u'\n') > 1;
    if (change == "RemoveUserText")
        return text.find(u"ta") != std::u16string::npos;
    if (change == "FindAndReplace")
        return text.find(u"be") != std::u16string::npos;
    if (change == "RemoveAlpha")
        return any(letter);
    if (change == "RemoveNumeric")
        return any(digit);
    if (change == "RemoveAlphaNumeric")
        return any([&](char16_t c) { return letter(c) || digit(c); });
    if (change == "RemoveNonAlphaNumeric")
        return any([&](char16_t c) { return !letter(c) && !digit(c) && c != u' ' && c != u'\t' && c != u'\n'; });
    if (change == "RemoveAllSpacesExceptSingle")
        return text.find(u"  ") != std::u16string::npos;
    return !text.empty(); // the line changes
}

class CorpusDocument : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite()
    {
        if (fs::exists(libreoffice::InstalledOffice()))
            changer = std::make_unique<provider::RoutingProvider>();
    }
    static void TearDownTestSuite() { changer.reset(); }
    void SetUp() override
    {
        if (!changer)
            GTEST_SKIP() << "LibreOffice is not installed (" << libreoffice::InstalledOffice() << ")";
        if (GetParam().empty())
            GTEST_SKIP() << "the shared corpus is not here";
    }

    static std::unique_ptr<provider::RoutingProvider> changer;
};

std::unique_ptr<provider::RoutingProvider> CorpusDocument::changer;

TEST_P(CorpusDocument, EveryChangeChangesItOrSaysWhyNot)
{
    const std::string& name = GetParam();
    const fs::path original = testsupport::CorpusDir() / "doc" / name;
    const std::string stem = original.stem().string();
    const std::string extension = original.extension().string();
    const auto refused = kRefused.find(name);
    testsupport::TempDir dir;

    std::vector<fs::path> changed;
    std::vector<std::string> changedBy;
    for (const officetest::Change& change : officetest::TheThirteenChanges()) {
        SCOPED_TRACE(name + " under " + change.name);
        const std::string copyName = stem + "-" + change.name + extension;
        const fs::path copy = dir / copyName;
        fs::copy_file(original, copy);
        fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
        const std::string before = ReadFile(copy);
        const auto failures = officetest::RunChange(*changer, change, copy);
        if (failures.empty()) {
            std::cout << "  " << name << " " << change.name << ": changed\n";
            EXPECT_TRUE(refused == kRefused.end()) << "changed, though it should fail saying " << refused->second;
            changed.push_back(copy);
            changedBy.push_back(change.name);
            continue;
        }
        std::cout << "  " << name << " " << change.name << ": failed: " << failures.front() << "\n";
        EXPECT_EQ(ReadFile(copy), before) << "a failed document is left as it was";
        EXPECT_NE(failures.front().find("\"" + copyName + "\""), std::string::npos)
            << "the failure does not name the document: " << failures.front();
        if (refused == kRefused.end())
            ADD_FAILURE() << "not changed: " << failures.front();
        else
            EXPECT_NE(failures.front().find(refused->second), std::string::npos)
                << "the failure does not say " << refused->second << ": " << failures.front();
    }
    if (changed.empty())
        return;

    // Every object the document held is still there, and the text did change.
    const fs::path reference = dir / (stem + "-original" + extension);
    fs::copy_file(original, reference);
    std::vector<fs::path> all = {reference};
    all.insert(all.end(), changed.begin(), changed.end());
    fs::create_directory(dir / "odt");
    std::vector<fs::path> odts;
    try {
        odts = officetest::AsOdt(all, dir / "odt");
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    const officetest::Census before = officetest::CensusOfOdt(odts[0]);
    const std::u16string text = officetest::BodyText(odts[0]);
    std::cout << "  " << name << ": " << officetest::Describe(before) << "\n";
    for (std::size_t i = 0; i < changed.size(); ++i) {
        SCOPED_TRACE(name + " under " + changedBy[i]);
        std::vector<std::string> ignored = {officetest::kEmptyParagraph, officetest::kEmptyCell};
        if (changedBy[i] == "AddToBeginningOfEachLine" || changedBy[i] == "AddToEndOfEachLine")
            ignored.clear();
        EXPECT_EQ(officetest::LostKinds(before, officetest::CensusOfOdt(odts[i + 1]), ignored), "")
            << "kinds whose count changed";
        if (ActsOn(changedBy[i], text)) {
            EXPECT_NE(officetest::BodyText(odts[i + 1]), text) << "saved, but its text is as it was";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Doc, CorpusDocument, ::testing::ValuesIn(CorpusDocuments()), TestName);

} // namespace
