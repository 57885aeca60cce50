#pragma once

// Small documents that hold one or two of every kind of object a legacy
// document carries, for checking that a change keeps them all.

#include <filesystem>

namespace officetest {

// Pictures (one alone in its paragraph between two text paragraphs, one inline
// in text), legacy form fields between spaces (two check boxes, a text field), a
// text box anchored mid-paragraph between "§" and "¶", a table with empty cells,
// an index over two headings, a date field, a bookmark, a footnote, an endnote,
// a comment, a heading with body text, a page field in the footer, and (with
// `sections`) a two-column section between section breaks, each of the three
// sections with a header and a footer of its own.
void WriteObjectsDocx(const std::filesystem::path& path, bool sections = true);

// The index of WriteObjectsDocx alone, its entries the document's only text.
void WriteIndexDocx(const std::filesystem::path& path);

// The sections of WriteObjectsDocx, after a heading with body text, written as
// RTF by hand: LibreOffice's RTF export drops section breaks and outline
// levels, so a conversion cannot make them.
void WriteSectionsRtf(const std::filesystem::path& path);

// WriteObjectsDocx's document with its sections, written as RTF the way Word
// writes it: the same stories and objects (the text box as a shape with its
// fallback drawing object, the form fields with their data, the headers and
// footers of each section), for the RTF engine to be held to the .docx engine.
void WriteObjectsRtf(const std::filesystem::path& path);
// WriteShapesDocx's document as Word writes it in RTF: an ellipse with text and a
// text box (with its fallback copy), a header and a footer.
void WriteShapesRtf(const std::filesystem::path& path);
// A numbered and a bulleted list between paragraphs, as .docx and as RTF (where
// each item's number is written for readers without lists, and is no text).
void WriteListsDocx(const std::filesystem::path& path);
void WriteListsRtf(const std::filesystem::path& path);

// Formatted runs, a link and a text form field (their results are text of the
// user's), a table with empty cells, notes, a comment, a text box,
// characters of other code pages and outside the BMP, and two sections with their
// own headers and footers, as .docx and as RTF (tracked: with \revisions, the RTF
// document records changes).
void WriteRichDocx(const std::filesystem::path& path);
void WriteRichRtf(const std::filesystem::path& path, bool tracked = false);

// An OpenDocument drawing shape (an ellipse, not a text frame) with text inside,
// and a text frame, between paragraphs; as flat XML (.fodt) for the office to
// convert into an .odt.
void WriteShapesFlatOdt(const std::filesystem::path& path);
// Its .docx twin: the same texts in a shape and a text box.
void WriteShapesDocx(const std::filesystem::path& path);

} // namespace officetest
