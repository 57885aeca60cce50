#pragma once

// What kind of document a file is, from its first bytes: read alike by the
// provider, which routes a document to a back end by it, and by each back end,
// which names what it cannot read.

#include <filesystem>
#include <string>
#include <string_view>

namespace word {

enum class Format { WordPackage, Word97, RichText, OpenDocumentText, Other };

// A compound file that carries an encrypted package (a document with a password to open).
bool IsEncryptedPackage(std::string_view head);

// What the first bytes say; an encrypted package counts as a Word package, whose
// back end explains it. Other when they say none of these.
Format SniffBytes(std::string_view head);

// The same from the file's first 8 KiB, and from its name where the bytes do not say.
// Word's owner file beside an open document ("~$...") is Other whatever it holds.
Format SniffFormat(const std::filesystem::path& path);

// Whether bytes hold the ASCII text as UTF-16LE, as compound files write their names.
bool ContainsUtf16(std::string_view bytes, std::string_view ascii);

// ASCII letters to small; other bytes as they are (names in packages are compared so).
std::string AsciiLower(std::string text);

} // namespace word
