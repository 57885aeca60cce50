#pragma once

// The operations of the chooser, declared once: caption, how the chooser's text is
// recognised, and the routine. Both fronts draw from this list.

#include "operations/OperationContext.h"

#include <QString>

#include <span>

namespace operations {

using Routine = void (*)(const QString& path, OperationContext& context);

enum class CaptionTest { None, Contains, Equals };

struct CatalogueEntry {
    int position;            // index in the chooser, as stored under "Combo1"
    const char* caption;     // the chooser's entry text
    CaptionTest test;
    Routine routine;         // nullptr for the separator
    const char* routineName; // e.g. "ReplaceByFileXY"-style procedure name
    const char* cliName;     // the command line's operation name; nullptr for the separator
};

std::span<const CatalogueEntry> Catalogue();

// The first entry, in table order, whose test holds for the chooser's text; nullptr if none.
const CatalogueEntry* MatchOperation(const QString& chooserText);

} // namespace operations
