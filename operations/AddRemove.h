#pragma once

// The thirteen document routines. Each takes one document path and the answers
// to its prompts (in the catalogue's order), runs one Word cycle for it, reports
// its own failures and answers what it did.

#include "operations/OperationContext.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace word {
class Provider;
}

namespace operations {

// What an empty answer means, for both fronts and the routines alike: the document
// is left alone. The window stops asking at it, the command line skips the document,
// and a routine given one does nothing.
bool LeavesDocumentAlone(const QString& answer);

Outcome AddToBeginningOfEachLine(const QString& path, const QStringList& answers, OperationContext& context);
Outcome AddToEndOfEachLine(const QString& path, const QStringList& answers, OperationContext& context);
Outcome AddXBeforeEveryY(const QString& path, const QStringList& answers, OperationContext& context);
Outcome AddXAfterEveryY(const QString& path, const QStringList& answers, OperationContext& context);
Outcome RemoveAllSpaces(const QString& path, const QStringList& answers, OperationContext& context);
Outcome RemoveBlankLines(const QString& path, const QStringList& answers, OperationContext& context);
Outcome RemoveAlpha(const QString& path, const QStringList& answers, OperationContext& context);
Outcome RemoveNumeric(const QString& path, const QStringList& answers, OperationContext& context);
Outcome RemoveAlphaNumeric(const QString& path, const QStringList& answers, OperationContext& context);
Outcome RemoveNonAlphaNumeric(const QString& path, const QStringList& answers, OperationContext& context);
Outcome RemoveUserText(const QString& path, const QStringList& answers, OperationContext& context);
Outcome FindAndReplace(const QString& path, const QStringList& answers, OperationContext& context);
Outcome RemoveAllSpacesExceptSingle(const QString& path, const QStringList& answers, OperationContext& context);

// The part of path after its last separator; path itself without one.
QString GetFileNameFromPath(const QString& path);

// Opens the document, replaces findText by replacementText in the chosen stories,
// saves it over its own file and quits; reports its own failures.
Outcome ReplaceByFileXY(const QString& path, const QString& findText, const QString& replacementText,
                        OperationContext& context);

// One replacement of a run of several: its texts as ReplaceByFileXY takes them.
struct ReplaceRule {
    QString find;
    QString replacement;
};

struct ReplaceSettings {
    bool regex = false; // the find texts are regular expressions; replacements may use $1 ... $9, $&
    int keepMatches = 0; // the details of this many matches per document go into the outcome
};

// ReplaceByFileXY for every rule, each over the result of the one before, with one
// open and one save: per rule, every story, then page one's header and footer. The
// outcome counts per rule and the skipped matches; the first failure ends the rules.
Outcome ReplaceByRules(const QString& path, std::span<const ReplaceRule> rules, const ReplaceSettings& settings,
                       OperationContext& context);

// Tries every rule on a new, empty document of the provider's: the first one the word
// processor refuses (an unknown caret code, an invalid expression ...) and why.
// rule == rules.size() when no document could be made to try them on.
struct RuleFault {
    std::size_t rule = 0;
    QString description;
};
std::optional<RuleFault> CheckRules(word::Provider& provider, std::span<const ReplaceRule> rules,
                                    const ReplaceSettings& settings);

// The character sets of the removals, compared as single UTF-16 code units.
inline constexpr std::u16string_view kAlphaCharacters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
inline constexpr std::u16string_view kNumericCharacters = u"0123456789";
inline constexpr std::u16string_view kAlphaNumericCharacters
    = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The kept set of RemoveNonAlphaNumeric: letters, digits, space, carriage return, line feed and tab.
inline constexpr std::u16string_view kNonAlphaNumericKeptCharacters
    = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 \r\n\t";
std::u16string NonAlphaNumericKeptCharacters();

// keepListed: keep only the characters of charSet; otherwise drop them.
std::u16string FilterCharacters(std::u16string_view text, std::u16string_view charSet, bool keepListed);

} // namespace operations
