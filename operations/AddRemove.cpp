#include "operations/AddRemove.h"

#include "batch/WordAutomation.h"

// Placeholder bodies until the routines land: each refuses with a description.
namespace operations {

namespace {
[[noreturn]] void NotBuilt()
{
    throw word::Error("This operation is not available in this build.");
}
} // namespace

void AddToBeginningOfEachLine(const QString&, OperationContext&) { NotBuilt(); }
void AddToEndOfEachLine(const QString&, OperationContext&) { NotBuilt(); }
void AddXBeforeEveryY(const QString&, OperationContext&) { NotBuilt(); }
void AddXAfterEveryY(const QString&, OperationContext&) { NotBuilt(); }
void RemoveAllSpaces(const QString&, OperationContext&) { NotBuilt(); }
void RemoveBlankLines(const QString&, OperationContext&) { NotBuilt(); }
void RemoveAlpha(const QString&, OperationContext&) { NotBuilt(); }
void RemoveNumeric(const QString&, OperationContext&) { NotBuilt(); }
void RemoveAlphaNumeric(const QString&, OperationContext&) { NotBuilt(); }
void RemoveNonAlphaNumeric(const QString&, OperationContext&) { NotBuilt(); }
void RemoveUserText(const QString&, OperationContext&) { NotBuilt(); }
void FindAndReplace(const QString&, OperationContext&) { NotBuilt(); }
void RemoveAllSpacesExceptSingle(const QString&, OperationContext&) { NotBuilt(); }

QString GetFileNameFromPath(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace operations
