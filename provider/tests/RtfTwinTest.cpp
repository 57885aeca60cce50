// The RTF engine held to the .docx engine: each of the thirteen changes on RTF
// documents and their .docx twins (the same stories, objects and formatting),
// every story read back by the engine of its format, must give the same text.
// The RTF file's bytes may differ from what they were only in text: every other
// token (control words, groups, pictures, fields' codes) is kept, in its order;
// recorded as revisions, only the revisions' own marks are added besides.

#include "provider/RoutingProvider.h"
#include "provider/tests/ObjectFixtures.h"
#include "provider/tests/OfficeDriver.h"
#include "rtf/Tokenizer.h"
#include "tests/support/DocxWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;
using officetest::Readable;

struct Pair {
    std::string name;
    std::function<void(const fs::path&)> docx;
    std::function<void(const fs::path&, bool tracked)> rtf;
};

// The RTF file of a pair that tracks changes: \revisions among the document's settings.
void Tracking(const fs::path& path)
{
    std::string bytes = testsupport::ReadFile(path);
    bytes.insert(bytes.find("\\ansi"), "\\revisions");
    std::ofstream(path, std::ios::binary) << bytes;
}

const std::vector<Pair>& Pairs()
{
    static const std::vector<Pair> pairs = {
        {"rich", officetest::WriteRichDocx, officetest::WriteRichRtf},
        {"shapes", officetest::WriteShapesDocx,
         [](const fs::path& path, bool tracked) {
             officetest::WriteShapesRtf(path);
             if (tracked)
                 Tracking(path);
         }},
        {"lists", officetest::WriteListsDocx,
         [](const fs::path& path, bool tracked) {
             officetest::WriteListsRtf(path);
             if (tracked)
                 Tracking(path);
         }},
    };
    return pairs;
}

// A token as the byte check compares it: a control word without the space that may end it.
std::string Key(const rtf::Token& token, std::string_view bytes)
{
    if (token.kind == rtf::TokenKind::Word)
        return "\\" + std::string(token.name) + (token.hasParameter ? std::to_string(token.parameter) : "");
    return std::string(bytes.substr(token.begin, token.end - token.begin));
}

bool IsText(const rtf::Token& token)
{
    static const std::set<std::string_view> kCharacterWords
        = {"par", "tab", "line", "page", "column", "u", "emdash", "endash", "bullet", "lquote", "rquote",
           "ldblquote", "rdblquote", "emspace", "enspace"};
    switch (token.kind) {
    case rtf::TokenKind::Text:
    case rtf::TokenKind::Hex: return true;
    case rtf::TokenKind::Symbol: return std::string_view("\\{}~-_").find(token.name) != std::string_view::npos;
    case rtf::TokenKind::Word: return kCharacterWords.contains(token.name);
    default: return false;
    }
}

bool IsRevisionMark(const rtf::Token& token)
{
    static const std::set<std::string_view> kWords
        = {"revised", "revauth", "revdttm", "deleted", "revauthdel", "revdttmdel", "revisions", "revtbl"};
    return token.kind == rtf::TokenKind::Open || token.kind == rtf::TokenKind::Close
           || (token.kind == rtf::TokenKind::Symbol && token.name == "*")
           || (token.kind == rtf::TokenKind::Word && kWords.contains(token.name));
}

