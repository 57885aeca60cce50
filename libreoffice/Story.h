#pragma once

// A stretch of a Writer document seen as Word's text: the paragraphs of one or
// more XTexts flattened into one UTF-16 string with Word's characters (13 at a
// paragraph's end, 13 7 at a cell's, 11 a line break, 12 a page break, 2 a note
// reference, 5 a comment), and a map back to places in the document through
// which edits of that string are made.

#include "libreoffice/Uno.h"

#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextRange.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace libreoffice {

// One XText of a story, or one paragraph of it; lead is a character that
// stands before its text (a note's reference 2, a comment's mark 5), or 0.
struct Container {
    Reference<css::text::XText> text;
    Reference<css::text::XTextContent> paragraph; // set: only this paragraph
    char16_t lead = 0;
    // A comment: Writer gives its text only as a whole ("Content"), read and written at once.
    Reference<css::beans::XPropertySet> comment;
    bool commentFixed = false; // the format keeps only comments' original text
};

struct FindRequest {
    std::u16string text;
    std::u16string replacement;
    bool matchCase = true;
    bool matchWholeWord = false;
};

class StoryText {
public:
    explicit StoryText(std::vector<Container> containers);

    const std::u16string& Text() const { return m_text; }

    // Replaces every occurrence, left to right, without overlap; a match that
    // would take away a fixed character (a note reference, a cell's end, the
    // last mark) is skipped. Answers the number replaced. The model is stale
    // afterwards when it answers more than 0.
    int ReplaceAll(const FindRequest& request);
    // Whether the find text occurs.
    bool Contains(const FindRequest& request) const;

    // Makes the text read newText with the fewest changes; fixed characters
    // the new text leaves out are kept. The model is stale afterwards.
    void SetText(const std::u16string& newText);

    // Inserts text before the character at position. The model is stale afterwards.
    void Insert(std::size_t position, const std::u16string& text);

private:
    enum class Kind {
        Text,        // characters of a text portion
        Mark,        // a paragraph's end that may be removed (merging two paragraphs)
        Fixed,       // characters no edit removes
        BreakBefore, // a page or column break before a paragraph, removed by clearing it
    };
    struct Segment {
        Kind kind;
        std::size_t start = 0;
        std::size_t length = 0;
        Reference<css::text::XText> owner;
        Reference<css::text::XTextRange> at; // where the segment's first character is
        bool atEnd = false;                   // the end of at is meant
        int comment = -1;                     // the comment whose text this is
    };
    struct Comment {
        Reference<css::beans::XPropertySet> field;
        std::size_t start = 0; // where its text starts in m_text
        std::u16string text;
        bool changed = false;
    };
    struct Edit {
        std::size_t position = 0;
        std::size_t length = 0;
        std::u16string insert;
    };

    void ReadContainer(const Container& container);
    void ReadText(const Reference<css::text::XText>& text, bool body, bool cell);
    void ReadParagraph(const Reference<css::text::XText>& owner, const Reference<css::text::XTextContent>& paragraph,
                       char16_t breakChar, bool lastInCell, char16_t markChar, bool markRemovable);
    void ReadTable(const Reference<css::text::XTextContent>& table);
    void Add(Kind kind, const std::u16string& text, const Reference<css::text::XText>& owner,
             const Reference<css::text::XTextRange>& at, bool atEnd = false);

    std::size_t SegmentAt(std::size_t position) const;
    bool HoldsFixed(std::size_t from, std::size_t to) const;
    Reference<css::text::XTextCursor> CursorAt(std::size_t position) const;
    void Apply(std::vector<Edit> edits, bool keepFixed);
    void Remove(std::size_t from, std::size_t to, const std::u16string* replacement, bool& replaced);

    std::vector<Container> m_containers;
    std::vector<Segment> m_segments;
    std::vector<Comment> m_comments;
    std::u16string m_text;
};

// Inserts Word text at a collapsed cursor: 13 a new paragraph, 11 a line break,
// 12 (14) a new paragraph that starts on a new page (column); characters a
// document cannot hold as text (7, 2, 5, other controls) are left out.
void InsertWordText(const Reference<css::text::XTextCursor>& cursor, const std::u16string& text);

} // namespace libreoffice
