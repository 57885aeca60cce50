/*
 * Turns a story's OpenDocument XML into the text Word would show, with a map from that text back
 * to the XML nodes. ReadText clears the map and runs one Reader over each container. Blocks
 * descends through lists, sections, tables and index bodies to reach paragraphs, and Content walks
 * each paragraph's inline elements by their Classify role, appending to map.text and adding one
 * Segment per run. Collapse state and open fieldmark codes belong to one paragraph and reset at
 * its start, while fixed makes everything read inside an index non-deletable. Beside the text it
 * records object positions, kept ranges that insertions may not enter and, last, every
 * non-deletable position; MergeTarget decides which paragraph marks may go.
 */
#include "odf/TextReader.h"

#include "automation/Utf.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace odf {

namespace {

// Compares the raw qualified name, prefix included, as every name check here does; an element
// written under another prefix for the same namespace does not match.
bool Is(pugi::xml_node node, const char* name)
{
    return std::strcmp(node.name(), name) == 0;
}

} // namespace

// Order matters where names overlap. text:bookmark-ref is kept out of the bookmark test so it
// falls through to Field. Every text: element not listed also ends as Field, so its content is
// read as a result that no edit changes. Names outside the listed prefixes are Skipped, and their
// content is not read.
Inline Classify(pugi::xml_node node)
{
    const std::string_view name = node.name();
    if (name.starts_with("text:")) {
        // Drops the five characters of "text:".
        const std::string_view local = name.substr(5);
        if (local == "span" || local == "a" || local == "meta" || local == "ruby" || local == "ruby-base")
            return Inline::Transparent;
        if (local == "s")
            return Inline::Spaces;
        if (local == "tab")
            return Inline::Tab;
        if (local == "line-break")
            return Inline::LineBreak;
        if (local == "soft-page-break")
            return Inline::Object;
        if (local == "note")
            return Inline::Note;
        if (local == "ruby-text")
            return Inline::Skipped;
        if (local == "number")
            return Inline::Object;
        if (local.starts_with("bookmark") && local != "bookmark-ref")
            return Inline::Silent;
        if (local.starts_with("reference-mark") || local.starts_with("toc-mark")
            || local.starts_with("alphabetical-index-mark") || local.starts_with("user-index-mark")
            || local == "change" || local == "change-start" || local == "change-end")
            return Inline::Silent;
        return Inline::Field;
    }
    if (name == "office:annotation")
        return Inline::Annotation;
    if (name == "office:annotation-end")
        return Inline::AnnotationEnd;
    if (name.starts_with("draw:") || name.starts_with("dr3d:"))
        return Inline::Object;
    if (name == "field:fieldmark-start")
        return Inline::FieldStart;
    if (name == "field:fieldmark-separator")
        return Inline::FieldSeparator;
    if (name == "field:fieldmark-end")
        return Inline::FieldEnd;
    if (name == "field:fieldmark")
        return Inline::Silent;
    if (name == "loext:content-control")
        return Inline::Field;
    return Inline::Skipped;
}

namespace {

// Only these containers' text:index-body is read (see Blocks), so an index's source template
// contributes no text.
bool IsIndex(pugi::xml_node node)
{
    static const char* const kIndexes[] = {"text:table-of-content", "text:alphabetical-index",
                                           "text:illustration-index", "text:table-index",
                                           "text:object-index", "text:user-index",
                                           "text:bibliography"};
    return std::any_of(std::begin(kIndexes), std::end(kIndexes), [&](const char* name) { return Is(node, name); });
}

} // namespace

// Form-field marks always count. For draw: and dr3d: elements the anchor decides. A draw:a defers
// to its first element child; when it has none, the attribute lookup on the empty node reads as
// empty text, so the result is false. An element with no anchor-type is likewise no object: the
// reading test's frame without one adds nothing.
bool IsObject(pugi::xml_node node)
{
    const std::string_view name = node.name();
    if (name.starts_with("field:fieldmark"))
        return true;
    if (!name.starts_with("draw:") && !name.starts_with("dr3d:"))
        return false;
    // A link around a frame: the frame says where it is anchored.
    pugi::xml_node anchored = node;
    if (name == "draw:a")
        anchored = node.find_child([](pugi::xml_node child) { return child.type() == pugi::node_element; });
    const std::string_view anchor = anchored.attribute("text:anchor-type").value();
    // Anchored to the paragraph, a page or a frame, it stands beside the text, not in it.
    return anchor == "as-char" || anchor == "char";
}

