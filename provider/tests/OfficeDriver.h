#pragma once

// Drives the automation interface the way the thirteen document routines do
// (the same members, in the same order, with the same texts), so that the two
// back ends can be compared on twin documents; and reads a document's stories
// back through LibreOffice.

#include "automation/WordAutomation.h"
#include "tests/support/StoryTexts.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace officetest {

struct Change {
    std::string name;
    std::u16string x; // the answer that is added, or the replacement
    std::u16string y; // the text searched for
};

// The thirteen changes with the answers the tests give.
const std::vector<Change>& TheThirteenChanges();

// One document cycle with body, header and footer ticked. Answers the failures
// each step reported (empty when everything went through).
std::vector<std::string> RunChange(word::Provider& provider, const Change& change, const std::filesystem::path& path);

using testsupport::StoryTexts;
// Read through an instance of provider's.
StoryTexts ReadStories(word::Provider& provider, const std::filesystem::path& path);
// Without empty text frames: the Word 97-2003 filter gives a text box an empty
// frame beside its own.
StoryTexts WithoutEmptyFrames(StoryTexts stories);

std::string Readable(const std::u16string& text);

// Converts with LibreOffice's own command line (a profile of its own); answers the new file.
std::filesystem::path Convert(const std::filesystem::path& source, const std::string& extension,
                              const std::filesystem::path& outDir);
// The same for many documents in one run of the office (their file stems must differ).
void ConvertEach(const std::vector<std::filesystem::path>& sources, const std::string& extension,
                 const std::filesystem::path& outDir);

// The shared test document: formatted runs, a table, a page break, an empty
// paragraph, a footnote, a line break, a text box, characters outside the BMP and a
// combining sequence, a page number field, a comment, header and footer.
void WriteTwinDocument(const std::filesystem::path& path);

} // namespace officetest
