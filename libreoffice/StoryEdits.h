#pragma once

// Our side of a story: its text as the office read it, with the stretches no
// edit may remove, and the edits a search or an assignment makes of it. They
// are worked out here and sent to the office as one request.

#include "automation/FindSettings.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace libreoffice {

struct StoryView {
    int id = -1;
    int type = 0;
    std::u16string text;
    std::vector<std::pair<std::size_t, std::size_t>> fixed; // (start, length), ascending

    // Whether [from, to) holds a character no edit removes.
    bool HoldsFixed(std::size_t from, std::size_t to) const;
};

struct Edit {
    std::size_t position = 0;
    std::size_t length = 0;
    std::u16string insert;
};

using word::FindRequest;

// Every occurrence, left to right, without overlap; a match that would take away
// a fixed character (a note reference, a cell's end, the last mark) is skipped.
std::vector<Edit> ReplaceEdits(const StoryView& story, const FindRequest& request);
bool Contains(const StoryView& story, const FindRequest& request);

// The fewest edits that make the story read newText; the office keeps the fixed
// characters these would remove.
std::vector<Edit> AssignEdits(const StoryView& story, const std::u16string& newText);

} // namespace libreoffice
