#pragma once

// A stretch of a Writer document seen as Word's text: the paragraphs of one or
// more XTexts flattened into one UTF-16 string with Word's characters (13 at a
// paragraph's end, 13 7 at a cell's, 11 a line break, 12 a page break, 2 a note
// reference, 5 a comment), and a map back to places in the document through
// which edits of that string are made. It lives inside the office, where every
// call it makes is a plain function call.

#include "libreoffice/office/Uno.h"

#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextRange.hpp>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace libreoffice::office {

// One XText of a story, or one paragraph of it; lead is a character that
// stands before its text (a note's reference 2, a comment's mark 5), or 0.
struct Container {
    Reference<css::text::XText> text;
    Reference<css::text::XTextContent> paragraph; // set: only this paragraph
    char16_t lead = 0;
    // A comment: Writer gives its text only as a whole ("Content"), read and written at once.
    Reference<css::beans::XPropertySet> comment;
    bool commentFixed = false; // the format keeps only comments' original text
    bool body = false; // the main text, where a new page style is a section break
};

struct TextEdit {
    std::size_t position = 0;
    std::size_t length = 0;
    std::u16string insert;
};

class StoryText {
public:
    // Whether the document records changes and is written for Word, whose reading of a
    // recorded removal decides what may go.
    enum class Recorded { No, ForWord97, ForRtf };
    explicit StoryText(std::vector<Container> containers, Recorded recorded = Recorded::No);

    const std::u16string& Text() const { return m_text; }
    // The stretches no edit removes, as (start, length).
    std::vector<std::pair<std::size_t, std::size_t>> FixedStretches() const;
    // The positions where nothing is inserted, as [start, end): inside a field's result
    // and a comment the format keeps as it is, and all through an index.
    std::vector<std::pair<std::size_t, std::size_t>> SealedStretches() const;
    // Positions with an object before their character (a picture or frame in the text,
    // a field's or form field's end), ascending.
    const std::vector<std::size_t>& Objects() const { return m_objects; }
    // Positions of the 12s that end a paragraph (before a new page style).
    const std::vector<std::size_t>& Breaks() const { return m_breaks; }

    // Applies edits of the text as read (any order, none overlapping); what they
    // would remove of a fixed stretch stays, what they insert where it is sealed is
    // left out, and a mark whose removal would delete an object stays. Answers how
    // many edits changed nothing at all. The model is stale afterwards.
    std::size_t Apply(std::vector<TextEdit> edits);
    // The document records changes: what Apply removes stays as a recorded removal.
    void SetRecording(bool on) { m_recording = on; }

private:
    enum class Kind {
        Text, // characters of a text portion
        Mark, // a paragraph's end that may be removed (merging two paragraphs)
        Fixed, // characters no edit removes
        BreakBefore, // a page or column break before a paragraph, removed by clearing it
    };
    // A place in the document, found again when an edit needs it. Only paragraphs
    // are held meanwhile: every cursor or portion the office keeps is one more
    // position it moves at every node it removes, and a long story has thousands.
    struct Place {
        int paragraph = -1; // in m_paragraphs; -1: the owner text itself
        int portion = -1; // among that paragraph's portions; -1: the paragraph
        bool atEnd = false;
    };
    struct Segment {
        Kind kind;
        std::size_t start = 0;
        std::size_t length = 0;
        Reference<css::text::XText> owner;
        Place at; // where the segment's first character is
        int comment = -1; // the comment whose text this is
        bool computed = false; // part of an index, which the office makes itself
        bool sealed = false; // a field's result or the like: nothing goes inside it
    };
    // What decides whether joining a paragraph with the next would delete an object:
    // the office deletes what is anchored to either of two paragraphs without
    // characters (at the paragraph or at a character) when they are all of their text
    // or text section; what is anchored as a character is one and always stays.
    struct Emptiness {
        bool empty = false; // no character at all
        bool starts = false; // the first paragraph of its text or text section
        bool ends = false; // the last one
        bool anchors = false; // objects anchored to it or to a character of it
    };
    struct Comment {
        Reference<css::beans::XPropertySet> field;
        std::size_t start = 0; // where its text starts in m_text
        std::u16string text;
        bool changed = false;
    };
    struct Paragraph;

    void ReadContainer(const Container& container);
    void ReadText(const Reference<css::text::XText>& text, bool body, bool cell, bool fixed);
    void ReadParagraph(const Reference<css::text::XText>& owner, const Paragraph& paragraph, char16_t markChar,
                       bool markRemovable, bool lastInCell, bool fixed, bool starts = false, bool ends = false);
    void Object()
    {
        if (m_objects.empty() || m_objects.back() != m_text.size())
            m_objects.push_back(m_text.size());
    }
    bool IsSealed(std::size_t position) const;
    // Whether joining these two (the first maybe merged already) would delete an object.
    static bool JoinLoses(const Emptiness& first, const Emptiness& second)
    {
        return first.empty && second.empty && first.starts && second.ends && (first.anchors || second.anchors);
    }
    void ReadTable(const Reference<css::text::XTextContent>& table, bool fixed);
    void Add(Kind kind, const std::u16string& text, const Reference<css::text::XText>& owner, Place at);
    void Add(Kind kind, const std::u16string& text, const Reference<css::text::XText>& owner)
    {
        Add(kind, text, owner, Place{-1, -1, false});
    }

    std::size_t SegmentAt(std::size_t position) const;
    Reference<css::text::XTextRange> Resolve(const Segment& segment);
    Reference<css::text::XTextCursor> CursorAt(std::size_t position);
    void RemoveSegmentPart(const Segment& segment, std::size_t from, std::size_t to, const std::u16string* replacement);
    // Answers the marks it kept.
    std::vector<std::size_t> Join(const std::vector<std::size_t>& marks);

    std::vector<Container> m_containers;
    std::vector<Reference<css::text::XTextContent>> m_paragraphs;
    std::vector<Emptiness> m_emptiness; // of each paragraph, as read
    std::vector<std::size_t> m_objects;
    std::vector<std::size_t> m_breaks;
    std::vector<bool> m_split; // paragraphs an insertion split while edits were applied
    std::vector<bool> m_typedInto; // paragraphs text was inserted into while edits were applied
    int m_portionsOf = -1; // the one paragraph whose portions are held, while it is edited
    std::vector<Reference<css::text::XTextRange>> m_portions;
    std::vector<Segment> m_segments;
    std::vector<Comment> m_comments;
    std::u16string m_text;
    bool m_computed = false; // what is read now belongs to an index
    // The mark read last, whose next paragraph is not read yet.
    std::size_t m_openMark = static_cast<std::size_t>(-1);
    bool m_recording = false;
    // The Word 97-2003 and RTF exports drop the recorded removal of the one mark after a
    // paragraph whose text ends in a link: such a mark stays.
    bool m_recordedForWord = false;
    bool m_breaksAsCharacters = false; // a page break before a paragraph is written as a character
    std::vector<bool> m_endsInLink; // of each paragraph, as read: its text ends in a link
};

// Inserts Word text at a collapsed cursor: 13 a new paragraph, 11 a line break,
// 12 (14) a new paragraph that starts on a new page (column); characters a
// document cannot hold as text (7, 2, 5, other controls) are left out.
void InsertWordText(const Reference<css::text::XTextCursor>& cursor, const std::u16string& text);

} // namespace libreoffice::office
