#pragma once

// What goes wrong inside the engine, as a sentence a user understands (naming
// the file where there is one), and what kind of failure it is. The engine's edge
// hands it on as the automation interface's word::Error with the same text and kind.

#include "automation/WordAutomation.h"

#include <stdexcept>
#include <string>

namespace docx {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what, word::ErrorKind kind = word::ErrorKind::Other)
        : std::runtime_error(what)
        , m_kind(kind)
    {
    }
    explicit Error(const char* what, word::ErrorKind kind = word::ErrorKind::Other)
        : std::runtime_error(what)
        , m_kind(kind)
    {
    }
    word::ErrorKind Kind() const { return m_kind; }

private:
    word::ErrorKind m_kind;
};

} // namespace docx
