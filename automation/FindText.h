#pragma once

// How Word reads a search: caret codes ("^p", "^t", "^0151", "^&" ...) in find and
// replacement texts, case folding and word characters. Every back end searches alike.

#include <string>
#include <vector>

namespace word {

// The characters a find text stands for. Throws Error naming the code when
// the text holds a caret code that is unknown or that this engine cannot search for.
std::u16string ParseFindText(const std::u16string& text);

// A replacement: literal characters and places where the found text goes (^&).
struct ReplacementPiece {
    bool foundText = false;
    std::u16string text;
};
std::vector<ReplacementPiece> ParseReplacementText(const std::u16string& text);

// The small letter of ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic capitals.
char16_t FoldCase(char16_t c);
// Letters, digits and the underscore, for MatchWholeWord.
bool IsWordCharacter(char16_t c);

} // namespace word
