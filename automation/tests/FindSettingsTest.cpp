#include "automation/FindSettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The back end's part, which these tests do not reach.
struct NoSearch : word::SettingsFind {
    using SettingsFind::SettingsFind;
    int Execute(int) override { return 0; }
};

} // namespace

TEST(FindSettings, RefusesWhatNoBackEndSearchesWith)
{
    struct Case {
        std::function<void(word::FindSettings&)> set;
        int replace;
        std::string message;
    };
    const Case cases[] = {
        {[](word::FindSettings& s) { s.wildcards = true; }, word::wdReplaceAll,
         "Searching with wildcards (MatchWildcards) is not available; only literal text is found."},
        {[](word::FindSettings& s) { s.soundsLike = true; }, word::wdReplaceNone,
         "Searching for words that sound alike (MatchSoundsLike) is not available."},
        {[](word::FindSettings& s) { s.allWordForms = true; }, word::wdReplaceAll,
         "Searching for all word forms (MatchAllWordForms) is not available."},
        {[](word::FindSettings& s) { s.regex = s.wholeWord = true; }, word::wdReplaceAll,
         "Whole-word matching (MatchWholeWord) does not combine with a regular expression; write \\b in the "
         "expression instead."},
        {[](word::FindSettings&) {}, word::wdReplaceOne,
         "Replacing only the first occurrence is not available; replace all (2) is."},
        {[](word::FindSettings&) {}, 7, "Replace 7 is not a valid setting."},
        // A setting is refused before the replace asked for.
        {[](word::FindSettings& s) { s.soundsLike = true; }, 7,
         "Searching for words that sound alike (MatchSoundsLike) is not available."},
    };
    for (const Case& c : cases) {
        word::FindSettings settings;
        c.set(settings);
        try {
            settings.Request(c.replace);
            ADD_FAILURE() << c.message << ": not refused";
        } catch (const word::Error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(FindSettings, TheRequestCarriesWhatWasSetAndTheFindKeepsIt)
{
    auto settings = std::make_shared<word::FindSettings>();
    {
        // The settings outlive the Find they were made through, as a range keeps them.
        NoSearch find(settings);
        find.SetText(u"a^p");
        find.Replacement()->SetText(u"b");
        find.SetMatchCase(true);
        find.SetMatchWholeWord(true);
        EXPECT_THROW(find.SetWrap(3), word::Error);
        EXPECT_THROW(find.SetWrap(-1), word::Error);
        find.SetWrap(word::wdFindContinue);
    }
    settings->keepMatches = 4;
    EXPECT_EQ(NoSearch(settings).Replacement()->Text(), u"b");
    const word::FindRequest request = settings->Request(word::wdReplaceAll);
    EXPECT_EQ(request.text, u"a^p");
    EXPECT_EQ(request.replacement, u"b");
    EXPECT_TRUE(request.matchCase);
    EXPECT_TRUE(request.matchWholeWord);
    EXPECT_FALSE(request.regex);
    EXPECT_EQ(request.keepMatches, 4u);
    // Word's default is a search that ignores case.
    EXPECT_FALSE(word::FindSettings{}.Request(word::wdReplaceNone).matchCase);
}
