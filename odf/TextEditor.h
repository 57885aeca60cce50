#pragma once

// Applies edits of a story's OpenDocument text to its XML with as little change as
// possible: characters kept keep their nodes and so their spans' formatting, new
// text goes into the text it replaces or follows, removing or inserting paragraph
// marks joins or splits paragraphs (list items too). Every paragraph an edit
// touched has its character data written again only where it would no longer read
// as its text (white space collapses by what precedes it): spaces that would
// collapse become text:s.

#include "odf/TextReader.h"

#include <vector>

namespace odf {

// edits: ascending and apart, positions in map.text, where map was read from story.
// Characters that no edit may remove stay. A one-paragraph story that splits grows to
// cover the paragraphs made from it. Afterwards map no longer describes the XML. When
// the story's revisions are recording, what is removed and added is marked as tracked
// changes; the text reads the same either way.
void ApplyEdits(StoryNodes& story, const TextMap& map, const std::vector<stories::TextEdit>& edits,
                stories::Anchor anchor);

} // namespace odf
