#pragma once

// The built-in engine: an implementation of the Word automation interface on
// OOXML word-processing packages.

#include "automation/WordAutomation.h"
#include "docx/Package.h"

#include <memory>

namespace docx {

// A new instance standing for one Word application; it holds at most one document.
std::shared_ptr<word::Application> CreateApplication(const Limits& limits = {});

} // namespace docx
