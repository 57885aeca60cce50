#pragma once

// Reads a story's XML as Word's text and maps every character back to the node
// behind it, so that edits given as positions in the text find their XML.

#include "docx/StoryNodes.h"
#include "stories/StoryText.h"

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace docx {

// What stands behind one stretch of the text.
enum class SegmentKind : std::uint8_t {
    Text, // characters of a w:t
    Element, // a run child that reads as one character (tab, break, hyphens, symbol)
    Keep, // a note or comment reference: read, never deleted
    Mark, // a paragraph mark (node is the w:p)
    Fixed, // the 7 of a cell or row end, or a row end's 13
};

struct Segment {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    SegmentKind kind = SegmentKind::Text;
    bool deletable = true;
    pugi::xml_node node;
};

// A field whose result the text shows, from its first node to its last: its begin
// and end w:fldChar, or a w:fldSimple both times.
struct FieldSpan {
    std::uint32_t resultStart = 0; // [resultStart, resultEnd) of the text
    std::uint32_t resultEnd = 0;
    pugi::xml_node first;
    pugi::xml_node last;
    bool kept = false; // the word processor makes its result: read, never changed
};

struct TextMap : stories::StoryLayout {
    std::vector<Segment> segments; // in text order; every character lies in one
    std::vector<FieldSpan> fields; // in the order they end (an inner field before its outer one)

    std::size_t SegmentAt(std::size_t position) const;
    // Whether text inserted at position would go inside a kept field's result.
    bool InsideKeptResult(std::size_t position) const;
    // The outermost field whose result ends (or starts) at position, with text before
    // (after) it in that result; nullptr when none.
    const FieldSpan* FieldEndingAt(std::size_t position) const;
    const FieldSpan* FieldStartingAt(std::size_t position) const;
};

// Whether a field's instruction makes its result (a date, a page number, a reference,
// a property, an index): all but a link's text and a text form field's value.
bool KeepsResult(std::string_view instruction);

// Reads the story into map, replacing what it held (its storage is reused).
void ReadText(const StoryNodes& story, TextMap& map);

} // namespace docx
