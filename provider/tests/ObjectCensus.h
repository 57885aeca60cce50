#pragma once

// Counts the objects a document holds, read with the test's own eyes: the
// document is turned into OpenDocument by the office's command line (an .odt
// is read as it is) and the elements of its content and styles are counted by
// kind. Nothing of the back end under test is used.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace officetest {

// Kind ("picture", "checkbox", "field date", "page style", ...) -> how many.
using Census = std::map<std::string, int>;

// The census of each document, in order. Documents that are not .odt are
// converted in one office run into outDir; their file stems must differ.
// Throws std::runtime_error when one cannot be read.
std::vector<Census> TakeCensus(const std::vector<std::filesystem::path>& documents,
                               const std::filesystem::path& outDir);

// Each document as OpenDocument, in order: an .odt as it is, the others converted
// in one office run into outDir (their file stems must differ). Throws
// std::runtime_error naming a document the office could not read.
std::vector<std::filesystem::path> AsOdt(const std::vector<std::filesystem::path>& documents,
                                         const std::filesystem::path& outDir);

// The census of one OpenDocument text package.
Census CensusOfOdt(const std::filesystem::path& odt);

// The text of its body's paragraphs, each ended by a line feed, or in a table
// cell by '\a'; objects, notes, comments and field results left out.
std::u16string BodyText(const std::filesystem::path& odt);

// One line per kind whose count differs ("checkbox: 2 before, 1 after"), kinds
// in `ignored` left out; empty when every kind is kept.
std::string LostKinds(const Census& before, const Census& after, const std::vector<std::string>& ignored = {});

std::string Describe(const Census& census);

// The kinds a change itself may alter: removing every paragraph mark joins each
// heading and list item to the text around it, and the joined paragraph takes one
// paragraph's style and list (in Word the last one's), so headings and lists may go;
// a line change makes a header and a footer where there were none.
std::vector<std::string> KindsTheChangeAlters(const std::string& change);

// The paragraphs and table cells that hold nothing in a story's text as Word
// gives it (paragraph marks, "\r\a" cell and row ends); a page break is not nothing.
int EmptyParagraphs(const std::u16string& text);

} // namespace officetest
