#pragma once

// What goes wrong inside the engine, as a sentence a user understands (naming
// the file where there is one), and what kind of failure it is: the automation
// interface's word::Error, as the shared layer's own are, so the edge hands it on.

#include "automation/WordAutomation.h"

namespace docx {

using Error = word::Error;

} // namespace docx