// The tokens of the output that are not in the input, and those of the input that are
// gone, as a longest common subsequence leaves them; each must be text (or, recorded, a
// revision's mark). One line per token that is not.
std::string NonTextChanges(const std::string& before, const std::string& after, bool recorded)
{
    auto tokens = [](const std::string& bytes) {
        std::vector<rtf::Token> list;
        rtf::Tokenizer tokenizer(bytes);
        for (rtf::Token t = tokenizer.Next(); t.kind != rtf::TokenKind::End; t = tokenizer.Next())
            if (t.kind != rtf::TokenKind::Ignored)
                list.push_back(t);
        return list;
    };
    const auto a = tokens(before);
    // A header or footer of a kind the document had none of was made by typing into it: new as a whole.
    std::set<std::string_view> kinds;
    for (const auto& t : a)
        if (t.kind == rtf::TokenKind::Word && (t.name.starts_with("header") || t.name.starts_with("footer")))
            kinds.insert(t.name);
    std::vector<rtf::Token> b;
    const auto all = tokens(after);
    for (std::size_t j = 0; j < all.size(); ++j) {
        const bool made = all[j].kind == rtf::TokenKind::Open && j + 1 < all.size()
                          && all[j + 1].kind == rtf::TokenKind::Word
                          && (all[j + 1].name == "header" || all[j + 1].name == "footer")
                          && !kinds.contains(all[j + 1].name);
        if (!made) {
            b.push_back(all[j]);
            continue;
        }
        for (int depth = 0; j < all.size(); ++j) {
            depth += all[j].kind == rtf::TokenKind::Open;
            if (all[j].kind == rtf::TokenKind::Close && --depth == 0)
                break;
        }
    }
    std::vector<std::string> ka, kb;
    for (const auto& t : a)
        ka.push_back(Key(t, before));
    for (const auto& t : b)
        kb.push_back(Key(t, after));
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::vector<std::uint32_t>> lcs(n + 1, std::vector<std::uint32_t>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            lcs[i][j] = ka[i] == kb[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    // Which tokens of each the common subsequence takes.
    std::vector<bool> keptA(n, false), keptB(m, false);
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
        if (ka[i] == kb[j]) {
            keptA[i++] = true;
            keptB[j++] = true;
        } else if (lcs[i][j + 1] >= lcs[i + 1][j]) {
            ++j;
        } else {
            ++i;
        }
    }
    std::string faults;
    for (std::size_t j = 0; j < m; ++j)
        if (!keptB[j] && !IsText(b[j]) && !(recorded && IsRevisionMark(b[j])))
            faults += "added " + kb[j] + "\n";
    for (std::size_t i = 0; i < n; ++i)
        if (!keptA[i] && !IsText(a[i]))
            faults += "removed " + ka[i] + "\n";
    return faults;
}

void ExpectSameStories(const officetest::StoryTexts& rtf, const officetest::StoryTexts& docx)
{
    for (const auto& [type, texts] : docx.byType) {
        const auto found = rtf.byType.find(type);
        if (found == rtf.byType.end()) {
            ADD_FAILURE() << "story " << type << " missing; .docx: " << Readable(texts.front());
            continue;
        }
        ASSERT_EQ(found->second.size(), texts.size()) << "stories of type " << type;
        for (std::size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(Readable(found->second[i]), Readable(texts[i])) << "story " << type << " #" << i + 1;
    }
    for (const auto& [type, texts] : rtf.byType)
        EXPECT_TRUE(docx.byType.contains(type)) << "story " << type << " only in RTF: " << Readable(texts.front());
    EXPECT_EQ(Readable(rtf.header), Readable(docx.header)) << "page one's header";
    EXPECT_EQ(Readable(rtf.footer), Readable(docx.footer)) << "page one's footer";
}

class RtfTwins : public ::testing::TestWithParam<std::size_t> {
protected:
    testsupport::TempDir dir;
    provider::RoutingProvider engines{provider::RoutingOptions{provider::Engine::Builtin, {}, {}}};
};

TEST_P(RtfTwins, EveryChangeGivesTheDocxEngineText)
{
    const officetest::Change& change = officetest::TheThirteenChanges().at(GetParam());
    for (const Pair& pair : Pairs()) {
        SCOPED_TRACE(pair.name + " after " + change.name);
        const fs::path docx = dir / (pair.name + ".docx");
        const fs::path rtf = dir / (pair.name + ".rtf");
        const fs::path tracked = dir / (pair.name + "-tracked.rtf");
        pair.docx(docx);
        pair.rtf(rtf, false);
        pair.rtf(tracked, true);
        const officetest::StoryTexts before = officetest::ReadStories(engines, rtf);
        ExpectSameStories(before, officetest::ReadStories(engines, docx));
        const std::string original = testsupport::ReadFile(rtf);
        const std::string originalTracked = testsupport::ReadFile(tracked);

        EXPECT_EQ(officetest::RunChange(engines, change, docx), std::vector<std::string>{});
        EXPECT_EQ(officetest::RunChange(engines, change, rtf), std::vector<std::string>{});
        EXPECT_EQ(officetest::RunChange(engines, change, tracked), std::vector<std::string>{});
        const officetest::StoryTexts after = officetest::ReadStories(engines, rtf);
        ExpectSameStories(after, officetest::ReadStories(engines, docx));
        {
            SCOPED_TRACE("recorded as revisions, read with them accepted");
            ExpectSameStories(officetest::ReadStories(engines, tracked), after);
        }
        EXPECT_EQ(NonTextChanges(original, testsupport::ReadFile(rtf), false), "");
        EXPECT_EQ(NonTextChanges(originalTracked, testsupport::ReadFile(tracked), true), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, RtfTwins, ::testing::Range<std::size_t>(0, 13),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                             return officetest::TheThirteenChanges().at(param.param).name;
                         });

} // namespace