// Looks only at later siblings. A separator found first means a code; an end, another start or the
// end of the parent means none. Content relies on this, so a start without a separator (a text
// form field) leaves its shown text readable.
bool HasCode(pugi::xml_node fieldmarkStart)
{
    for (pugi::xml_node next = fieldmarkStart.next_sibling(); next; next = next.next_sibling()) {
        const std::string_view name = next.name();
        if (name == "field:fieldmark-separator")
            return true;
        if (name == "field:fieldmark-end" || name == "field:fieldmark-start")
            return false;
    }
    return false;
}

// A missing text:c reads as 1. The count is clamped to 1..65536, so c="0" or a negative count
// gives one space and c="1000000" gives 65536.
std::uint32_t SpaceCount(pugi::xml_node s)
{
    const long long count = s.attribute("text:c").as_llong(1);
    return static_cast<std::uint32_t>(std::clamp<long long>(count, 1, 1 << 16));
}

namespace {

// Maps the two hyphen characters U+2011 and U+00AD to 30 and 31 and leaves every other unit as it
// is; Collapse and FieldText both pass character data through it.
char16_t WordCharacter(char16_t c)
{
    if (c == 0x2011)
        return 30;
    if (c == 0x00AD)
        return 31;
    return c;
}

// Walks one story, appending to map. State that crosses elements lives here: skipSpace and code
// belong to the current paragraph and Paragraph resets them, fixed is set for an index body and
// restored afterwards, and scratch is a buffer that Characters and Field reuse.
struct Reader {
    TextMap& map;
    const StoryNodes& story;
    bool skipSpace = true; // at a paragraph's start, or after a space
    // While above zero, character data and every non-Transparent element are dropped; spans are
    // still entered, so a separator inside one can close the code.
    int code = 0; // open fieldmarks whose code is being read
    bool fixed = false; // inside an index: read, never changed
    std::u16string scratch;

    // Each segment starts where the text ends, so segments stay in text order and abut. An empty
    // run adds nothing, and inside an index every segment becomes non-deletable whatever the
    // caller asks.
    void Add(SegmentKind kind, pugi::xml_node node, std::u16string_view chars, bool deletable)
    {
        if (chars.empty())
            return;
        Segment segment;
        segment.start = static_cast<std::uint32_t>(map.text.size());
        segment.length = static_cast<std::uint32_t>(chars.size());
        segment.kind = kind;
        segment.node = node;
        segment.deletable = deletable && !fixed;
        map.text.append(chars);
        map.segments.push_back(segment);
    }
    void AddChar(SegmentKind kind, pugi::xml_node node, char16_t c, bool deletable)
    {
        Add(kind, node, std::u16string_view(&c, 1), deletable);
    }
    // An object stands here, between two characters of the text.
    void Object()
    {
        const auto here = static_cast<std::uint32_t>(map.text.size());
        if (map.objects.empty() || map.objects.back() != here)
            map.objects.push_back(here);
    }

    // Converts the node to UTF-16, then collapses it against the paragraph's running skipSpace. A
    // node that collapses to nothing, such as a lone space after a space, gets no segment, but its
    // effect on skipSpace stands. For nodes "a " then " b", the second node's space is dropped and
    // that node maps to "b" only.
    void Characters(pugi::xml_node node)
    {
        scratch.clear();
        word::AppendUtf16(scratch, node.value());
        const std::size_t before = map.text.size();
        Collapse(scratch, skipSpace, map.text);
        if (map.text.size() == before)
            return;
        Segment segment;
        segment.start = static_cast<std::uint32_t>(before);
        segment.length = static_cast<std::uint32_t>(map.text.size() - before);
        segment.kind = SegmentKind::Text;
        segment.node = node;
        segment.deletable = !fixed;
        map.segments.push_back(segment);
    }

    // A field's result as it reads; its white space is not collapsed.
    static void FieldText(pugi::xml_node field, std::u16string& out)
    {
        // Tab, newline and CR in character data each become one space, but runs are kept, so "a
        // b" stays two spaces. Nested spans and fields add their results recursively, and
        // skipSpace is neither read nor changed.
        for (pugi::xml_node child = field.first_child(); child; child = child.next_sibling()) {
            if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
                const std::size_t from = out.size();
                word::AppendUtf16(out, child.value());
                for (std::size_t i = from; i < out.size(); ++i)
                    out[i] = out[i] == u'\t' || out[i] == u'\n' || out[i] == u'\r' ? u' ' : WordCharacter(out[i]);
            } else if (child.type() == pugi::node_element) {
                switch (Classify(child)) {
                case Inline::Spaces: out.append(SpaceCount(child), u' '); break;
                case Inline::Tab: out += u'\t'; break;
                case Inline::LineBreak: out += u'\v'; break;
                case Inline::Transparent:
                case Inline::Field: FieldText(child, out); break;
                default: break;
                }
            }
        }
    }

