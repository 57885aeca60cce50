#pragma once

// Reads an RTF document's bytes into its Layout: one pass over the tokens with a
// stack of group states (never recursion), the destinations that hold stories
// told from those that hold none, and every character of every story tied to its
// bytes.

#include "rtf/Layout.h"

#include <string>
#include <string_view>

namespace rtf {

struct ReadLimits {
    unsigned maxDepth = 10000; // groups inside groups
};

// name: the document as messages name it ("\"a.rtf\""). Throws word::Error (kind
// Damaged) when the bytes are no RTF document that can be read whole: not RTF,
// cut short, or nested deeper than the limit.
Layout ReadLayout(std::string_view bytes, const std::string& name, const ReadLimits& limits = {});

} // namespace rtf
