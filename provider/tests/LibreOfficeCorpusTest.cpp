// Every Word 97-2003 document of the shared corpus under each of the thirteen
// changes: it is changed, keeping every object it holds, or its failure names it
// and says why.

#include "provider/RoutingProvider.h"
#include "provider/tests/ObjectCensus.h"
#include "provider/tests/OfficeDriver.h"
#include "provider/tests/SharedOffice.h"
#include "libreoffice/LibreOffice.h"
#include "tests/support/DocxWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;

// Documents no change can be made to, what their failure must say, and what it
// must not (the real reason, not a guess beside it).
struct Refusal {
    std::string says;
    std::string notSays;
};
const std::map<std::string, Refusal> kRefused = {
    {"poi-PasswordProtected.doc", {"password", "damaged"}}, // encrypted: its FIB has fEncrypted set
};

bool IsLineChange(const std::string& name)
{
    return name == "AddToBeginningOfEachLine" || name == "AddToEndOfEachLine";
}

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

// Whether two paragraphs outside tables follow each other (paragraphs end in
// "\n", those in cells in "\a"): a mark the removal of marks can take.
bool TwoParagraphsInARow(const std::u16string& text)
{
    bool previousOutside = false;
    for (const char16_t c : text) {
        if (c == u'\n' && previousOutside)
            return true;
        if (c == u'\n' || c == u'\a')
            previousOutside = c == u'\n';
    }
    return false;
}

// Whether the change has anything to do in this text (see BodyText).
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
        return TwoParagraphsInARow(text);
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
        return any([&](char16_t c) {
            return !letter(c) && !digit(c) && std::u16string_view(u" \t\n\a").find(c) == std::u16string_view::npos;
        });
    if (change == "RemoveAllSpacesExceptSingle")
        return text.find(u"  ") != std::u16string::npos;
    return !text.empty(); // the line changes
}

class CorpusDocument : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite()
    {
        if (!fs::exists(libreoffice::InstalledOffice()))
            return;
        changer = std::make_unique<provider::RoutingProvider>(officetest::OfficeOptions());
        reader = std::make_unique<provider::RoutingProvider>(officetest::OfficeOptions(provider::Engine::LibreOffice));
    }
    static void TearDownTestSuite()
    {
        changer.reset();
        reader.reset();
    }
    void SetUp() override
    {
        if (!changer)
            GTEST_SKIP() << "LibreOffice is not installed (" << libreoffice::InstalledOffice() << ")";
        if (GetParam().empty())
            GTEST_SKIP() << "the shared corpus is not here";
    }

    static std::unique_ptr<provider::RoutingProvider> changer;
    static std::unique_ptr<provider::RoutingProvider> reader;
};

std::unique_ptr<provider::RoutingProvider> CorpusDocument::changer;
std::unique_ptr<provider::RoutingProvider> CorpusDocument::reader;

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
            EXPECT_TRUE(refused == kRefused.end()) << "changed, though it should fail saying " << refused->second.says;
            changed.push_back(copy);
            changedBy.push_back(change.name);
            continue;
        }
        std::cout << "  " << name << " " << change.name << ": failed: " << failures.front() << "\n";
        EXPECT_EQ(ReadFile(copy), before) << "a failed document is left as it was";
        EXPECT_TRUE(failures.front().find("\"" + copyName + "\"") != std::string::npos)
            << "the failure does not name the document: " << failures.front();
        if (refused == kRefused.end()) {
            ADD_FAILURE() << "not changed: " << failures.front();
        } else {
            EXPECT_TRUE(failures.front().find(refused->second.says) != std::string::npos)
                << "the failure does not say " << refused->second.says << ": " << failures.front();
            EXPECT_TRUE(failures.front().find(refused->second.notSays) == std::string::npos)
                << "the failure says " << refused->second.notSays << ": " << failures.front();
        }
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
    std::u16string mainBefore;
    for (std::size_t i = 0; i < changed.size(); ++i) {
        SCOPED_TRACE(name + " under " + changedBy[i]);
        officetest::Census after = officetest::CensusOfOdt(odts[i + 1]);
        if (IsLineChange(changedBy[i])) {
            // x typed into the empty header or footer of the first page makes one, as
            // Word and the engine do.
            for (const char* kind : {"page style with a header", "page style with a footer"}) {
                const int was = before.contains(kind) ? before.at(kind) : 0;
                if (after[kind] == was + 1)
                    after[kind] = was;
            }
            try {
                if (mainBefore.empty())
                    mainBefore = officetest::ReadStories(*reader, reference).byType.at(word::wdMainTextStory).at(0);
                const auto stories = officetest::ReadStories(*reader, changed[i]);
                EXPECT_EQ(officetest::EmptyParagraphs(stories.byType.at(word::wdMainTextStory).at(0)),
                          officetest::EmptyParagraphs(mainBefore))
                    << "empty paragraphs and table cells";
            } catch (const std::exception& e) {
                ADD_FAILURE() << "cannot read it back: " << e.what();
            }
        }
        EXPECT_EQ(officetest::LostKinds(before, after, officetest::KindsTheChangeAlters(changedBy[i])), "")
            << "kinds whose count changed";
        if (ActsOn(changedBy[i], text)) {
            EXPECT_NE(officetest::BodyText(odts[i + 1]), text) << "saved, but its text is as it was";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Doc, CorpusDocument, ::testing::ValuesIn(CorpusDocuments()), TestName);

} // namespace
