#pragma once

// The operations, declared once: caption, command-line name, what each edits, what
// each asks and the routine that does it. Both fronts draw from this list.

#include "automation/ChangeCost.h"
#include "operations/OperationContext.h"

#include <QString>
#include <QStringList>

#include <span>
#include <string_view>

namespace operations {

// The routine gets the answers to its prompts in the order the entry lists them.
using Routine = Outcome (*)(const QString& path, const QStringList& answers, OperationContext& context);

// Which of the command line's texts answers a prompt.
enum class AnswerSource { Find, Text };

struct Prompt {
    const char* text; // as the window shows it
    AnswerSource source;
};

// What a match becomes, in terms of the answers (Replace edits).
enum class Becomes { Nothing, Text, TextThenFound, FoundThenText };

// What an entry's change edits, which prices it before a document is read.
struct Edits {
    word::ChangeCost::Edits kind = word::ChangeCost::Edits::Replace;
    std::u16string_view find = {}; // Replace: what is found; empty: the Find answer
    Becomes becomes = Becomes::Nothing; // Replace: what it becomes
    std::u16string_view characters = {}; // the set a character removal works on
};

// How the window asks: before the routine, failures going to the caller's report;
// or as the routine's own first statement, reported under its name.
enum class PromptReport { ByCaller, ByRoutine };

struct CatalogueEntry {
    int position; // index in the chooser, as stored under "Combo1"
    const char* caption; // the chooser's entry text
    Routine routine; // nullptr for the separator
    const char* routineName; // the procedure name its error reports carry
    const char* cliName; // the command line's operation name; nullptr for the separator
    Edits edits;
    std::span<const Prompt> prompts;
    PromptReport promptReport = PromptReport::ByCaller;

    bool IsSeparator() const { return routine == nullptr; }
};

std::span<const CatalogueEntry> Catalogue();

// The entry with that command-line name, or nullptr.
const CatalogueEntry* FindByCliName(const QString& name);

// The change the entry makes with these answers, unrecorded.
word::ChangeCost CostOf(const CatalogueEntry& entry, const QString& find, const QString& text);

// The statement numbers at which the window's own prompt is asked and its answer
// tested, for entries that ask as the routine's first statement.
inline constexpr int kPromptStatement = 100;
inline constexpr int kPromptTestStatement = 102;

// The location text of a routine's error reports.
QString RoutineLocation(const QString& routineName);

} // namespace operations