    // Order of tests matters. Fieldmark marks are handled before the code check so that a
    // separator can end a code, and the code check comes before every other case so nothing of a
    // code is read.
    void Content(pugi::xml_node parent)
    {
        for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
            const pugi::xml_node_type type = child.type();
            if (type == pugi::node_pcdata || type == pugi::node_cdata) {
                if (code == 0)
                    Characters(child);
                continue;
            }
            if (type != pugi::node_element)
                continue;
            const Inline kind = Classify(child);
            // A form field's marks stand at both ends of what it shows; its code is no text.
            if (kind == Inline::FieldStart) {
                if (code == 0)
                    Object();
                // A start without a separator leaves code unchanged, so what follows it reads as
                // shown text.
                code += HasCode(child);
                continue;
            }
            // Worked for "f <start/>code<separator/>shown<end/>": the start records an object at 2
            // and sets code to 1, and "code" is dropped. The separator brings code back to 0 and
            // records 2 again, which merges with the first. The end records 7, after "shown".
            if (kind == Inline::FieldSeparator || kind == Inline::FieldEnd) {
                if (code > 0 && kind == Inline::FieldSeparator)
                    --code;
                if (code == 0)
                    Object();
                continue;
            }
            if (code > 0 && kind != Inline::Transparent)
                continue;
            // Frames anchored as or at a character, and form checkboxes, note a position; a
            // paragraph-anchored frame or a soft page break notes none.
            if ((kind == Inline::Object || kind == Inline::Silent) && IsObject(child))
                Object();
            switch (kind) {
            case Inline::Transparent: Content(child); break;
            case Inline::Spaces: {
                // A text:s adds its spaces whatever skipSpace is and then clears it, so a space in
                // the next character data survives: a<text:s/> b reads "a  b".
                const std::u16string spaces(SpaceCount(child), u' ');
                Add(SegmentKind::Spaces, child, spaces, true);
                skipSpace = false;
                break;
            }
            case Inline::Tab:
                AddChar(SegmentKind::Element, child, u'\t', true);
                skipSpace = false;
                break;
            case Inline::LineBreak:
                AddChar(SegmentKind::Element, child, u'\v', true);
                skipSpace = false;
                break;
            case Inline::Note:
                // The note's body is its own story, so only a non-deletable mark stands here.
                AddChar(SegmentKind::Keep, child, char16_t(2), false);
                skipSpace = false;
                break;
            case Inline::Annotation:
                // Word's comment mark follows the commented text: one over a range is marked
                // where the range ends, one on a point where it stands.
                if (!story.facts.EndsElsewhere(child.attribute("office:name").value()))
                    AddChar(SegmentKind::Keep, child, char16_t(5), false);
                skipSpace = false;
                break;
            case Inline::AnnotationEnd:
                AddChar(SegmentKind::Keep, child, char16_t(5), false);
                skipSpace = false;
                break;
            case Inline::Field: {
                // Its result is shown between its two ends, and nothing goes into it.
                scratch.clear();
                FieldText(child, scratch);
                Object();
                const auto start = static_cast<std::uint32_t>(map.text.size());
                // Non-deletable, and bracketed by two object positions. The kept range is open:
                // after "On ", a four-character result spans [3, 7), and InsideKept refuses 4 to 6
                // but allows 3 and 7.
                Add(SegmentKind::Fixed, child, scratch, false);
                if (!fixed) // (an index's paragraph is kept as a whole)
                    map.kept.push_back({start, static_cast<std::uint32_t>(map.text.size()), true});
                Object();
                skipSpace = false;
                break;
            }
            // An object that is not text still ends a run of white space, so a space right after
            // it is kept.
            case Inline::Object: skipSpace = false; break;
            default: break;
            }
        }
    }

    // single is set for a paragraph that is its own container; its mark is never deletable.
    void Paragraph(pugi::xml_node p, bool single)
    {
        // Each paragraph starts collapsing afresh and with no open code, whatever the previous
        // paragraph left.
        skipSpace = true;
        code = 0;
        // A style's break reads as one deletable character before the text, so a removal can take
        // it without taking the paragraph's mark.
        if (const char16_t breakBefore = story.facts.BreakBefore(p))
            AddChar(SegmentKind::Fixed, p, breakBefore, true);
        const auto start = static_cast<std::uint32_t>(map.text.size());
        Content(p);
        // An index's paragraph is the office's, up to its mark: nothing is typed there.
        if (fixed)
            map.kept.push_back({start, static_cast<std::uint32_t>(map.text.size()), false});
        if (single) {
            AddChar(SegmentKind::Mark, p, u'\r', false);
            return;
        }
        const pugi::xml_node next = MergeTarget(p);
        if (next && story.facts.StartsPageStyle(next)) {
            // A page of another page style from the next paragraph on: Word's section break.
            AddChar(SegmentKind::Mark, p, u'\f', false);
            return;
        }
        // The mark is deletable only when a merge target exists and has no break before it. In the
        // engine test, g's mark stays because h has a page break, and i's mark reads 12 because j
        // starts another page style.
        AddChar(SegmentKind::Mark, p, u'\r', next && !story.facts.BreakBefore(next));
    }

    // Other block elements, such as frames or a tracked-changes list at this level, are passed
    // over along with their content.
    void Blocks(pugi::xml_node parent)
    {
        for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            if (IsParagraph(child)) {
                Paragraph(child, false);
            } else if (IsListLevel(child) || Is(child, "text:section") || Is(child, "text:index-body")
                       || Is(child, "text:index-title") || Is(child, "style:region-left")
                       || Is(child, "style:region-center") || Is(child, "style:region-right")) {
                Blocks(child);
            } else if (Is(child, "table:table")) {
                Table(child);
            } else if (IsIndex(child)) {
                // fixed is saved and restored, so text after the index is editable again.
                const bool was = fixed;
                fixed = true;
                Blocks(child.child("text:index-body"));
                fixed = was;
            }
        }
    }

    void Table(pugi::xml_node table)
    {
        for (pugi::xml_node child = table.first_child(); child; child = child.next_sibling()) {
            if (Is(child, "table:table-row"))
                Row(child);
            else if (Is(child, "table:table-header-rows") || Is(child, "table:table-rows")
                     || Is(child, "table:table-row-group"))
                Table(child);
        }
    }

    // The row end reads 13 then 7, after its cells. With one cell holding "a" and one empty cell,
    // the row reads "a", 13, 7, then 13, 7 for the empty cell, then 13, 7 for the row.
    void Row(pugi::xml_node row)
    {
        for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
            if (Is(cell, "table:table-cell"))
                Cell(cell);
        }
        AddFixed(row, u'\r');
        AddFixed(row, 7);
    }

    // Sets fixed for this one character, so its segment is non-deletable.
    void AddFixed(pugi::xml_node node, char16_t c)
    {
        const bool was = fixed;
        fixed = true;
        AddChar(SegmentKind::Fixed, node, c, false);
        fixed = was;
    }

    void Cell(pugi::xml_node cell)
    {
        const std::size_t before = map.segments.size();
        Blocks(cell);
        // The cell's last paragraph mark is the cell's end: it reads 13 and stays.
        bool ownMark = false;
        // The last segment counts as the cell's own mark only when it is a paragraph mark whose
        // nearest enclosing cell is this one; an empty cell has no segments and gets a separate
        // 13.
        if (map.segments.size() > before && map.segments.back().kind == SegmentKind::Mark) {
            pugi::xml_node up = map.segments.back().node.parent();
            while (up && !Is(up, "table:table-cell"))
                up = up.parent();
            ownMark = up == cell;
        }
        if (ownMark) {
            Segment& mark = map.segments.back();
            mark.deletable = false;
            // The mark may have read 12 for a page-style change; here it always becomes 13, and it
            // cannot be removed, so the cell's last paragraph never joins what follows.
            map.text[mark.start] = u'\r';
        } else {
            AddFixed(cell, u'\r');
        }
        AddFixed(cell, 7);
    }
};

