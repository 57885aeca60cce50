/*
 * Flattens a story's XML into one UTF-16 string and a list of segments, each tying a stretch of
 * that string to the XML node it came from. Reader walks from block level (paragraphs, tables,
 * content controls, customXml, alternate content) down to inline wrappers and then run children,
 * appending characters through Add, AddText and AddChar. It tracks a stack of complex fields so
 * that field codes add nothing while their results do. ReadText then lists every position of a
 * non-deletable segment in fixedPositions and trims spare capacity.
 */
#include "docx/TextReader.h"

#include "automation/Utf.h"
#include "docx/Revisions.h"

#include <algorithm>
#include <string_view>

namespace docx {

using word::AppendUtf16;
using word::ToUtf8;

namespace {

unsigned ParseHex(const char* text)
{
    unsigned value = 0;
    // The loop stops at the terminator or after four characters, so "1234AB" gives 0x1234, while
    // "00x1" gives 0 and an empty string gives 0.
    for (int i = 0; text[i] != 0 && i < 4; ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return 0;
        value = value * 16 + digit;
    }
    return value;
}

struct Reader {
    TextMap& map;
    const WordNames& w;
    const Revisions* revisions;
    // An entry is true from the field's begin until its separate.
    std::vector<bool> fieldInCode; // one entry per open complex field
    // Counts the true entries in fieldInCode; text is read only while this is zero.
    std::size_t codeLevels = 0;

    void Add(SegmentKind kind, pugi::xml_node node, std::u16string_view chars, bool deletable)
    {
        // Empty text adds no segment, so every segment has a length of at least one.
        if (chars.empty())
            return;
        Segment segment;
        // Each segment starts where the text currently ends, so segments come in ascending order
        // with no gaps.
        segment.start = static_cast<std::uint32_t>(map.text.size());
        segment.length = static_cast<std::uint32_t>(chars.size());
        segment.kind = kind;
        segment.node = node;
        segment.deletable = deletable;
        map.text.append(chars);
        map.segments.push_back(segment);
    }
    // Joins every text and CDATA child in UTF-16 and counts the units appended; kind and deletable
    // keep the Segment defaults. A w:t that yields no text adds nothing.
    void AddText(pugi::xml_node t)
    {
        Segment segment;
        segment.start = static_cast<std::uint32_t>(map.text.size());
        std::size_t length = 0;
        for (pugi::xml_node piece = t.first_child(); piece; piece = piece.next_sibling())
            if (piece.type() == pugi::node_pcdata || piece.type() == pugi::node_cdata)
                length += AppendUtf16(map.text, piece.value());
        segment.length = static_cast<std::uint32_t>(length);
        segment.node = t;
        if (segment.length > 0)
            map.segments.push_back(segment);
    }
    void AddChar(SegmentKind kind, pugi::xml_node node, char16_t c, bool deletable)
    {
        Add(kind, node, std::u16string_view(&c, 1), deletable);
    }

    // Begin pushes true; separate turns the top entry false only if it is still true; end pops
    // and, if still in code, decrements. Tracing begin, begin, separate, end, separate gives
    // codeLevels of 1, 2, 1, 1, 0. An unmatched separate or end on an empty stack is ignored.
    void Field(pugi::xml_node fldChar)
    {
        const std::string_view type = fldChar.attribute(w.fldCharType.c_str()).value();
        if (type == "begin") {
            fieldInCode.push_back(true);
            ++codeLevels;
        } else if (type == "separate") {
            if (!fieldInCode.empty() && fieldInCode.back()) {
                fieldInCode.back() = false;
                --codeLevels;
            }
        } else if (type == "end") {
            if (!fieldInCode.empty()) {
                if (fieldInCode.back())
                    --codeLevels;
                fieldInCode.pop_back();
            }
        }
    }

