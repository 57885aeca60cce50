#include "automation/Word1.h"
#include "core/AppTitle.h"
#include "tests/support/FakeWord.h"
#include "tests/support/ScriptedModalUi.h"

#include <gtest/gtest.h>

#include <algorithm>

using fakeword::Frame;
using FakeProvider = fakeword::Provider;
using testsupport::ScriptedModalUi;

TEST(CheckWordInstalled, WithoutAnInstanceShowsTheFourHintsAndAnswersFalse)
{
    for (const bool returnsNothing : {false, true}) {
        FakeProvider provider;
        provider.canCreate = returnsNothing;
        provider.createReturnsNothing = returnsNothing;
        ScriptedModalUi ui;
        EXPECT_FALSE(automation::CheckWordInstalled(provider, ui));
        ASSERT_EQ(ui.messages.size(), 1);
        const auto& shown = ui.messages.front();
        EXPECT_EQ(shown.text,
                  "Error 842001. A normal instance of Word could not be created.\r\n\r\n"
                  "1. Please make sure Word is installed on this computer.\r\n\r\n"
                  "2. Please open Word normally and make sure a blank document opens immediately without any "
                  "interrupting window (such as an Word file recovery window).\r\n\r\n"
                  "3. Please make sure that when you double-click on a DOC or DOCX file that Word opens normally "
                  "without any interrupting messages.\r\n\r\n"
                  "4. All versions of Word are supported by this software except for the rare Word Starter and "
                  "Student editions.");
        EXPECT_EQ(shown.caption, core::AppTitle());
        EXPECT_EQ(shown.icon, core::MessageIcon::None);
        EXPECT_EQ(shown.buttons, core::MessageButtons::Ok);
    }
}

TEST(CheckWordInstalled, QuitsTheInstanceItCreated)
{
    FakeProvider provider;
    ScriptedModalUi ui;
    EXPECT_TRUE(automation::CheckWordInstalled(provider, ui));
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_EQ(std::count(provider.state->calls.begin(), provider.state->calls.end(), "Quit"), 1);
}

TEST(CancelForOpenWord, AsksOnlyWhenARunningWordAnswersItsName)
{
    struct Case {
        std::u16string running;
        core::MessageAnswer answer;
        bool asked;
        bool cancel;
    };
    const Case cases[] = {
        {u"", core::MessageAnswer::No, false, false},
        {u"LibreOffice", core::MessageAnswer::No, false, false},
        {u"Microsoft Word", core::MessageAnswer::Yes, true, false},
        {u"Microsoft Word", core::MessageAnswer::No, true, true},
    };
    for (const auto& c : cases) {
        FakeProvider provider;
        provider.runningName = c.running;
        ScriptedModalUi ui;
        ui.messageAnswers.enqueue(c.answer);
        EXPECT_EQ(automation::CancelForOpenWord(provider, ui), c.cancel);
        ASSERT_EQ(ui.messages.size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(ui.messages.front().text,
                      "Word may be open. It is recommended that you close Word first. Use Ctrl+Alt+Del > Task "
                      "Manager > WINWORD.EXE if necessary.\r\n\r\nWould you like to proceed anyway?");
            EXPECT_EQ(ui.messages.front().buttons, core::MessageButtons::YesNo);
            EXPECT_EQ(ui.messages.front().icon, core::MessageIcon::None);
        }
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
