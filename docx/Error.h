#pragma once

// What goes wrong inside the engine, as a sentence a user understands (naming
// the file where there is one), and what kind of failure it is: a word::Error, so
// the engine's edge hands it on as it is, like the shared text model's own.

#include "automation/WordAutomation.h"

#include <stdexcept>
#include <string>

namespace docx {

class Error : public word::Error {
public:
    using word::Error::Error;
};

} // namespace docx
