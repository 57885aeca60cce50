#pragma once

// What changing a document is expected to take in memory, beside what the program takes
// over no document, asked of the engine that reads its format.

#include "automation/ChangeCost.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace stories {
class ReadAhead;
}

namespace provider {

// While it lives, what the estimate reads of a .docx on this thread (the file's bytes, their
// zip directory, the main part unpacked) is kept for the opening of the same document that
// follows on this thread, which takes it when the file it reads under its lock holds the same
// bytes: nothing is read into a directory or unpacked twice.
class ReadAhead {
public:
    ReadAhead();
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    // Lets go of what is kept, as before a wait for room.
    void Clear();

private:
    std::unique_ptr<stories::ReadAhead> m_kept;
};

// The estimate in bytes; 0 when the file cannot be read as the format it starts as
// (opening will say why).
std::uint64_t EstimatedMemory(const std::filesystem::path& path, const word::ChangeCost& change);

// The size as the program's messages give it ("812.0 MB", "3.1 GB").
std::string MemorySize(std::uint64_t bytes);

} // namespace provider
