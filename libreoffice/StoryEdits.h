#pragma once

// Our side of a story: its text as the office read it, with the stretches no edit
// may remove, where nothing is inserted and where objects stand; and what the
// office makes of edits of it, so that edits it would not make are not sent and a
// text that waits to be sent can be read as it will be.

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
    std::vector<std::pair<std::size_t, std::size_t>> sealed; // [start, end) of positions, ascending
    std::vector<std::size_t> objects; // positions with an object before their character
    std::vector<std::size_t> breaks; // the 12s that end a paragraph

    // Whether [from, to) holds a character no edit removes.
    bool HoldsFixed(std::size_t from, std::size_t to) const;
    // Whether text inserted at position is left out.
    bool IsSealed(std::size_t position) const;
};

struct Edit {
    std::size_t position = 0;
    std::size_t length = 0;
    std::u16string insert;
};

// The edits as the office makes them (ascending and apart as given): what they
// would insert where it is sealed is left out, and an edit that would then remove
// nothing but fixed characters is no edit.
std::vector<Edit> Effective(const StoryView& story, std::vector<Edit> edits);

// The text the story reads after the office made effective edits of it (a paragraph
// split by an inserted mark or break reads as the office makes it only once read).
std::u16string TextAfter(const StoryView& story, const std::vector<Edit>& edits);

} // namespace libreoffice
