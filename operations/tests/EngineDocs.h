#pragma once

// Real documents for the routines: generated packages, the built-in engine behind
// a provider (tests/support), and reading back what a saved document holds.

#include "automation/WordAutomation.h"
#include "tests/support/OperationStandIns.h"
#include "tests/support/StoryTexts.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace optest {

using testsupport::EngineProvider;

// Body with formatted words, a table, a page break, runs of spaces, tabs, digits,
// punctuation and accented letters; a header, a footer, a footnote and a text box.
void WriteRichDocument(const std::filesystem::path& path);

// Two sections with different header parts, and two unlinked text boxes.
void WriteTwoSectionDocument(const std::filesystem::path& path);

// A document whose body paragraphs are the given texts (one plain run each).
void WriteParagraphs(const std::filesystem::path& path, const std::vector<std::string>& paragraphs,
                     const std::string& header = {}, const std::string& footer = {});

// Read through the built-in engine.
using Stories = testsupport::StoryTexts;
Stories ReadStories(const std::filesystem::path& path);

// Each distinct run formatting (w:rPr as written) of the main part -> the text of its runs.
std::map<std::string, std::u16string> TextByRunFormatting(const std::filesystem::path& path,
                                                          const std::string& part = "word/document.xml");

std::string Readable(const std::u16string& text); // control characters as \r, \t, \x07 ...

} // namespace optest
