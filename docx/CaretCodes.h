#pragma once

// Word's caret codes ("^p", "^t", "^0151", "^&" ...) in find and replacement texts.

#include <string>
#include <vector>

namespace docx {

// The characters a find text stands for. Throws Error naming the code when
// the text holds a caret code that is unknown or that this engine cannot search for.
std::u16string ParseFindText(const std::u16string& text);

// A replacement: literal characters and places where the found text goes (^&).
struct ReplacementPiece {
    bool foundText = false;
    std::u16string text;
};
std::vector<ReplacementPiece> ParseReplacementText(const std::u16string& text);

} // namespace docx
