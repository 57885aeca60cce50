#pragma once

// A new, empty document's package (one empty paragraph), written as a zip like any
// package, for Documents.Add.

#include <string>

namespace docx {

// Throws std::bad_alloc when libzip cannot make it.
std::string BlankPackageBytes();

} // namespace docx
