#pragma once

// The window's view type and seek view, and the selection in the story the view
// shows, as Word keeps them between calls: one state machine that every back end
// drives, and the window, pane, view and selection objects over it. A back end
// gives only what is its own: whether it can work, the story a seek view shows,
// and how typed text gets into it.

#include "automation/WordAutomation.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace word {

class ViewState {
public:
    int Type() const { return m_type; }
    void SetType(int type);
    int Seek() const { return m_seek; }
    void SetSeek(int seek);
    bool WholeStory() const { return m_wholeStory; }
    // Selection.WholeStory: the story the view shows, from its start.
    void SelectWholeStory();
    // A document was opened: print layout, the main text, the caret at its start.
    void Reset();

    // What a whole-story selection reads in a story of this text: all but the last
    // paragraph mark, which no selection replaces.
    static std::u16string SelectedText(const std::u16string& story);
    // Whether typing this text changes a story: nothing typed at a caret changes nothing.
    bool Changes(const std::u16string& text) const { return !text.empty() || m_wholeStory; }

    // Typing over the selection in a story of this text.
    struct Typing {
        bool wholeStory = false; // the story's text (but its last mark) gives way to the typed text
        std::size_t position = 0; // otherwise the text goes in here
        std::u16string result; // what the story reads then
        std::size_t caret = 0; // after the typed text
    };
    Typing Type(const std::u16string& story, const std::u16string& text) const;
    // The typing is in the story: the caret follows it and the selection is a caret again.
    void Typed(const Typing& typing);

private:
    int m_type = wdPrintView;
    int m_seek = wdSeekMainDocument;
    bool m_wholeStory = false;
    std::size_t m_caret = 0; // in the shown story's text
};

// What the shared window, view and selection ask of a back end.
class ViewHost {
public:
    virtual ~ViewHost() = default;
    virtual ViewState& View() = 0;
    // Throws Error while the instance has no document to work on.
    virtual void CheckUsable() = 0;
    // The text of the story the seek view shows; none for a header or footer that does not exist.
    virtual std::optional<std::u16string> ShownText() = 0;
    // Types text into that story as View().Type works it out, then tells View().Typed. A
    // header or footer that does not exist is made for a text that is not empty.
    virtual void TypeText(const std::u16string& text) = 0;
    // The search of that story; none where the back end has no such search.
    virtual std::shared_ptr<Find> ShownFind() { return nullptr; }
};

// An application whose window and selection are the shared ones over the open
// document's view host, as every back end's application hands them out.
class ViewedApplication : public Application {
public:
    std::shared_ptr<Window> ActiveWindow() override;
    std::shared_ptr<word::Selection> Selection() override;

protected:
    // The open document's host; its CheckUsable throws while there is none.
    virtual std::shared_ptr<ViewHost> Host() = 0;
};

} // namespace word
