// Every real-world document of the shared corpus, read in place.

#include "automation/Word1.h"
#include "docx/Engine.h"
#include "docx/Package.h"
#include "docx/StoryText.h"
#include "tests/support/DocxWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Stories = std::vector<std::pair<int, std::u16string>>;

Stories AllStories(word::Document& doc)
{
    Stories stories;
    auto ranges = doc.StoryRanges();
    for (int i = 1; i <= ranges->Count(); ++i) {
        for (auto range = ranges->Item(i); range; range = range->NextStoryRange())
            stories.emplace_back(range->StoryType(), range->Text());
    }
    return stories;
}

std::vector<fs::path> FilesOf(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".docx" || ext == ".doc"))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The most frequent word of at least minLength ASCII letters in a text; empty when none.
std::u16string FrequentWord(const std::u16string& text, std::size_t minLength)
{
    std::map<std::u16string, int> counts;
    std::u16string word;
    auto flush = [&] {
        if (word.size() >= minLength)
            ++counts[word];
        word.clear();
    };
    for (char16_t c : text) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
            word += c;
        else
            flush();
    }
    flush();
    std::u16string best;
    int bestCount = 0;
    for (const auto& [candidate, count] : counts) {
        if (count > bestCount) {
            best = candidate;
            bestCount = count;
        }
    }
    return best;
}

std::u16string ReplacedLiterally(std::u16string text, const std::u16string& find, const std::u16string& replacement)
{
    for (auto at = text.find(find); at != std::u16string::npos; at = text.find(find, at + replacement.size()))
        text.replace(at, find.size(), replacement);
    return text;
}

// The text with each occurrence either replaced or, where the result shows it as it was,
// left alone: the result of a field the word processor makes is kept.
std::u16string ReplacedWhereEditable(const std::u16string& text, const std::u16string& find,
                                     const std::u16string& replacement, const std::u16string& result, int& kept)
{
    std::u16string out;
    std::size_t from = 0;
    for (auto at = text.find(find); at != std::u16string::npos; at = text.find(find, from)) {
        out.append(text, from, at - from);
        const bool stays = result.compare(out.size(), replacement.size(), replacement) != 0;
        kept += stays ? 1 : 0;
        out += stays ? find : replacement;
        from = at + find.size();
    }
    out.append(text, from, std::u16string::npos);
    return out;
}

std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// For every text box written twice (mc:Choice and mc:Fallback), whether both copies read alike.
std::vector<bool> TextBoxCopiesAlike(const fs::path& path)
{
    std::vector<bool> alike;
    auto package = docx::Package::Open(path);
    pugi::xml_document& xml = package->Xml(package->MainPartName());
    for (const pugi::xpath_node& node : xml.select_nodes("//mc:AlternateContent[mc:Choice and mc:Fallback]")) {
        std::vector<pugi::xml_node> chosen, copies;
        for (const auto& box : node.node().child("mc:Choice").select_nodes(".//w:txbxContent"))
            chosen.push_back(box.node());
        for (const auto& box : node.node().child("mc:Fallback").select_nodes(".//w:txbxContent"))
            copies.push_back(box.node());
        if (chosen.empty() || chosen.size() != copies.size())
            continue;
        for (std::size_t i = 0; i < chosen.size(); ++i)
            alike.push_back(docx::StoryText({chosen[i]}).Text() == docx::StoryText({copies[i]}).Text());
    }
    return alike;
}

std::set<std::string> PartsOf(const fs::path& path)
{
    const auto names = testsupport::ZipEntryNames(path);
    return {names.begin(), names.end()};
}

fs::path CorpusOrSkip()
{
    return testsupport::CorpusDir();
}

} // namespace

