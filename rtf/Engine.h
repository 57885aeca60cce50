#pragma once

// The RTF engine: an implementation of the Word automation interface on RTF
// documents, changing only the bytes of the text it changes.

#include "automation/WordAutomation.h"
#include "stories/DocumentFile.h"

#include <memory>

namespace rtf {

// A new instance standing for one Word application; it holds at most one document.
std::shared_ptr<word::Application> CreateApplication(const stories::Limits& limits = {});

} // namespace rtf
