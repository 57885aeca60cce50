#pragma once

// The built-in OpenDocument text engine: the automation interface on .odt and .ott
// packages (the shared automation objects of stories/Engine.h over this engine's
// document model).

#include "automation/WordAutomation.h"
#include "odf/Package.h"

#include <memory>

namespace odf {

// A new instance standing for one Word application; it holds at most one document.
std::shared_ptr<word::Application> CreateApplication(const Limits& limits = {});

} // namespace odf