    void RunChildren(pugi::xml_node parent)
    {
        for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            // The two a run holds most, before the long list of the rare ones.
            if (Is(child, w.t)) {
                if (codeLevels == 0)
                    AddText(child);
                continue;
            }
            if (Is(child, w.rPr))
                continue;
            if (Is(child, w.fldChar)) {
                Field(child);
                continue;
            }
            // Alternate content is entered even inside a field code, so any fldChar it holds still
            // updates the field stack.
            if (IsAlternateContent(child)) {
                if (pugi::xml_node choice = ChoiceOf(child))
                    RunChildren(choice);
                continue;
            }
            // Everything below this point reads as nothing inside a field's code.
            if (codeLevels > 0)
                continue;
            if (Is(child, w.t)) {
                AddText(child);
            } else if (Is(child, w.tab) || Is(child, w.ptab)) {
                AddChar(SegmentKind::Element, child, u'\t', true);
            } else if (Is(child, w.br)) {
                const std::string_view type = child.attribute(w.type.c_str()).value();
                // A page break reads as a form feed and a column break reads as 14; any other
                // type, including none, reads as a vertical tab.
                const char16_t c = type == "page" ? u'\f' : type == "column" ? char16_t(14) : u'\v';
                AddChar(SegmentKind::Element, child, c, true);
            } else if (Is(child, w.cr)) {
                AddChar(SegmentKind::Element, child, u'\v', true);
            } else if (Is(child, w.noBreakHyphen)) {
                AddChar(SegmentKind::Element, child, char16_t(30), true);
            } else if (Is(child, w.softHyphen)) {
                AddChar(SegmentKind::Element, child, char16_t(31), true);
            } else if (Is(child, w.sym)) {
                const unsigned code = ParseHex(child.attribute(w.charAttr.c_str()).value());
                // Codes below 0x20 add nothing, including a value that failed to parse and read 0.
                if (code >= 0x20)
                    AddChar(SegmentKind::Element, child, static_cast<char16_t>(code), true);
            } else if (Is(child, w.footnoteReference) || Is(child, w.endnoteReference) || Is(child, w.footnoteRef)
                       || Is(child, w.endnoteRef)) {
                // Note references read as 2. They are Keep and not deletable, so no edit removes
                // them.
                AddChar(SegmentKind::Keep, child, char16_t(2), false);
            } else if (Is(child, w.commentReference) || Is(child, w.annotationRef)) {
                // Comment references read as 5 and are likewise kept.
                AddChar(SegmentKind::Keep, child, char16_t(5), false);
            }
        }
    }

    // Wrappers not listed here add no text, and a content control contributes only its content.
    void Inline(pugi::xml_node parent)
    {
        for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            if (Is(child, w.r)) {
                RunChildren(child);
            } else if (Is(child, w.pPr)) {
                continue; // a paragraph's properties hold no text
            } else if (Is(child, w.hyperlink) || Is(child, w.smartTag) || Is(child, w.customXml) || Is(child, w.ins)
                       || Is(child, w.moveTo) || Is(child, w.dir) || Is(child, w.bdo) || Is(child, w.fldSimple)
                       || Is(child, w.sdtContent)) {
                Inline(child);
            } else if (Is(child, w.sdt)) {
                if (pugi::xml_node content = child.child(w.sdtContent.c_str()))
                    Inline(content);
            } else if (IsAlternateContent(child)) {
                if (pugi::xml_node choice = ChoiceOf(child))
                    Inline(choice);
            }
        }
    }

    void Paragraph(pugi::xml_node p, bool single)
    {
        Inline(p);
        // A mark this session deleted as a revision reads as gone, as if the paragraphs had merged.
        if (revisions && revisions->Joined(p))
            return;
        // A section properties element inside the paragraph properties makes this paragraph end a
        // section.
        const bool section = static_cast<bool>(p.child(w.pPr.c_str()).child(w.sectPr.c_str()));
        const char16_t mark = section && !single ? u'\f' : u'\r';
        // The mark is deletable only when the story is not a lone paragraph, the paragraph does
        // not end a section, and another paragraph follows. This means a merge always has a
        // paragraph to join; the last paragraph before a table is never deletable.
        AddChar(SegmentKind::Mark, p, mark, !single && !section && NextIsParagraph(p));
    }

    // Non-element nodes and range markers are passed over. A table or any other element yields
    // false, and so does reaching the end.
    bool NextIsParagraph(pugi::xml_node p) const
    {
        for (pugi::xml_node next = p.next_sibling(); next; next = next.next_sibling()) {
            if (next.type() != pugi::node_element)
                continue;
            if (Is(next, w.p))
                return true;
            if (!IsRangeMarker(next))
                return false;
        }
        return false;
    }

