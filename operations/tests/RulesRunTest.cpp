// A run of many replacements: the same stories as one replace per rule, from one open
// and one save; regular expressions; the matches a run keeps.

#include "operations/AddRemove.h"
#include "operations/tests/EngineDocs.h"
#include "operations/tests/RoutineHarness.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/RulesSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using optest::Readable;

// The engine behind a seam that counts what reaches the file: opening and saving.
struct Counts {
    int opened = 0;
    int saved = 0;
};

class CountingDocument : public word::Document {
public:
    CountingDocument(std::shared_ptr<word::Document> inner, Counts& counts)
        : m_inner(std::move(inner))
        , m_counts(counts)
    {
    }
    int ProtectionType() override { return m_inner->ProtectionType(); }
    void Unprotect() override { m_inner->Unprotect(); }
    std::u16string Name() override { return m_inner->Name(); }
    std::shared_ptr<word::Frames> Frames() override { return m_inner->Frames(); }
    std::shared_ptr<word::Paragraphs> Paragraphs() override { return m_inner->Paragraphs(); }
    std::shared_ptr<word::Range> Range() override { return m_inner->Range(); }
    std::shared_ptr<word::StoryRanges> StoryRanges() override { return m_inner->StoryRanges(); }
    files::PendingSave SaveAs(const fs::path& path) override
    {
        ++m_counts.saved;
        return m_inner->SaveAs(path);
    }

private:
    std::shared_ptr<word::Document> m_inner;
    Counts& m_counts;
};

class CountingDocuments : public word::Documents {
public:
    CountingDocuments(std::shared_ptr<word::Documents> inner, Counts& counts)
        : m_inner(std::move(inner))
        , m_counts(counts)
    {
    }
    std::shared_ptr<word::Document> Open(const fs::path& path) override
    {
        ++m_counts.opened;
        return std::make_shared<CountingDocument>(m_inner->Open(path), m_counts);
    }

private:
    std::shared_ptr<word::Documents> m_inner;
    Counts& m_counts;
};

class CountingApplication : public word::Application {
public:
    CountingApplication(std::shared_ptr<word::Application> inner, Counts& counts)
        : m_inner(std::move(inner))
        , m_counts(counts)
    {
    }
    std::shared_ptr<word::Documents> Documents() override
    {
        return std::make_shared<CountingDocuments>(m_inner->Documents(), m_counts);
    }
    std::shared_ptr<word::Document> ActiveDocument() override
    {
        return std::make_shared<CountingDocument>(m_inner->ActiveDocument(), m_counts);
    }
    std::shared_ptr<word::Window> ActiveWindow() override { return m_inner->ActiveWindow(); }
    std::shared_ptr<word::Selection> Selection() override { return m_inner->Selection(); }
    std::u16string Name() override { return m_inner->Name(); }
    void Quit() override { m_inner->Quit(); }

private:
    std::shared_ptr<word::Application> m_inner;
    Counts& m_counts;
};

class CountingProvider : public word::Provider {
public:
    std::shared_ptr<word::Application> CreateObject() override
    {
        return std::make_shared<CountingApplication>(m_engine.CreateObject(), counts);
    }
    std::shared_ptr<word::Application> GetObject() override { return m_engine.GetObject(); }
    Counts counts;

private:
    testsupport::EngineProvider m_engine;
};

std::vector<operations::ReplaceRule> Rules(const std::vector<std::pair<std::string, std::string>>& texts)
{
    std::vector<operations::ReplaceRule> rules;
    for (const auto& [find, replacement] : texts)
        rules.push_back({QString::fromStdString(find), QString::fromStdString(replacement)});
    return rules;
}