// Soft page breaks and non-element nodes are stepped over, so they do not stop a merge.
pugi::xml_node NextElement(pugi::xml_node node)
{
    for (node = node.next_sibling(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element && !Is(node, "text:soft-page-break"))
            return node;
    }
    return {};
}

// Like NextElement, but also skips a list item's text:number, so the first real child is found.
pugi::xml_node FirstElement(pugi::xml_node node)
{
    for (node = node.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element && !Is(node, "text:soft-page-break") && !Is(node, "text:number"))
            return node;
    }
    return {};
}

} // namespace

StoryNodes::StoryNodes(std::vector<pugi::xml_node> nodes, DocumentFacts& documentFacts,
                       Revisions* documentRevisions)
    : containers(std::move(nodes))
    , facts(documentFacts)
    , revisions(documentRevisions)
{
    // True only for a non-empty list in which every container is a text:p or text:h.
    singleParagraphs = !containers.empty()
                       && std::all_of(containers.begin(), containers.end(), [](pugi::xml_node c) { return IsParagraph(c); });
}

bool IsParagraph(pugi::xml_node node)
{
    return Is(node, "text:p") || Is(node, "text:h");
}

bool IsListLevel(pugi::xml_node node)
{
    return Is(node, "text:list") || Is(node, "text:list-item") || Is(node, "text:list-header")
           || Is(node, "text:numbered-paragraph");
}

