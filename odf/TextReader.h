#pragma once

// Reads OpenDocument text as Word's text and maps every character back to the node
// behind it. Paragraph content is read as the format says a consumer reads it:
// white space in character data collapses (a run of spaces, tabs and line ends is
// one space, none at a paragraph's start or after another space), text:s,
// text:tab and text:line-break stand for their characters, soft page breaks,
// bookmarks and index marks for nothing. Fields, indexes and metadata fields are
// read but never changed: the office computes them. Objects that hold no character
// (pictures, shapes, form fields, a field's either end) are noted where they stand.

#include "stories/StoryText.h"

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace odf {

class Revisions;

// What the reading needs to know of the document beside a story's own nodes.
class DocumentFacts {
public:
    virtual ~DocumentFacts() = default;
    // The break a paragraph's style puts before it: 12 (page), 14 (column) or 0.
    virtual char16_t BreakBefore(pugi::xml_node paragraph) const = 0;
    // Whether a paragraph's style starts a page of another page style (a section break).
    virtual bool StartsPageStyle(pugi::xml_node paragraph) const = 0;
    // Whether a comment of this name ends elsewhere (office:annotation-end): its mark stands there.
    virtual bool EndsElsewhere(const char* annotationName) const = 0;
    // Takes away the break before a paragraph: it gets a style like its own without it.
    virtual void ClearBreakBefore(pugi::xml_node paragraph) = 0;
};

enum class SegmentKind : std::uint8_t {
    Text, // characters of a text node, as they read
    Spaces, // the spaces of a text:s
    Element, // text:tab, text:line-break
    Keep, // a note or comment mark: read, never deleted
    Lead, // a note's or comment's own mark at its start in its story (node: the note body or comment)
    Mark, // a paragraph mark (node is the text:p or text:h)
    Fixed, // a field's result, a cell or row end; a break before a paragraph (node: the paragraph), which may go
};

struct Segment {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    SegmentKind kind = SegmentKind::Text;
    bool deletable = true;
    pugi::xml_node node;
};

// Text the office makes (a field's result, an index's paragraphs): nothing is typed
// into it. open: text may go at either end (beside a field, not into an index).
struct KeptRange {
    std::uint32_t start = 0; // [start, end) of the text
    std::uint32_t end = 0;
    bool open = true;
};

struct TextMap : stories::StoryLayout {
    std::vector<Segment> segments; // in text order; every character lies in one
    std::vector<KeptRange> kept; // in text order

    std::size_t SegmentAt(std::size_t position) const;
    // Whether text inserted at position would go into what the office makes.
    bool InsideKept(std::size_t position) const;
};

struct StoryNodes {
    // containers: block-level containers in document order (office:text, a header, a
    // note's body, a comment, a text box, a drawing shape), or single text:p / text:h
    // for the range of one paragraph.
    StoryNodes(std::vector<pugi::xml_node> nodes, DocumentFacts& documentFacts, Revisions* documentRevisions);

    std::vector<pugi::xml_node> containers;
    DocumentFacts& facts;
    bool singleParagraphs = false;
    Revisions* revisions = nullptr;
};

void ReadText(const StoryNodes& story, TextMap& map);

// What an element in paragraph content is to the reading.
enum class Inline {
    Transparent, // its content is the paragraph's (spans, links, metadata, a ruby's base)
    Spaces, // text:s
    Tab,
    LineBreak,
    Silent, // no text, no effect on white space (bookmarks, index marks, change marks)
    Object, // no text, but what follows starts afresh (frames, shapes, soft page breaks)
    Note,
    Annotation,
    AnnotationEnd,
    FieldStart, // a form field: its code follows when a separator does (the office's white space goes on)
    FieldSeparator,
    FieldEnd,
    Field, // its content is its result: read, never changed
    Skipped, // not text (a ruby's text, an outline number, other vocabularies)
};
Inline Classify(pugi::xml_node node);
// Whether an element stands between two characters as an object a user sees: a form
// field's mark, or a frame, picture, shape or control anchored as or at a character.
bool IsObject(pugi::xml_node node);
// Whether a field:fieldmark-start has a code: a separator follows it before its end.
bool HasCode(pugi::xml_node fieldmarkStart);
// The number of spaces a text:s stands for, within reason for a hostile count.
std::uint32_t SpaceCount(pugi::xml_node s);

// Element kinds, by name.
bool IsParagraph(pugi::xml_node node);
bool IsListLevel(pugi::xml_node node); // a list, a list item or header, a numbered paragraph
// The paragraph a mark's removal joins p to, or none when the mark must stay (another
// section, a table, an index, the end of a container lie between).
pugi::xml_node MergeTarget(pugi::xml_node p);
// The paragraph around node, or none.
pugi::xml_node ParagraphOf(pugi::xml_node node);
// What a run of character data reads as after what came before it in the paragraph
// (skip: a space there would be dropped), and the state it leaves.
void Collapse(std::u16string_view raw, bool& skipSpace, std::u16string& out);

} // namespace odf
