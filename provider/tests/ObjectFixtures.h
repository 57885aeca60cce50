#pragma once

// Small documents that hold one or two of every kind of object a legacy
// document carries, for checking that a change keeps them all.

#include <filesystem>

namespace officetest {

// Pictures (one alone in its paragraph between two text paragraphs, one inline
// in text), legacy form fields between spaces (two check boxes, a text field), a
// text box anchored mid-paragraph between "§" and "¶", a table with empty cells,
// an index over two headings, a date field, a bookmark, a footnote, an endnote,
// a comment, a page field in the footer, and (with `sections`) the two-column
// section of WriteSectionsDocx with its own header and footer.
void WriteObjectsDocx(const std::filesystem::path& path, bool sections = true);

// A heading with body text, then a two-column section between section breaks
// with a header and a footer of its own.
void WriteSectionsDocx(const std::filesystem::path& path);

// Such a document written as RTF by hand: LibreOffice's RTF export drops
// section breaks and outline levels, so a conversion cannot make it.
void WriteSectionsRtf(const std::filesystem::path& path);

// An OpenDocument drawing shape (an ellipse, not a text frame) with text inside,
// and a text frame, between paragraphs; as flat XML (.fodt) for the office to
// convert into an .odt.
void WriteShapesFlatOdt(const std::filesystem::path& path);
// Its .docx twin: the same texts in a shape and a text box.
void WriteShapesDocx(const std::filesystem::path& path);

} // namespace officetest
