#pragma once

// What a change does to each paragraph's text, as far as the memory it takes goes. The
// operations' catalogue says it of each change; a back end's estimate prices a document
// by it before the document is read.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace word {

struct ChangeCost {
    enum class Edits {
        Replace, // each of `replacements` in turn; none: nothing is edited
        LineStart, // text put at the start of each paragraph
        LineEnd, // text put at the end of each paragraph
        RemoveCharacters, // the characters of `characters` removed
        KeepCharacters, // all but the characters of `characters` removed
        CollapseSpaces, // runs of spaces made one
    };
    Edits edits = Edits::Replace;
    // What is found and what it becomes; "^p" or U+000D in either: a paragraph mark.
    std::vector<std::pair<std::u16string, std::u16string>> replacements;
    bool regex = false;
    std::u16string characters;
    // Whether the edits are recorded as revisions; none: as the document itself says.
    std::optional<bool> recorded = false;
};

} // namespace word
