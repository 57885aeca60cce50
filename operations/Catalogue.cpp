#include "operations/Catalogue.h"

#include "operations/AddRemove.h"

#include <array>

namespace operations {

namespace {

constexpr std::array<CatalogueEntry, 14> kCatalogue{{
    {0, "Add x to beginning of each line in Word document(s)", CaptionTest::Contains, &AddToBeginningOfEachLine,
     "AddToBeginningOfEachLine", "add-line-start"},
    {1, "Add x to end of each line in Word document(s)", CaptionTest::Contains, &AddToEndOfEachLine,
     "AddToEndOfEachLine", "add-line-end"},
    {2, "Add x before every y character(s) in entire Word document(s)", CaptionTest::Contains, &AddXBeforeEveryY,
     "AddXBeforeEveryY", "add-before"},
    {3, "Add x after every y character(s) in entire Word document(s)", CaptionTest::Contains, &AddXAfterEveryY,
     "AddXAfterEveryY", "add-after"},
    {4, "-", CaptionTest::None, nullptr, nullptr, nullptr},
    {5, "Remove all spaces in Word document(s)", CaptionTest::Contains, &RemoveAllSpaces, "RemoveAllSpaces",
     "remove-spaces"},
    {6, "Remove blank lines (carriage returns / enters) in Word document(s)", CaptionTest::Contains,
     &RemoveBlankLines, "RemoveBlankLines", "remove-paragraph-marks"},
    {7, "Remove alphabet character(s) in Word document(s)", CaptionTest::Contains, &RemoveAlpha, "RemoveAlpha",
     "remove-letters"},
    {8, "Remove numeric character(s) in Word document(s)", CaptionTest::Contains, &RemoveNumeric, "RemoveNumeric",
     "remove-digits"},
    {9, "Remove alphanumeric character(s) in Word document(s)", CaptionTest::Contains, &RemoveAlphaNumeric,
     "RemoveAlphaNumeric", "remove-letters-digits"},
    {10, "Remove non-alphanumeric character(s) in Word document(s)", CaptionTest::Contains, &RemoveNonAlphaNumeric,
     "RemoveNonAlphaNumeric", "keep-letters-digits"},
    {11, "Remove x (user-specified) character(s) in Word document(s)", CaptionTest::Contains, &RemoveUserText,
     "RemoveUserText", "remove-text"},
    {12, "Find and replace (user-specified) character(s) in Word document(s)", CaptionTest::Contains,
     &FindAndReplace, "FindAndReplace", "replace"},
    {13, "Remove all spaces except for single space between words", CaptionTest::Equals,
     &RemoveAllSpacesExceptSingle, "RemoveAllSpacesExceptSingle", "collapse-spaces"},
}};

} // namespace

std::span<const CatalogueEntry> Catalogue()
{
    return kCatalogue;
}

const CatalogueEntry* MatchOperation(const QString& chooserText)
{
    for (const auto& entry : kCatalogue) {
        const QString caption = QString::fromUtf8(entry.caption);
        switch (entry.test) {
        case CaptionTest::None:
            break;
        case CaptionTest::Contains:
            if (chooserText.contains(caption, Qt::CaseSensitive))
                return &entry;
            break;
        case CaptionTest::Equals:
            if (chooserText == caption)
                return &entry;
            break;
        }
    }
    return nullptr;
}

} // namespace operations
