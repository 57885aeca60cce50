#pragma once

// What goes wrong inside the engine, as a sentence a user understands (naming
// the file where there is one). The engine's edge hands it on as the automation
// interface's word::Error with the same text.

#include <stdexcept>

namespace docx {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace docx
