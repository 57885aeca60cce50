#include "automation/Word1.h"
#include "tests/support/FakeWord.h"

#include <gtest/gtest.h>

#include <algorithm>

using fakeword::Frame;
using FakeProvider = fakeword::Provider;

TEST(IsWordRunning, OnlyARunningInstanceThatAnswersWordsName)
{
    for (const auto& [running, expected] :
         {std::pair<std::u16string, bool>{u"", false}, {u"LibreOffice", false}, {u"Microsoft Word", true}}) {
        FakeProvider provider;
        provider.runningName = running;
        EXPECT_EQ(automation::IsWordRunning(provider), expected);
    }
}

TEST(IsStillProtected, LiftsPasswordlessProtectionAndNamesTheRest)
{
    struct Case {
        int protection;
        bool unprotectWorks;
        bool still;
        int unprotectCalls;
    };
    const Case cases[] = {
        {word::wdNoProtection, true, false, 0},
        {word::wdAllowOnlyReading, true, false, 1},
        {word::wdAllowOnlyComments, false, true, 1},
    };
    for (const auto& c : cases) {
        FakeProvider provider;
        provider.state->protection = c.protection;
        provider.state->unprotectWorks = c.unprotectWorks;
        const auto document = fakeword::MakeDocument(provider.state);
        const auto check = automation::IsStillProtected(document);
        EXPECT_EQ(check.stillProtected, c.still);
        EXPECT_EQ(provider.state->unprotectCalls, c.unprotectCalls);
        if (c.still)
            EXPECT_EQ(automation::ProtectedMessage(check.name.value_or(u"")),
                      u"fake.docx is protected. \r\n\r\nPlease remove read-only protection");
        else
            EXPECT_FALSE(check.name);
    }
}

TEST(IsStillProtected, ADocumentThatNeverOpenedCountsAsProtectedWithoutAName)
{
    const auto check = automation::IsStillProtected(nullptr);
    EXPECT_TRUE(check.stillProtected);
    EXPECT_FALSE(check.name);
}

TEST(RemoveFrames, DeletesFramesAndMakesFloatingTablesInline)
{
    FakeProvider provider;
    provider.state->frames = {Frame{false, true}, Frame{true, true}, Frame{false, true}};
    automation::RemoveFrames(fakeword::MakeDocument(provider.state));
    EXPECT_TRUE(provider.state->frames.empty());
    EXPECT_EQ(provider.state->calls, (std::vector<std::string>{"Delete", "WrapAroundText=0", "Delete"}));
}

TEST(RemoveFrames, EndsWhenAFrameCannotBeRemoved)
{
    FakeProvider provider;
    provider.state->frames = {Frame{false, true}, Frame{false, false}, Frame{false, true}};
    automation::RemoveFrames(fakeword::MakeDocument(provider.state));
    EXPECT_EQ(provider.state->frames.size(), 2u);
    EXPECT_EQ(provider.state->calls, (std::vector<std::string>{"Delete", "Delete"}));
}

TEST(RemoveFrames, PassesItsFailureToTheCaller)
{
    EXPECT_THROW(automation::RemoveFrames(nullptr), word::Error);
}
