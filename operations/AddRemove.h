#pragma once

// The thirteen document routines. Each takes one document path, runs one Word
// cycle for it and reports its own failures (the six find-and-replace routines
// pass failures of their prompts up to the caller).

#include "operations/OperationContext.h"

#include <QString>

namespace operations {

void AddToBeginningOfEachLine(const QString& path, OperationContext& context);
void AddToEndOfEachLine(const QString& path, OperationContext& context);
void AddXBeforeEveryY(const QString& path, OperationContext& context);
void AddXAfterEveryY(const QString& path, OperationContext& context);
void RemoveAllSpaces(const QString& path, OperationContext& context);
void RemoveBlankLines(const QString& path, OperationContext& context);
void RemoveAlpha(const QString& path, OperationContext& context);
void RemoveNumeric(const QString& path, OperationContext& context);
void RemoveAlphaNumeric(const QString& path, OperationContext& context);
void RemoveNonAlphaNumeric(const QString& path, OperationContext& context);
void RemoveUserText(const QString& path, OperationContext& context);
void FindAndReplace(const QString& path, OperationContext& context);
void RemoveAllSpacesExceptSingle(const QString& path, OperationContext& context);

// The part of path after its last separator; path itself without one.
QString GetFileNameFromPath(const QString& path);

} // namespace operations
