#include "operations/WordQuestions.h"
#include "core/AppTitle.h"
#include "core/ModalUi.h"
#include "tests/support/FakeWord.h"
#include "tests/support/ScriptedModalUi.h"

#include <gtest/gtest.h>

#include <algorithm>

using FakeProvider = fakeword::Provider;
using testsupport::ScriptedModalUi;

TEST(CheckWordInstalled, WithoutAnInstanceShowsTheFourHintsAndAnswersFalse)
{
    for (const bool returnsNothing : {false, true}) {
        FakeProvider provider;
        provider.canCreate = returnsNothing;
        provider.createReturnsNothing = returnsNothing;
        ScriptedModalUi ui;
        EXPECT_FALSE(operations::CheckWordInstalled(provider, ui));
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
    EXPECT_TRUE(operations::CheckWordInstalled(provider, ui));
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
        EXPECT_EQ(operations::CancelForOpenWord(provider, ui), c.cancel);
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
