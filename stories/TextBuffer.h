#pragma once

// The text of one text element while an edit runs. Edits arrive from right to left, so the
// text is kept as an untouched head plus a tail built backwards: each edit costs
// only what it deletes and inserts, whatever the length of the element.

#include <cstddef>
#include <string>
#include <string_view>

namespace stories {

struct TextBuffer {
    std::u16string_view head; // the text where the edit read it (a story's text), else owned
    std::u16string owned;
    std::size_t cut = 0;
    std::u16string reversedTail;

    // Replaces [offset, offset + remove) by insert; offsets count from the start, left of
    // every earlier edit.
    void Edit(std::size_t offset, std::size_t remove, std::u16string_view insert);
    // Takes off and answers everything from offset on.
    std::u16string SplitOff(std::size_t offset);
    bool Empty() const { return cut == 0 && reversedTail.empty(); }
    // The text as UTF-8, the tail read backwards (not turned round in a copy first).
    void Utf8(std::string& out) const;
    // The text as it stands.
    std::u16string Text() const;
    // Whether it starts or ends with a space.
    bool EdgeSpace() const;
};

} // namespace stories
