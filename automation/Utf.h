#pragma once

// UTF-8 (pugixml's strings) to and from UTF-16 (Word's strings). Invalid input
// becomes U+FFFD instead of failing: documents are untrusted.

#include <cstddef>
#include <string>
#include <string_view>

namespace word {

std::u16string ToUtf16(std::string_view utf8);
// Appends to out; answers the number of UTF-16 units added.
std::size_t AppendUtf16(std::u16string& out, std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);
// Appends to out, growing it once.
void AppendUtf8(std::string& out, std::u16string_view utf16);
// The same of text kept back to front (the last unit first), appended the right way round.
void AppendUtf8Reversed(std::string& out, std::u16string_view reversed);

} // namespace word
