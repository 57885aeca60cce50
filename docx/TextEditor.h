#pragma once

// Applies edits of a story's text to its XML with as little change as possible:
// characters kept keep their runs, new text takes the formatting of the text it
// replaces or follows, and removing or inserting paragraph marks merges or
// splits paragraphs.

#include "docx/StoryNodes.h"
#include "docx/TextReader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace docx {

using stories::Anchor;
using stories::TextEdit;

// edits: ascending and apart, positions in map.text, where map was read from
// story. Characters that no edit may remove stay. A one-paragraph story that
// splits grows to cover the paragraphs made from it. Afterwards map no longer
// describes the XML. When the story's revisions are recording, removed text stays
// as a deletion, new text comes as an insertion and removed or added paragraph
// marks are marked so; what reads as text afterwards is the same either way.
void ApplyEdits(StoryNodes& story, const TextMap& map, const std::vector<TextEdit>& edits, Anchor anchor);

} // namespace docx