TEST(CorpusConformance, EveryDocumentOpensRoundTripsAndReplacesStoryByStory)
{
    const fs::path corpus = CorpusOrSkip();
    if (corpus.empty())
        GTEST_SKIP() << "The shared corpus folder is absent; set QUILLMEND_CORPUS to run this test.";
    const auto files = FilesOf(corpus / "docx");
    ASSERT_FALSE(files.empty());

    int opened = 0, roundTripped = 0, replaced = 0, withoutWord = 0, withTextBoxCopies = 0, inFields = 0;
    testsupport::TempDir dir;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        Stories original;
        try {
            auto app = docx::CreateApplication();
            auto doc = app->Documents()->Open(file);
            original = AllStories(*doc);
            ++opened;
            const fs::path copy = dir / ("same-" + file.filename().string());
            doc->SaveAs(copy);
            app->Quit();

            auto again = docx::CreateApplication()->Documents()->Open(copy);
            const Stories reread = AllStories(*again);
            EXPECT_EQ(reread, original);
            EXPECT_EQ(PartsOf(copy), PartsOf(file));
            if (reread == original)
                ++roundTripped;
        } catch (const word::Error& e) {
            ADD_FAILURE() << e.what();
            continue;
        }

        // A word of the main text, else of any story, else a shorter one: as many files as possible get a change.
        std::u16string all;
        for (const auto& story : original)
            all += story.second + u' ';
        std::u16string find = FrequentWord(original.front().second, 4);
        for (std::size_t length = 4; find.empty() && length >= 1; --length)
            find = FrequentWord(all, length);
        if (find.empty()) {
            ++withoutWord;
            continue;
        }
        const std::u16string replacement = u"[" + find + u"]";
        // Read before the engine opens the file: an open document is locked until it is saved over or closed.
        const auto alikeBefore = TextBoxCopiesAlike(file);
        try {
            auto app = docx::CreateApplication();
            auto doc = app->Documents()->Open(file);
            auto ranges = doc->StoryRanges();
            for (int i = 1; i <= ranges->Count(); ++i) {
                for (auto range = ranges->Item(i); range; range = range->NextStoryRange()) {
                    auto search = range->Find();
                    search->SetText(find);
                    search->Replacement()->SetText(replacement);
                    search->SetMatchCase(true);
                    search->Execute(word::wdReplaceAll);
                    if (range->StoryType() == word::wdTextFrameStory) {
                        // Text boxes are often short; a letter makes sure their copies get changed.
                        search->SetText(u"e");
                        search->Replacement()->SetText(u"[e]");
                        search->Execute(word::wdReplaceAll);
                    }
                }
            }
            const fs::path copy = dir / ("replaced-" + file.filename().string());
            doc->SaveAs(copy);
            const Stories result = AllStories(*docx::CreateApplication()->Documents()->Open(copy));
            if (!alikeBefore.empty())
                ++withTextBoxCopies;
            EXPECT_EQ(TextBoxCopiesAlike(copy), alikeBefore) << "both copies of a text box change alike";
            ASSERT_EQ(result.size(), original.size());
            bool same = true;
            for (std::size_t i = 0; i < original.size(); ++i) {
                std::u16string expected
                    = original[i].first == word::wdTextFrameStory
                          ? ReplacedLiterally(ReplacedLiterally(original[i].second, find, replacement), u"e", u"[e]")
                          : ReplacedWhereEditable(original[i].second, find, replacement, result[i].second, inFields);
                EXPECT_EQ(result[i].first, original[i].first);
                EXPECT_EQ(Narrow(result[i].second), Narrow(expected))
                    << "story " << i + 1 << " of type " << original[i].first << ", word " << Narrow(find);
                same = same && result[i].second == expected;
            }
            if (same)
                ++replaced;
        } catch (const word::Error& e) {
            ADD_FAILURE() << e.what();
        }
    }
    std::cout << "corpus docx: " << files.size() << " files, " << opened << " opened, " << roundTripped
              << " round-tripped, " << replaced << " replaced story by story, " << withoutWord
              << " without a letter to replace, " << withTextBoxCopies << " with text boxes written twice, " << inFields
              << " matches left in fields' results\n";
}

TEST(CorpusConformance, BrokenAndLegacyFilesFailWithADescription)
{
    const fs::path corpus = CorpusOrSkip();
    if (corpus.empty())
        GTEST_SKIP() << "The shared corpus folder is absent; set QUILLMEND_CORPUS to run this test.";
    int refused = 0, total = 0;
    for (const char* folder : {"bad", "doc"}) {
        for (const fs::path& file : FilesOf(corpus / folder)) {
            SCOPED_TRACE(file.filename().string());
            ++total;
            try {
                auto app = docx::CreateApplication();
                auto doc = app->Documents()->Open(file);
                // A package whose damage only shows when its parts are copied must fail the save instead.
                testsupport::TempDir dir;
                doc->SaveAs(dir / "out.docx");
                ADD_FAILURE() << "opened and saved";
            } catch (const word::Error& e) {
                const std::string message = e.what();
                EXPECT_NE(message.find(file.filename().string()), std::string::npos) << message;
                std::cout << "  " << folder << "/" << file.filename().string() << ": " << message << "\n";
                ++refused;
            }
        }
    }
    std::cout << "corpus bad+doc: " << total << " files, " << refused << " refused with a description\n";
}

