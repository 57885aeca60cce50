#pragma once

// Documents and a list of replacements for runs of many rules: the words the rules
// look for are split over runs of different formatting and spread over every kind of
// story (body, tables, the default and the first-page header, the footer, footnotes,
// endnotes, comments, text boxes in the body and in the header).

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// count documents named rules00.docx, rules01.docx ... in folder, the same every time.
std::vector<std::filesystem::path> WriteRulesDocuments(const std::filesystem::path& folder, int count);

// The replacements, UTF-8, in the order they apply: more than fifty, with renames that
// later rules rename again, caret codes, paragraph marks removed and added.
std::vector<std::pair<std::string, std::string>> ManyRules();

// One rule a line, find and replacement separated by a tab, after a comment line.
void WriteRulesFile(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& rules);

} // namespace testsupport