QString PathText(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Every story's text, and what the header and footer seeks select, one line each.
std::string AllStories(const fs::path& path)
{
    const optest::Stories stories = optest::ReadStories(path);
    std::string out;
    for (const auto& [type, texts] : stories.byType)
        for (const auto& text : texts)
            out += std::to_string(type) + ": " + Readable(text) + "\n";
    return out + "header: " + Readable(stories.header) + "\nfooter: " + Readable(stories.footer) + "\n";
}

TEST(RulesRun, GivesTheStoriesOfOneReplacePerRuleFromOneOpenAndOneSave)
{
    testsupport::TempDir dir;
    fs::create_directories(dir / "together");
    fs::create_directories(dir / "apart");
    const auto documents = testsupport::WriteRulesDocuments(dir / "together", 3);
    const auto rules = Rules(testsupport::ManyRules());
    ASSERT_GE(rules.size(), 50u);

    for (const fs::path& document : documents) {
        const fs::path apart = dir / "apart" / document.filename();
        fs::copy_file(document, apart);

        CountingProvider counting;
        optest::Harness together(counting);
        const operations::Outcome outcome = operations::ReplaceByRules(PathText(document), rules, {}, together.context);
        EXPECT_TRUE(outcome.failures.isEmpty()) << outcome.failures.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(counting.counts.opened, 1);
        EXPECT_EQ(counting.counts.saved, 1);
        ASSERT_EQ(outcome.ruleChanges.size(), rules.size());

        testsupport::EngineProvider engine;
        optest::Harness oneByOne(engine);
        long long total = 0;
        for (std::size_t i = 0; i < rules.size(); ++i) {
            const auto single
                = operations::ReplaceByFileXY(PathText(apart), rules[i].find, rules[i].replacement, oneByOne.context);
            EXPECT_EQ(outcome.ruleChanges[i], single.changes) << "rule " << i + 1 << " in " << document.filename();
            total += single.changes;
        }
        EXPECT_EQ(outcome.changes, total);
        EXPECT_EQ(engine.created, static_cast<int>(rules.size()));

        const std::string stories = AllStories(document);
        EXPECT_EQ(stories, AllStories(apart)) << document.filename();
        // The renames that later rules renamed again reached every kind of story.
        EXPECT_EQ(stories.find("Acme"), std::string::npos) << stories;
        EXPECT_EQ(stories.find("Zenith Holdings"), std::string::npos) << stories;
        EXPECT_NE(stories.find("Zenith Group"), std::string::npos) << stories;
        EXPECT_NE(stories.find("Orbital Limited"), std::string::npos) << stories;
        EXPECT_NE(stories.find("[Party A]"), std::string::npos) << stories;
        // Page one's header is searched by both phases, each rule's (as the window does): May, then May., then May..
        EXPECT_NE(stories.find("header: Zenith Group \u2014 Deed 2024, due in May.."), std::string::npos) << stories;
    }
}

// A literal text written as a regular expression: every metacharacter escaped, and $ in the
// replacement doubled.
std::pair<std::string, std::string> AsPattern(const std::pair<std::string, std::string>& rule)
{
    std::string pattern;
    for (const char c : rule.first) {
        if (static_cast<unsigned char>(c) < 0x80 && !std::isalnum(static_cast<unsigned char>(c)) && c != ' ')
            pattern += '\\';
        pattern += c;
    }
    std::string replacement;
    for (const char c : rule.second)
        replacement += c == '$' ? std::string("$$") : std::string(1, c);
    return {pattern, replacement};
}

TEST(RulesRun, EscapedLiteralsAsRegularExpressionsChangeWhatTheTextsChange)
{
    testsupport::TempDir dir;
    fs::create_directories(dir / "plain");
    fs::create_directories(dir / "regex");
    const auto documents = testsupport::WriteRulesDocuments(dir / "plain", 2);
    // Caret codes are literal characters to a pattern; the rules that use them stay out.
    std::vector<std::pair<std::string, std::string>> plain;
    std::vector<std::pair<std::string, std::string>> patterns;
    for (const auto& rule : testsupport::ManyRules()) {
        if (rule.first.find('^') != std::string::npos || rule.second.find('^') != std::string::npos)
            continue;
        plain.push_back(rule);
        patterns.push_back(AsPattern(rule));
    }
    ASSERT_GE(patterns.size(), 45u);
    for (const fs::path& document : documents) {
        const fs::path copy = dir / "regex" / document.filename();
        fs::copy_file(document, copy);
        testsupport::EngineProvider engine;
        optest::Harness harness(engine);
        const auto literal = operations::ReplaceByRules(PathText(document), Rules(plain), {}, harness.context);
        const auto regex = operations::ReplaceByRules(PathText(copy), Rules(patterns), {true, 0}, harness.context);
        EXPECT_TRUE(regex.failures.isEmpty()) << regex.failures.join(QLatin1Char('\n')).toStdString();
        EXPECT_GT(literal.changes, 100);
        EXPECT_EQ(regex.ruleChanges, literal.ruleChanges);
        EXPECT_EQ(AllStories(copy), AllStories(document));
    }
}

TEST(RulesRun, KeptMatchesAreTheFirstOfAllTheRunCountedAndSaySo)
{
    testsupport::TempDir dir;
    testsupport::DocxSpec spec;
    spec.body = testsupport::P(testsupport::R("a cat, ", "<w:b/>") + testsupport::R("a cot")) + "<w:tbl><w:tr><w:tc>"
                + testsupport::Para("cut") + "</w:tc></w:tr></w:tbl>" + testsupport::Para("end");
    spec.header = testsupport::Para("cat");
    spec.footnotes = "<w:footnote w:id=\"1\">" + testsupport::Para("cat") + "</w:footnote>";
    const fs::path path = dir / "doc.docx";
    const std::vector<operations::ReplaceRule> rules = {{"c(.)t", "d$1g"}, {"d.g\\r\\a", "x"}, {"d(.)g", "$1"}};

    for (const int keep : {0, 3, 100}) {
        testsupport::WriteDocx(path, spec);
        testsupport::EngineProvider engine;
        optest::Harness harness(engine);
        const auto outcome = operations::ReplaceByRules(PathText(path), rules, {true, keep}, harness.context);
        EXPECT_TRUE(outcome.failures.isEmpty()) << outcome.failures.join(QLatin1Char('\n')).toStdString();
        // cat, cot, cut in the body, cat in the header and the footnote; the header twice through
        // both phases; "dug" + cell end stays; then every d?g.
        EXPECT_EQ(outcome.ruleChanges, (std::vector<long long>{5, 0, 5}));
        EXPECT_EQ(outcome.skipped, 1);
        ASSERT_EQ(outcome.matches.size(), std::min<std::size_t>(keep, 11u)) << keep;
        if (keep < 100)
            continue;
        const auto& first = outcome.matches.front();
        EXPECT_EQ(first.rule, 0);
        EXPECT_EQ(first.story, word::wdMainTextStory);
        EXPECT_EQ(first.paragraph, 1);
        EXPECT_EQ(first.offset, 2);
        EXPECT_EQ(first.text, QStringLiteral("cat"));
        EXPECT_EQ(first.replacement, QStringLiteral("dag"));
        EXPECT_EQ(first.before, QStringLiteral("a "));
        const auto skipped = std::find_if(outcome.matches.begin(), outcome.matches.end(),
                                          [](const operations::MatchSeen& m) { return m.skipped; });
        ASSERT_NE(skipped, outcome.matches.end());
        EXPECT_EQ(skipped->rule, 1);
        EXPECT_EQ(skipped->paragraph, 2);
        EXPECT_EQ(skipped->text, QStringLiteral("dug\r\a"));
        EXPECT_TRUE(skipped->replacement.isEmpty());
        const auto stories = optest::ReadStories(path);
        EXPECT_EQ(Readable(stories.Main()), "a a, a o\\ru\\r\\x07\\r\\x07end\\r");
    }
}

} // namespace
