#include "operations/Catalogue.h"

#include "core/ErrorReport.h"
#include "operations/AddRemove.h"

namespace operations {

namespace {

constexpr Prompt kLineStartPrompt[] = {{"Enter text to add to beginning of each line: ", AnswerSource::Text}};
constexpr Prompt kLineEndPrompt[] = {{"Enter text to add to end of each line: ", AnswerSource::Text}};
constexpr Prompt kYThenXPrompts[] = {{"Enter before character(s) to find (y):", AnswerSource::Find},
                                     {"Enter new text to insert (x):", AnswerSource::Text}};
constexpr Prompt kRemoveTextPrompt[] = {{"Enter text or characters to remove: ", AnswerSource::Find}};
constexpr Prompt kFindReplacePrompts[] = {{"Find what:", AnswerSource::Find}, {"Replace with:", AnswerSource::Text}};

using Kind = word::ChangeCost::Edits;
constexpr char16_t kMark[] = {word::kParagraphMark, 0};

// Its size follows its entries: a new operation is one more entry.
constexpr CatalogueEntry kCatalogue[] = {
    {0,
     "Add x to beginning of each line in Word document(s)",
     &AddToBeginningOfEachLine,
     "AddToBeginningOfEachLine",
     "add-line-start",
     {Kind::LineStart},
     kLineStartPrompt,
     PromptReport::ByRoutine},
    {1,
     "Add x to end of each line in Word document(s)",
     &AddToEndOfEachLine,
     "AddToEndOfEachLine",
     "add-line-end",
     {Kind::LineEnd},
     kLineEndPrompt,
     PromptReport::ByRoutine},
    {2,
     "Add x before every y character(s) in entire Word document(s)",
     &AddXBeforeEveryY,
     "AddXBeforeEveryY",
     "add-before",
     {Kind::Replace, {}, Becomes::TextThenFound},
     kYThenXPrompts},
    {3,
     "Add x after every y character(s) in entire Word document(s)",
     &AddXAfterEveryY,
     "AddXAfterEveryY",
     "add-after",
     {Kind::Replace, {}, Becomes::FoundThenText},
     kYThenXPrompts},
    {4, "-", nullptr, nullptr, nullptr, {}, {}},
    {5,
     "Remove all spaces in Word document(s)",
     &RemoveAllSpaces,
     "RemoveAllSpaces",
     "remove-spaces",
     {Kind::Replace, u" "},
     {}},
    {6,
     "Remove blank lines (carriage returns / enters) in Word document(s)",
     &RemoveBlankLines,
     "RemoveBlankLines",
     "remove-paragraph-marks",
     {Kind::Replace, kMark},
     {}},
    {7,
     "Remove alphabet character(s) in Word document(s)",
     &RemoveAlpha,
     "RemoveAlpha",
     "remove-letters",
     {Kind::RemoveCharacters, {}, {}, kAlphaCharacters},
     {}},
    {8,
     "Remove numeric character(s) in Word document(s)",
     &RemoveNumeric,
     "RemoveNumeric",
     "remove-digits",
     {Kind::RemoveCharacters, {}, {}, kNumericCharacters},
     {}},
    {9,
     "Remove alphanumeric character(s) in Word document(s)",
     &RemoveAlphaNumeric,
     "RemoveAlphaNumeric",
     "remove-letters-digits",
     {Kind::RemoveCharacters, {}, {}, kAlphaNumericCharacters},
     {}},
    {10,
     "Remove non-alphanumeric character(s) in Word document(s)",
     &RemoveNonAlphaNumeric,
     "RemoveNonAlphaNumeric",
     "keep-letters-digits",
     {Kind::KeepCharacters, {}, {}, kNonAlphaNumericKeptCharacters},
     {}},
    {11,
     "Remove x (user-specified) character(s) in Word document(s)",
     &RemoveUserText,
     "RemoveUserText",
     "remove-text",
     {Kind::Replace},
     kRemoveTextPrompt},
    {12,
     "Find and replace (user-specified) character(s) in Word document(s)",
     &FindAndReplace,
     "FindAndReplace",
     "replace",
     {Kind::Replace, {}, Becomes::Text},
     kFindReplacePrompts},
    {13,
     "Remove all spaces except for single space between words",
     &RemoveAllSpacesExceptSingle,
     "RemoveAllSpacesExceptSingle",
     "collapse-spaces",
     {Kind::CollapseSpaces},
     {}},
};

} // namespace

std::span<const CatalogueEntry> Catalogue()
{
    return kCatalogue;
}

const CatalogueEntry* FindByCliName(const QString& name)
{
    for (const auto& entry : kCatalogue) {
        if (entry.cliName && name == QLatin1String(entry.cliName))
            return &entry;
    }
    return nullptr;
}

word::ChangeCost CostOf(const CatalogueEntry& entry, const QString& find, const QString& text)
{
    word::ChangeCost cost;
    cost.edits = entry.edits.kind;
    cost.characters = entry.edits.characters;
    if (cost.edits == Kind::Replace && !entry.IsSeparator()) {
        const std::u16string found
            = entry.edits.find.empty() ? find.toStdU16String() : std::u16string(entry.edits.find);
        const std::u16string given = text.toStdU16String();
        switch (entry.edits.becomes) {
        case Becomes::Nothing: cost.replacements = {{found, {}}}; break;
        case Becomes::Text: cost.replacements = {{found, given}}; break;
        case Becomes::TextThenFound: cost.replacements = {{found, given + found}}; break;
        case Becomes::FoundThenText: cost.replacements = {{found, found + given}}; break;
        }
    }
    return cost;
}

QString RoutineLocation(const QString& routineName)
{
    return core::LocationText(QStringLiteral("AddRemove"), routineName);
}

} // namespace operations