    void Blocks(pugi::xml_node parent)
    {
        for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            if (Is(child, w.p)) {
                Paragraph(child, false);
            } else if (Is(child, w.tbl)) {
                Table(child);
            } else if (Is(child, w.sdt)) {
                if (pugi::xml_node content = child.child(w.sdtContent.c_str()))
                    Blocks(content);
            } else if (Is(child, w.customXml)) {
                Blocks(child);
            } else if (IsAlternateContent(child)) {
                if (pugi::xml_node choice = ChoiceOf(child))
                    Blocks(choice);
            }
        }
    }

    // For a content control without content, child() gives an empty node whose loop runs zero
    // times.
    void Table(pugi::xml_node tbl)
    {
        for (pugi::xml_node child = tbl.first_child(); child; child = child.next_sibling()) {
            if (Is(child, w.tr))
                Row(child);
            else if (Is(child, w.sdt))
                Table(child.child(w.sdtContent.c_str()));
            else if (Is(child, w.customXml))
                Table(child);
        }
    }

    // After its cells, a row ends with a fixed \r followed by 7. For example, a row with cells "a"
    // and "b" reads "a\r\x07b\r\x07\r\x07".
    void Row(pugi::xml_node tr)
    {
        Cells(tr);
        AddChar(SegmentKind::Fixed, tr, u'\r', false);
        AddChar(SegmentKind::Fixed, tr, char16_t(7), false);
    }

    void Cells(pugi::xml_node parent)
    {
        for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
            if (Is(child, w.tc))
                Cell(child);
            else if (Is(child, w.sdt))
                Cells(child.child(w.sdtContent.c_str()));
            else if (Is(child, w.customXml))
                Cells(child);
        }
    }

    void Cell(pugi::xml_node tc)
    {
        const std::size_t before = map.segments.size();
        Blocks(tc);
        // The cell's last paragraph mark is the cell's end: it reads 13 and stays.
        bool ownMark = false;
        // The cell's last segment counts as its own mark only if it is a mark whose nearest
        // enclosing cell is this one.
        if (map.segments.size() > before && map.segments.back().kind == SegmentKind::Mark) {
            pugi::xml_node up = map.segments.back().node.parent();
            while (up && !Is(up, w.tc))
                up = up.parent();
            ownMark = up == tc;
        }
        if (ownMark) {
            Segment& mark = map.segments.back();
            mark.deletable = false;
            // A section mark read as \f is turned back into \r here.
            map.text[mark.start] = u'\r';
        } else {
            // A cell that ends without its own paragraph mark gets a fixed \r to stand for its
            // end.
            AddChar(SegmentKind::Fixed, tc, u'\r', false);
        }
        // Every cell ends with 7 after its \r.
        AddChar(SegmentKind::Fixed, tc, char16_t(7), false);
    }
};

} // namespace

std::size_t TextMap::SegmentAt(std::size_t position) const
{
    return stories::SegmentIndex(segments, position);
}

void ReadText(const StoryNodes& story, TextMap& map)
{
    // All three lists are cleared, so a map can be reused across reads.
    map.text.clear();
    map.segments.clear();
    map.fixedPositions.clear();
    const WordNames& w = story.w;
    // revisions may be null, and Paragraph checks for that before asking about joined marks.
    Reader reader{map, w, story.revisions, {}, 0};
    for (pugi::xml_node container : story.containers) {
        if (!container)
            continue;
        // A container that is itself a paragraph is read as single: its mark reads \r and is never
        // deletable.
        if (Is(container, w.p))
            reader.Paragraph(container, true);
        else
            reader.Blocks(container);
    }
    // Fixed positions come out in ascending order because the segments are in text order.
    for (const Segment& segment : map.segments)
        if (!segment.deletable)
            for (std::uint32_t k = 0; k < segment.length; ++k)
                map.fixedPositions.push_back(segment.start + k);
    // Grown by doubling, a large story's map holds up to twice its size through the edits.
    constexpr std::size_t slack = 1 << 20;
    // With a slack of 1 MiB, the string is shrunk once it has more than 524288 spare UTF-16 units.
    if (map.text.capacity() - map.text.size() > slack / sizeof(char16_t))
        map.text.shrink_to_fit();
    if (map.segments.capacity() - map.segments.size() > slack / sizeof(Segment))
        map.segments.shrink_to_fit();
}

} // namespace docx
