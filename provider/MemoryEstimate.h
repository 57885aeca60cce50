#pragma once

// What changing a document is expected to take in memory, beside what the program takes
// over no document, asked of the engine that reads its format.

#include "automation/ChangeCost.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace provider {

// The estimate in bytes; 0 when the file cannot be read as the format it starts as
// (opening will say why).
std::uint64_t EstimatedMemory(const std::filesystem::path& path, const word::ChangeCost& change);

// The size as the program's messages give it ("812.0 MB", "3.1 GB").
std::string MemorySize(std::uint64_t bytes);

} // namespace provider
