/*
 * An in-memory Word for tests. Every object built here shares one State through a shared_ptr, so
 * text changed through a range, a find, a paragraph or the selection is seen by all the others.
 * Stories live as chains of strings in State::chains, walked through StoryRanges, StoryRange and
 * NextStoryRange. Paragraphs are cut anew from the main story on each call. Most calls pass their
 * own label to State::Fail before touching anything, and some also append to State::calls, so
 * whatever Fail does for a step happens before that step's change and tests can check the order.
 * Provider and MakeDocument are the entry points.
 */
#include "tests/support/FakeWord.h"

#include <algorithm>
#include <cwctype>

namespace fakeword {

namespace {

using word::Error;

// Lowers one char16_t at a time through std::towlower, which follows the current C locale. The
// result always has the input's length, which Find::Execute relies on to map match positions back
// into the original text.
std::u16string Lower(std::u16string text)
{
    for (auto& c : text)
        c = static_cast<char16_t>(std::towlower(c));
    return text;
}

class Replacement : public word::Replacement {
public:
    std::u16string Text() override { return text; }
    void SetText(const std::u16string& t) override { text = t; }
    std::u16string text;
};

// Keeps a raw pointer to one string inside State::chains and rewrites it in place, so the string
// must stay where it is while this Find is used.
class Find : public word::Find {
public:
    Find(std::shared_ptr<State> state, std::u16string* story) : m_state(std::move(state)), m_story(story) {}
    std::u16string Text() override { return m_text; }
    void SetText(const std::u16string& text) override
    {
        m_state->Fail("Find.SetText");
        m_text = text;
    }
    std::shared_ptr<word::Replacement> Replacement() override
    {
        m_state->Fail("Find.Replacement");
        return m_replacement;
    }
    void SetForward(bool) override {}
    void SetWrap(int) override {}
    void SetFormat(bool) override {}
    void SetMatchCase(bool value) override { m_matchCase = value; }
    void SetMatchWholeWord(bool) override {}
    void SetMatchWildcards(bool) override {}
    void SetMatchSoundsLike(bool) override {}
    void SetMatchAllWordForms(bool) override {}
    // Replaces every non-overlapping match left to right with the replacement text, whatever
    // replace is; an untouched replacement is empty, so matches are deleted. Matches are searched
    // in the possibly lowered copy but copied out of the original story, so unmatched text keeps
    // its case. Example: story "The the", text "the", no match case, replacement "a": a match at 0
    // gives "a" and from 3; a match at 4 adds " a" and from 7; the story becomes "a a" and 2 is
    // returned.
    int Execute(int replace) override
    {
        m_state->Fail("Find.Execute");
        m_state->calls.push_back("Execute " + std::to_string(replace));
        // Needed: an empty needle matches at every position without advancing from, so the loop
        // would never end.
        if (m_text.empty())
            return 0;
        const std::u16string haystack = m_matchCase ? *m_story : Lower(*m_story);
        const std::u16string needle = m_matchCase ? m_text : Lower(m_text);
        std::u16string out;
        int count = 0;
        std::size_t from = 0;
        for (auto at = haystack.find(needle); at != std::u16string::npos; at = haystack.find(needle, from)) {
            out += m_story->substr(from, at - from) + m_replacement->text;
            from = at + needle.size();
            ++count;
        }
        *m_story = out + m_story->substr(from);
        return count;
    }

private:
    std::shared_ptr<State> m_state;
    std::u16string* m_story;
    std::u16string m_text;
    std::shared_ptr<fakeword::Replacement> m_replacement = std::make_shared<fakeword::Replacement>();
    bool m_matchCase = false;
};

class StoryRange : public word::Range {
public:
    // chain picks the story in State::chains, and position picks the linked piece within it;
    // Story() uses at(), so bad indexes throw std::out_of_range.
    StoryRange(std::shared_ptr<State> state, std::size_t chain, std::size_t position)
        : m_state(std::move(state))
        , m_chain(chain)
        , m_position(position)
    {
    }
    std::u16string Text() override
    {
        m_state->Fail("Range.Text");
        return Story();
    }
    void SetText(const std::u16string& text) override
    {
        m_state->Fail("Range.SetText");
        m_state->calls.push_back("Range.SetText");
        Story() = text;
    }
    bool Information(int) override { return false; }
    std::shared_ptr<word::Tables> Tables() override { throw Error("no tables"); }
    // Built on first use and then reused, so find text, match case and replacement set earlier
    // persist across later Find() calls on this range.
    std::shared_ptr<word::Find> Find() override
    {
        m_state->Fail("Range.Find");
        if (!m_find)
            m_find = std::make_shared<fakeword::Find>(m_state, &Story());
        return m_find;
    }
    // The chain index plus one, so chain 0 reports story type 1.
    int StoryType() override { return static_cast<int>(m_chain) + 1; }
    // Walks to the next piece of the same chain and gives null after the last one, ending the
    // caller's loop over linked stories.
    std::shared_ptr<word::Range> NextStoryRange() override
    {
        m_state->Fail("Range.NextStoryRange");
        if (m_position + 1 < m_state->chains[m_chain].size())
            return std::make_shared<StoryRange>(m_state, m_chain, m_position + 1);
        return nullptr;
    }

private:
    std::u16string& Story() { return m_state->chains.at(m_chain).at(m_position); }
    std::shared_ptr<State> m_state;
    std::size_t m_chain;
    std::size_t m_position;
    std::shared_ptr<fakeword::Find> m_find;
};

// Cuts after each paragraph mark and keeps the mark with its paragraph, so joining the pieces
// restores the text exactly. Example: "A\r\aB\rC" gives "A\r\a", "B\r" and "C". Text after the
// last mark becomes its own piece, and empty text gives no paragraphs.
std::vector<std::u16string> SplitParagraphs(const std::u16string& text)
{
    std::vector<std::u16string> paragraphs;
    std::size_t from = 0;
    while (from < text.size()) {
        const auto end = text.find(u'\r', from);
        auto stop = end == std::u16string::npos ? text.size() : end + 1;
        if (stop < text.size() && text[stop] == u'\a') // a cell's end belongs to its last paragraph
            ++stop;
        paragraphs.push_back(text.substr(from, stop - from));
        from = stop;
    }
    return paragraphs;
}

// Holds only a one-based index and re-splits the main story on every call, so what it addresses
// follows the current text.
class ParagraphRange : public word::Range {
public:
    ParagraphRange(std::shared_ptr<State> state, int index) : m_state(std::move(state)), m_index(index) {}
    std::u16string Text() override
    {
        m_state->Fail("Paragraph.Text");
        return SplitParagraphs(m_state->Main()).at(static_cast<std::size_t>(m_index - 1));
    }
    // Replaces the whole paragraph, mark included, then joins everything back. New text without a
    // trailing \r merges with the next paragraph on the next split and lowers Paragraphs.Count by
    // one.
    void SetText(const std::u16string& text) override
    {
        m_state->Fail("Paragraph.SetText");
        auto paragraphs = SplitParagraphs(m_state->Main());
        paragraphs.at(static_cast<std::size_t>(m_index - 1)) = text;
        std::u16string joined;
        for (const auto& p : paragraphs)
            joined += p;
        m_state->Main() = joined;
    }
    bool Information(int) override { return false; }
    std::shared_ptr<word::Tables> Tables() override { throw Error("no tables"); }
    std::shared_ptr<word::Find> Find() override { throw Error("not used"); }
    int StoryType() override { return word::wdMainTextStory; }
    std::shared_ptr<word::Range> NextStoryRange() override { return nullptr; }

private:
    std::shared_ptr<State> m_state;
    int m_index;
};

class Paragraph : public word::Paragraph {
public:
    Paragraph(std::shared_ptr<State> state, int index) : m_state(std::move(state)), m_index(index) {}
    std::shared_ptr<word::Range> Range() override { return std::make_shared<ParagraphRange>(m_state, m_index); }

private:
    std::shared_ptr<State> m_state;
    int m_index;
};

class Paragraphs : public word::Paragraphs {
public:
    explicit Paragraphs(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    int Count() override
    {
        m_state->Fail("Paragraphs.Count");
        return static_cast<int>(SplitParagraphs(m_state->Main()).size());
    }
    // No check here; an index outside 1 to Count() only fails when the range's text is read or
    // set.
    std::shared_ptr<word::Paragraph> Item(int index) override { return std::make_shared<Paragraph>(m_state, index); }

private:
    std::shared_ptr<State> m_state;
};

class StoryRanges : public word::StoryRanges {
public:
    explicit StoryRanges(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    int Count() override
    {
        m_state->Fail("StoryRanges.Count");
        return static_cast<int>(m_state->chains.size());
    }
    std::shared_ptr<word::Range> Item(int position) override
    {
        // Position is one-based and selects a chain; the range starts at that chain's first piece.
        return std::make_shared<StoryRange>(m_state, static_cast<std::size_t>(position - 1), 0);
    }

private:
    std::shared_ptr<State> m_state;
};

class Rows : public word::Rows {
public:
    Rows(std::shared_ptr<State> state, std::size_t index) : m_state(std::move(state)), m_index(index) {}
    bool WrapAroundText() override { return true; }
    // The same erase rule as the frame's Delete: only turning wrapping off on a removable frame
    // erases it, and later frames shift down one position.
    void SetWrapAroundText(bool value) override
    {
        m_state->calls.push_back("WrapAroundText=" + std::to_string(value));
        if (!value && m_state->frames[m_index].removable)
            m_state->frames.erase(m_state->frames.begin() + static_cast<std::ptrdiff_t>(m_index));
    }

private:
    std::shared_ptr<State> m_state;
    std::size_t m_index;
};

class Table : public word::Table {
public:
    Table(std::shared_ptr<State> state, std::size_t index) : m_state(std::move(state)), m_index(index) {}
    std::shared_ptr<word::Rows> Rows() override { return std::make_shared<fakeword::Rows>(m_state, m_index); }

private:
    std::shared_ptr<State> m_state;
    std::size_t m_index;
};

class Tables : public word::Tables {
public:
    Tables(std::shared_ptr<State> state, std::size_t index) : m_state(std::move(state)), m_index(index) {}
    int Count() override { return 1; }
    // Always one table, tied to the frame position of the range that asked.
    std::shared_ptr<word::Table> Item(int) override { return std::make_shared<Table>(m_state, m_index); }

private:
    std::shared_ptr<State> m_state;
    std::size_t m_index;
};

class FrameRange : public word::Range {
public:
    FrameRange(std::shared_ptr<State> state, std::size_t index) : m_state(std::move(state)), m_index(index) {}
    std::u16string Text() override { return u""; }
    void SetText(const std::u16string&) override {}
    bool Information(int type) override { return type == word::wdWithInTable && m_state->frames[m_index].inTable; }
    std::shared_ptr<word::Tables> Tables() override { return std::make_shared<fakeword::Tables>(m_state, m_index); }
    std::shared_ptr<word::Find> Find() override { throw Error("not used"); }
    int StoryType() override { return word::wdMainTextStory; }
    std::shared_ptr<word::Range> NextStoryRange() override { return nullptr; }

private:
    std::shared_ptr<State> m_state;
    std::size_t m_index;
};

// Delete is logged even when the frame is not removable and stays.
class FrameObject : public word::Frame {
public:
    FrameObject(std::shared_ptr<State> state, std::size_t index) : m_state(std::move(state)), m_index(index) {}
    std::shared_ptr<word::Range> Range() override { return std::make_shared<FrameRange>(m_state, m_index); }
    void Delete() override
    {
        m_state->calls.push_back("Delete");
        if (m_state->frames[m_index].removable)
            m_state->frames.erase(m_state->frames.begin() + static_cast<std::ptrdiff_t>(m_index));
    }

private:
    std::shared_ptr<State> m_state;
    std::size_t m_index;
};

class Frames : public word::Frames {
public:
    explicit Frames(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    int Count() override { return static_cast<int>(m_state->frames.size()); }
    // One-based like Word; Count is live, so the valid range shrinks after each erase.
    std::shared_ptr<word::Frame> Item(int index) override
    {
        if (index < 1 || index > Count())
            throw Error("The requested member of the collection does not exist.");
        return std::make_shared<FrameObject>(m_state, static_cast<std::size_t>(index - 1));
    }

private:
    std::shared_ptr<State> m_state;
};

class Document : public word::Document {
public:
    explicit Document(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    int ProtectionType() override { return m_state->protection; }
    // Counts failing attempts too; on failure the protection keeps its earlier value.
    void Unprotect() override
    {
        ++m_state->unprotectCalls;
        if (!m_state->unprotectWorks)
            throw Error("The password is incorrect.");
        m_state->protection = word::wdNoProtection;
    }
    std::u16string Name() override { return m_state->name; }
    std::shared_ptr<word::Frames> Frames() override { return std::make_shared<fakeword::Frames>(m_state); }
    std::shared_ptr<word::Paragraphs> Paragraphs() override { return std::make_shared<fakeword::Paragraphs>(m_state); }
    // Starts at chain 0, piece 0, the same story a StoryRanges walk visits first.
    std::shared_ptr<word::Range> Range() override { return std::make_shared<StoryRange>(m_state, 0, 0); }
    std::shared_ptr<word::StoryRanges> StoryRanges() override
    {
        m_state->Fail("Document.StoryRanges");
        return std::make_shared<fakeword::StoryRanges>(m_state);
    }
    // Writes no file; it logs SaveAs and returns PendingSave::Finished with an empty argument.
    files::PendingSave SaveAs(const std::filesystem::path&) override
    {
        m_state->Fail("SaveAs");
        m_state->calls.push_back("SaveAs");
        return files::PendingSave::Finished({});
    }

private:
    std::shared_ptr<State> m_state;
};

class Documents : public word::Documents {
public:
    explicit Documents(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    // Ignores the path; every successful open gives a new Document over the same shared state.
    std::shared_ptr<word::Document> Open(const std::filesystem::path&) override
    {
        if (m_state->openFails)
            throw Error("cannot open");
        return std::make_shared<Document>(m_state);
    }

private:
    std::shared_ptr<State> m_state;
};

class View : public word::View {
public:
    explicit View(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    int Type() override
    {
        m_state->Fail("View.Type");
        return m_state->viewType;
    }
    void SetType(int type) override { m_state->viewType = type; }
    int SeekView() override { return m_state->seek; }
    void SetSeekView(int seek) override { m_state->seek = seek; }

private:
    std::shared_ptr<State> m_state;
};

class Pane : public word::Pane {
public:
    explicit Pane(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<word::View> View() override { return std::make_shared<fakeword::View>(m_state); }

private:
    std::shared_ptr<State> m_state;
};

class Selection : public word::Selection {
public:
    explicit Selection(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    // Does nothing, since TypeText below already replaces the whole current story.
    void WholeStory() override {}
    std::u16string Text() override
    {
        m_state->Fail("Selection.Text");
        return Story();
    }
    void TypeText(const std::u16string& text) override
    {
        m_state->Fail("Selection.TypeText");
        m_state->calls.push_back("TypeText");
        Story() = text;
    }

private:
    // The seek view set through the active pane picks the text: the header for
    // wdSeekCurrentPageHeader, the footer for wdSeekCurrentPageFooter, the main story otherwise.
    std::u16string& Story()
    {
        if (m_state->seek == word::wdSeekCurrentPageHeader)
            return m_state->header;
        if (m_state->seek == word::wdSeekCurrentPageFooter)
            return m_state->footer;
        return m_state->Main();
    }
    std::shared_ptr<State> m_state;
};

class Window : public word::Window {
public:
    explicit Window(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<word::Pane> ActivePane() override { return std::make_shared<Pane>(m_state); }
    std::shared_ptr<word::Selection> Selection() override { return std::make_shared<fakeword::Selection>(m_state); }

private:
    std::shared_ptr<State> m_state;
};

class Application : public word::Application {
public:
    // Without a name it reports "Microsoft Word", the name CreateObject gives; GetObject passes
    // runningName instead.
    Application(std::shared_ptr<State> state, std::u16string name = u"Microsoft Word")
        : m_state(std::move(state))
        , m_name(std::move(name))
    {
    }
    std::shared_ptr<word::Documents> Documents() override { return std::make_shared<fakeword::Documents>(m_state); }
    std::shared_ptr<word::Document> ActiveDocument() override { return std::make_shared<Document>(m_state); }
    std::shared_ptr<word::Window> ActiveWindow() override { return std::make_shared<Window>(m_state); }
    std::shared_ptr<word::Selection> Selection() override { return std::make_shared<fakeword::Selection>(m_state); }
    std::u16string Name() override { return m_name; }
    // Logged in State::calls rather than counted, so a test can check that Quit came after SaveAs.
    void Quit() override { m_state->calls.push_back("Quit"); }

private:
    std::shared_ptr<State> m_state;
    std::u16string m_name;
};

} // namespace

std::shared_ptr<word::Application> Provider::CreateObject()
{
    if (!canCreate)
        throw Error("ActiveX component can't create object");
    if (createReturnsNothing)
        return nullptr;
    return std::make_shared<Application>(state);
}

// attachCalls rises before the check, so failed attaches count. An empty runningName throws, as
// when no instance is running.
std::shared_ptr<word::Application> Provider::GetObject()
{
    ++attachCalls;
    if (runningName.empty())
        throw Error("ActiveX component can't create object");
    return std::make_shared<Application>(state, runningName);
}

// A document over the given state with no application around it.
std::shared_ptr<word::Document> MakeDocument(std::shared_ptr<State> state)
{
    return std::make_shared<Document>(std::move(state));
}

} // namespace fakeword
