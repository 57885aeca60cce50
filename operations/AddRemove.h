#pragma once

// The thirteen document routines. Each takes one document path, runs one Word
// cycle for it and reports its own failures (the six find-and-replace routines
// pass failures of their prompts up to the caller).

#include "operations/OperationContext.h"

#include <QString>

#include <string>
#include <string_view>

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

// Opens the document, replaces findText by replacementText in the chosen stories,
// saves it over its own file and quits; reports its own failures.
void ReplaceByFileXY(const QString& path, const QString& findText, const QString& replacementText,
                     OperationContext& context);

// The character sets of the removals, compared as single UTF-16 code units.
inline constexpr std::u16string_view kAlphaCharacters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
inline constexpr std::u16string_view kNumericCharacters = u"0123456789";
inline constexpr std::u16string_view kAlphaNumericCharacters =
    u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::u16string_view kAlphaNumericSpaceCharacters =
    u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ";
// The kept set of RemoveNonAlphaNumeric: the above with carriage return, line feed and tab.
std::u16string NonAlphaNumericKeptCharacters();

// keepListed: keep only the characters of charSet; otherwise drop them.
std::u16string FilterCharacters(std::u16string_view text, std::u16string_view charSet, bool keepListed);

} // namespace operations
