#pragma once

// Reads a story's XML as Word's text and maps every character back to the node
// behind it, so that edits given as positions in the text find their XML.

#include "docx/StoryNodes.h"
#include "stories/StoryText.h"

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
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

struct TextMap : stories::StoryLayout {
    std::vector<Segment> segments; // in text order; every character lies in one

    std::size_t SegmentAt(std::size_t position) const;
};

// Reads the story into map, replacing what it held (its storage is reused).
void ReadText(const StoryNodes& story, TextMap& map);

} // namespace docx
