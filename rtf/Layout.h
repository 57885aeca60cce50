#pragma once

// An RTF document as its reader sees it: every story's text as Word's Range.Text
// gives it, each character tied to the bytes it was read from, and what the
// document says besides (its code page, revision authors, protection, sections).

#include <cstdint>
#include <string>
#include <vector>

namespace rtf {

inline constexpr std::uint32_t kNone = 0xFFFFFFFF;

enum class CharKind : std::uint8_t {
    Text, // ordinary text: may be removed
    Mark, // a paragraph mark (\par): may be removed, which joins its paragraph to the next
    Keep, // a note or comment reference: never removed
    Fixed, // never removed: cell and row ends, section breaks, last marks, what a field computes
};

namespace flags {
inline constexpr std::uint8_t kInserted = 1; // made in this session: begin is the item of its bytes
inline constexpr std::uint8_t kVirtual = 2; // a last mark the file does not write: no bytes (begin == end)
inline constexpr std::uint8_t kEndsParagraph = 4; // the paragraph ends after it
inline constexpr std::uint8_t kRowEnd = 8; // ends a table row (its paragraph is no paragraph of the list)
inline constexpr std::uint8_t kSection = 16; // a section break (12)
inline constexpr std::uint8_t kCellMark = 32; // the 13 of a cell or row end, before its 7
} // namespace flags

// Where one character of a story stands in the file.
struct CharRef {
    std::uint32_t begin = 0; // its first byte; an inserted one: the item holding its bytes
    std::uint32_t end = 0; // after its last byte
    std::uint32_t group = kNone; // a computed or kept character: the group new text goes around
    CharKind kind = CharKind::Text;
    std::uint8_t flags = 0;
    std::uint8_t uc = 1; // \uc where it stands: how many bytes a \u character's stand-in takes
    std::uint8_t level = 0; // a paragraph's end: the table nesting of its paragraph (0: not in a table)

    bool Removable() const { return kind == CharKind::Text || kind == CharKind::Mark; }
    bool Has(std::uint8_t flag) const { return (flags & flag) != 0; }
};

struct Paragraph {
    std::u16string text;
    std::vector<CharRef> refs; // one per unit of text; the last ends the paragraph
};

// The groups characters may be anchored around: the bytes a group takes and the
// \uc that holds after it.
struct Group {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    std::uint8_t uc = 1;
    bool paragraphs = false; // holds paragraph ends: an index (a table of contents), whose paragraphs stay as they are
};

// A field whose result is text of the user's (a link, a text form field): text typed
// where its result ends goes after it, where it starts (at a paragraph's start) before it.
struct FieldSpan {
    std::uint32_t begin = 0; // the field's group: its opening brace
    std::uint32_t end = 0; // after its closing brace
    std::uint32_t parent = kNone; // the field of the same story whose result holds it
    std::uint8_t uc = 1; // \uc on either side of it
};

struct Story {
    int type = 0; // Word's story type number
    std::vector<Paragraph> paragraphs;
    // Objects a user sees between two characters (a picture, a shape, a form field, a
    // field's either end): where their bytes start, ascending. Edits keep every byte of
    // them, and the text is in the order of its bytes, so an object stands before the
    // first character whose bytes follow it.
    std::vector<std::uint32_t> objects;
    std::vector<FieldSpan> fields; // by begin
    int section = -1; // headers and footers: the section whose group it is
    bool inMain = true; // text frames: anchored in the main text
    int mirror = -1; // a copy that every edit of this story is made to alike (a shape's fallback text)
    bool listed = true; // false for a mirror
};

// What a header or footer of a section is: Word's story type and the RTF destination.
struct HeaderFooterGroup {
    int section = 0;
    int type = 0;
    int story = -1;
};

struct Layout {
    std::vector<Story> stories; // 0: the main text
    std::vector<Group> groups; // by CharRef::group
    std::vector<HeaderFooterGroup> headers;
    int sections = 1;
    bool firstSectionTitlePage = false;
    // Where a new header or footer of the first section goes (at the body's top level).
    std::uint32_t newHeaderAt = kNone;
    // The document's settings: where they are, so that a change writes them.
    std::uint32_t headerEnd = 0; // where the document's settings end (the first thing of the body)
    bool revisions = false; // \revisions: the document tracks changes
    std::uint32_t revisionsBegin = kNone, revisionsEnd = kNone;
    std::vector<std::string> authors; // \revtbl, in order (raw bytes of each name)
    std::uint32_t revtblClose = kNone; // the \revtbl group's closing brace
    std::uint32_t revtblAt = kNone; // where a new \revtbl goes
    // Protection: the words that set it, and what they say.
    struct Word {
        std::uint32_t begin = 0, end = 0;
        std::string name;
        int parameter = -1;
    };
    std::vector<Word> protection;
    bool passwordSet = false;
    int headerStyle = -1, footerStyle = -1; // \sN of the "header" and "footer" paragraph styles
    // A bit for each byte a control word ends at without the space that would end it
    // (\b before \tab): what an edit must not let a letter or digit run on from.
    std::vector<std::uint64_t> wordEnds;
    int defaultUc = 1;
};

} // namespace rtf