// Climbs through list levels only. Worked from the engine test: b's item has no later element, so
// the climb reaches the next list-item and descends to c. From c it climbs out of the list to d.
// d's next element is a section, not a paragraph, so there is none. f ends a section whose parent
// is not a list level, so there is none either.
pugi::xml_node MergeTarget(pugi::xml_node p)
{
    pugi::xml_node at = p;
    while (at) {
        pugi::xml_node next = NextElement(at);
        if (next) {
            while (next && IsListLevel(next))
                next = FirstElement(next);
            return IsParagraph(next) ? next : pugi::xml_node();
        }
        at = at.parent();
        if (!IsListLevel(at))
            return {};
    }
    return {};
}

pugi::xml_node ParagraphOf(pugi::xml_node node)
{
    // Starts with node itself, so a paragraph returns itself.
    while (node && !IsParagraph(node))
        node = node.parent();
    return node;
}

void Collapse(std::u16string_view raw, bool& skipSpace, std::u16string& out)
{
    // Each white-space character either adds one space or is dropped. Starting with skipSpace
    // true, " a  b\n\tc" gives "a b c" and leaves skipSpace false.
    for (const char16_t c : raw) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
            if (!skipSpace)
                out += u' ';
            skipSpace = true;
        } else {
            out += WordCharacter(c);
            skipSpace = false;
        }
    }
}

std::size_t TextMap::SegmentAt(std::size_t position) const
{
    return stories::SegmentIndex(segments, position);
}

bool TextMap::InsideKept(std::size_t position) const
{
    // kept is in ascending start order and its ranges do not overlap, as Reader adds them.
    auto after = std::upper_bound(kept.begin(), kept.end(), position,
                                  [](std::size_t at, const KeptRange& range) { return at < range.start; });
    // Ranges are apart: only the last one starting at or before position can hold it.
    if (after == kept.begin())
        return false;
    const KeptRange& range = *std::prev(after);
    // An open range excludes both ends; a closed one includes them. For a closed [2, 9), positions
    // 2 through 9 are refused.
    return range.open ? range.start < position && position < range.end : position <= range.end;
}

void ReadText(const StoryNodes& story, TextMap& map)
{
    // Clears every map vector first, so the same map can be read again.
    map.text.clear();
    map.segments.clear();
    map.fixedPositions.clear();
    map.objects.clear();
    map.kept.clear();
    // All containers share one Reader, so fixed and map carry across them, while each paragraph
    // resets its own state.
    Reader reader{map, story, true, 0, false, {}};
    for (pugi::xml_node container : story.containers) {
        if (!container)
            continue;
        // Word's note and comment start with their own mark, as the reference in the text.
        if (Is(container, "text:note-body"))
            reader.AddChar(SegmentKind::Lead, container, char16_t(2), false);
        else if (Is(container, "office:annotation"))
            reader.AddChar(SegmentKind::Lead, container, char16_t(5), false);
        // A container that is itself a paragraph is read with single set, so its mark stays.
        if (IsParagraph(container))
            reader.Paragraph(container, true);
        else
            reader.Blocks(container);
    }
    // One entry per non-deletable character, in ascending order because segments are in text
    // order.
    for (const Segment& segment : map.segments)
        if (!segment.deletable)
            for (std::uint32_t k = 0; k < segment.length; ++k)
                map.fixedPositions.push_back(segment.start + k);
}

} // namespace odf
