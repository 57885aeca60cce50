#include "automation/ViewState.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Refusal(void (*change)(word::ViewState&))
{
    word::ViewState view;
    try {
        change(view);
    } catch (const word::Error& e) {
        return e.what();
    }
    return "(accepted)";
}

// What the story reads after typing, the view keeping the typing as a back end does.
std::u16string Typed(word::ViewState& view, const std::u16string& story, const std::u16string& text)
{
    const auto typing = view.Type(story, text);
    view.Typed(typing);
    return typing.result;
}

} // namespace

TEST(ViewState, RefusesViewsAndSeeksWordDoesNotHave)
{
    EXPECT_EQ(Refusal([](word::ViewState& v) { v.SetType(0); }), "View type 0 is not a valid view.");
    EXPECT_EQ(Refusal([](word::ViewState& v) { v.SetType(9); }), "View type 9 is not a valid view.");
    EXPECT_EQ(Refusal([](word::ViewState& v) { v.SetSeek(7); }), "Seek view 7 is not available.");
    EXPECT_EQ(Refusal([](word::ViewState& v) {
                  v.SetType(word::wdNormalView);
                  v.SetSeek(word::wdSeekCurrentPageHeader);
              }),
              "Headers and footers can only be reached in print layout view (view type 3); the view type is 1.");
    EXPECT_EQ(Refusal([](word::ViewState& v) {
                  v.SetType(8);
                  v.SetSeek(word::wdSeekMainDocument);
                  v.SetType(word::wdPrintView);
                  for (const int seek : {1, 6, word::wdSeekCurrentPageHeader, word::wdSeekCurrentPageFooter})
                      v.SetSeek(seek);
              }),
              "(accepted)");
}

TEST(ViewState, AnotherViewLeavesTheHeaderAndTheSelection)
{
    word::ViewState view;
    view.SetSeek(word::wdSeekCurrentPageFooter);
    view.SelectWholeStory();
    view.SetType(word::wdPrintView);
    EXPECT_EQ(view.Seek(), word::wdSeekCurrentPageFooter); // print layout again: nothing moves
    EXPECT_TRUE(view.WholeStory());
    view.SetType(word::wdOutlineView);
    EXPECT_EQ(view.Seek(), word::wdSeekMainDocument);
    EXPECT_FALSE(view.WholeStory());
    EXPECT_EQ(Typed(view, u"ab\r", u">"), u">ab\r");
}

TEST(ViewState, TypingGoesInAtTheCaretOrOverTheWholeStory)
{
    word::ViewState view;
    EXPECT_FALSE(view.Changes(u""));
    EXPECT_EQ(Typed(view, u"body\r", u">"), u">body\r");
    EXPECT_EQ(Typed(view, u">body\r", u">"), u">>body\r");
    // The story became shorter than the caret: typing goes in before its last mark.
    EXPECT_EQ(Typed(view, u"x\r", u"!"), u"x!\r");
    EXPECT_EQ(Typed(view, u"x!\r", u"?"), u"x!?\r");

    view.SelectWholeStory();
    EXPECT_TRUE(view.Changes(u""));
    EXPECT_EQ(word::ViewState::SelectedText(u"x!?\r"), u"x!?");
    EXPECT_EQ(Typed(view, u"x!?\r", u"new"), u"new\r"); // the last mark stays
    EXPECT_FALSE(view.WholeStory());
    EXPECT_EQ(Typed(view, u"new\r", u"er"), u"newer\r"); // the caret follows what was typed
    view.SelectWholeStory();
    EXPECT_EQ(Typed(view, u"no mark", u""), u""); // a story without a mark of its own is emptied

    view.Reset();
    EXPECT_EQ(view.Type(), word::wdPrintView);
    EXPECT_EQ(Typed(view, u"abc\r", u"<"), u"<abc\r");
}