TEST(CorpusConformance, RemovingFramesKeepsEveryCharacter)
{
    const fs::path corpus = CorpusOrSkip();
    if (corpus.empty())
        GTEST_SKIP() << "The shared corpus folder is absent; set QUILLMEND_CORPUS to run this test.";
    auto withoutMarks = [](const std::u16string& text) {
        std::u16string kept;
        for (char16_t c : text) {
            if (c != u'\r' && c != u'\a')
                kept += c;
        }
        return kept;
    };
    int framed = 0;
    testsupport::TempDir dir;
    for (const fs::path& file : FilesOf(corpus / "docx")) {
        SCOPED_TRACE(file.filename().string());
        try {
            auto app = docx::CreateApplication();
            auto doc = app->Documents()->Open(file);
            if (doc->Frames()->Count() == 0)
                continue;
            ++framed;
            const std::u16string before = doc->Range()->Text();
            automation::RemoveFrames(doc);
            EXPECT_EQ(doc->Frames()->Count(), 0);
            EXPECT_EQ(Narrow(withoutMarks(doc->Range()->Text())), Narrow(withoutMarks(before)));
            doc->SaveAs(dir / file.filename());
            EXPECT_EQ(docx::CreateApplication()->Documents()->Open(dir / file.filename())->Frames()->Count(), 0);
        } catch (const word::Error& e) {
            ADD_FAILURE() << e.what();
        }
    }
    std::cout << "corpus docx: " << framed << " files with frames, all removed\n";
}

TEST(CorpusConformance, HeaderAndFooterTypedThroughTheSelectionReadBack)
{
    const fs::path corpus = CorpusOrSkip();
    if (corpus.empty())
        GTEST_SKIP() << "The shared corpus folder is absent; set QUILLMEND_CORPUS to run this test.";
    int changed = 0, created = 0;
    testsupport::TempDir dir;
    auto typed = [](const std::u16string& old) { return old + u" (checked)"; };
    for (const fs::path& file : FilesOf(corpus / "docx")) {
        SCOPED_TRACE(file.filename().string());
        try {
            auto app = docx::CreateApplication();
            app->Documents()->Open(file);
            std::vector<std::u16string> expected;
            for (const int seek : {word::wdSeekCurrentPageHeader, word::wdSeekCurrentPageFooter}) {
                auto view = app->ActiveWindow()->ActivePane()->View();
                view->SetType(word::wdPrintView);
                view->SetSeekView(seek);
                app->Selection()->WholeStory();
                const std::u16string old = app->ActiveWindow()->Selection()->Text();
                app->ActiveWindow()->Selection()->TypeText(typed(old));
                expected.push_back(typed(old));
                ++(old.empty() ? created : changed);
            }
            const fs::path copy = dir / file.filename();
            app->ActiveDocument()->SaveAs(copy);
            app->Quit();

            auto again = docx::CreateApplication();
            again->Documents()->Open(copy);
            std::vector<std::u16string> reread;
            for (const int seek : {word::wdSeekCurrentPageHeader, word::wdSeekCurrentPageFooter}) {
                again->ActiveWindow()->ActivePane()->View()->SetSeekView(seek);
                again->Selection()->WholeStory();
                reread.push_back(again->ActiveWindow()->Selection()->Text());
            }
            // A story that ends in a table keeps its cell and row ends after the typed text.
            auto withoutCellEnds = [](std::vector<std::u16string> texts) {
                for (auto& text : texts) {
                    for (auto at = text.find(u"\r\a"); at != std::u16string::npos; at = text.find(u"\r\a"))
                        text.erase(at, 2);
                }
                return texts;
            };
            EXPECT_EQ(withoutCellEnds(reread), withoutCellEnds(expected));
        } catch (const word::Error& e) {
            ADD_FAILURE() << e.what();
        }
    }
    std::cout << "corpus docx: page-one headers and footers typed into: " << changed << " changed, " << created
              << " created or empty before\n";
}
