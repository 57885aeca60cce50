#pragma once

// A small edit script between two texts: which stretches of the old text to
// replace by which stretches of the new one. Pure removals and pure insertions
// (the common cases) take linear time; anything else takes a bounded diff and
// falls back to one coarse replacement of the differing middle when the texts
// differ too much for it.

#include <cstddef>
#include <string_view>
#include <vector>

namespace word {

struct DiffEdit {
    std::size_t oldPosition = 0;
    std::size_t oldLength = 0;
    std::size_t newPosition = 0;
    std::size_t newLength = 0;
};

// Edits in ascending order, not overlapping, never two at the same old position.
std::vector<DiffEdit> DiffTexts(std::u16string_view oldText, std::u16string_view newText,
                                std::size_t workLimit = 50'000'000);

} // namespace word
