#pragma once

// The RTF engine: an implementation of the Word automation interface on RTF
// documents, changing only the bytes of the text it changes.

#include "automation/WordAutomation.h"
#include "stories/DocumentFile.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace rtf {

// A new instance standing for one Word application; it holds at most one document.
std::shared_ptr<word::Application> CreateApplication(const stories::Limits& limits = {});

// The memory changing the document is expected to take, from its size and how much of it is
// text (a sample read): recorded (as revisions), as the change says, or, when it does not, as
// the document's own \revisions does. 0 when the file cannot be read.
std::uint64_t EstimatedMemory(const std::filesystem::path& path, std::optional<bool> recorded = std::nullopt);

} // namespace rtf
