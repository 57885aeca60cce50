#pragma once

// What changing a .docx is expected to take in memory, beside what the program takes
// over no document. The cost of a change grows with the places it edits, and a recorded
// edit (a revision) costs ten times a plain one, so the estimate counts the places in a
// sample of the main part's bytes, as they are in the file, and scales them to the whole.

#include "automation/ChangeCost.h"

#include <cstdint>
#include <filesystem>

namespace docx {

// 0 when the file is no zip package (opening will say why), and twice the file's size
// for a package whose main part cannot be read.
std::uint64_t EstimatedMemory(const std::filesystem::path& path, const word::ChangeCost& change);

} // namespace docx
