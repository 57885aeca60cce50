#pragma once

// File names are bytes on Linux and need not be UTF-8. As text they are UTF-16 in
// which every byte that is not part of valid UTF-8 stands as one code unit from
// U+DC80 to U+DCFF (a lone low surrogate, which no valid name can give), so a name
// read as text names the same file again.

#include <filesystem>
#include <string>
#include <string_view>

namespace files {

std::u16string TextOfName(std::string_view bytes);
std::string NameOfText(std::u16string_view text);

std::filesystem::path PathOfText(std::u16string_view text);
std::u16string TextOfPath(const std::filesystem::path& path);

// Whether the text holds a byte that is not UTF-8.
bool HasEscapedBytes(std::u16string_view text);

// The text for people to read: each byte that is not UTF-8 written as \xHH.
std::u16string ShownText(std::u16string_view text);
// A path so written, in UTF-8, for messages.
std::string ShownPath(const std::filesystem::path& path);

// The path as the kernel reads it, made absolute: "." steps and doubled separators
// dropped, and each ".." taken from the folder its prefix really is (the links in
// that prefix followed, as realpath does), never by striking out the step before it
// as text: with a/link -> ../other/sub, a/link/../x is other/x, not a/x. Links
// elsewhere stay as written. Where a prefix before ".." cannot be resolved (it is
// not there), the rest stays as written, for the kernel to refuse as it would.
std::filesystem::path ResolvedPath(const std::filesystem::path& path);

} // namespace files
