/*
 * Applies a list of text edits, each a position, a removal count and inserted text, to
 * OpenDocument XML, using the TextMap read beforehand to turn Word-style text positions into
 * segments: character data, text:s spaces, inline elements, paragraph marks and fixed breaks.
 * Edits are applied from the end of the list backward. Character changes go into a TextBuffer per
 * character data node, while splits, joins and inserted elements change the tree at once. Removed
 * elements are deferred until Finish, which writes the buffered text of touched paragraphs back
 * under the reading's white-space rules. When the document's revisions are recording, removed
 * content is copied into a text:deletion region marked by text:change, and inserted text is
 * bracketed by text:change-start and text:change-end.
 */
#include "odf/TextEditor.h"

#include "automation/Utf.h"
#include "odf/Revisions.h"
#include "stories/TextBuffer.h"
#include "stories/XmlWalk.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace odf {

using stories::Anchor;
using stories::TextBuffer;
using stories::TextEdit;

namespace {

bool Is(pugi::xml_node node, const char* name)
{
    return std::strcmp(node.name(), name) == 0;
}

bool IsCharacters(pugi::xml_node node)
{
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// Characters from space upward, except 0xFFFE and 0xFFFF, go into character data unchanged; Insert
// handles every other character separately.
bool IsPlain(char16_t c)
{
    return c >= 0x20 && c != 0xFFFE && c != 0xFFFF;
}

// A character of Word's text as OpenDocument writes it.
char16_t FileCharacter(char16_t c)
{
    // Code 30 is written as U+2011 (non-breaking hyphen) and 31 as U+00AD (soft hyphen); every
    // other character is written unchanged.
    if (c == 30)
        return 0x2011;
    if (c == 31)
        return 0x00AD;
    return c;
}

// An element like element, without its content and ids, in parent before before (or last).
pugi::xml_node EmptyCopy(pugi::xml_node element, pugi::xml_node parent, pugi::xml_node before)
{
    pugi::xml_node made = before ? parent.insert_child_before(element.name(), before) : parent.append_child(element.name());
    // Only xml:id and text:id are dropped, so the copy carries no id of the original while style
    // names and other attributes carry over.
    for (pugi::xml_attribute a : element.attributes())
        if (std::strcmp(a.name(), "xml:id") != 0 && std::strcmp(a.name(), "text:id") != 0)
            made.append_attribute(a.name()) = a.value();
    return made;
}

// A place in the tree. Offset counts UTF-16 units into the node's buffered text, which can differ
// from the node's value until Finish rewrites it.
struct Point {
    pugi::xml_node text; // character data
    std::size_t offset = 0;
};

using Node = pugi::xml_node_struct*;

// State for one ApplyEdits call. Its maps are keyed by raw node pointers, and removals of text:s
// and other elements wait in removedElements until Finish.
struct Editor {
    StoryNodes& story;
    const TextMap& map;
    Revisions* rev; // set when the edit is recorded

    std::unordered_map<Node, TextBuffer> buffers;
    std::unordered_map<Node, const Segment*> segmentOf; // the text segment of each text node
    std::unordered_map<Node, Node> materialized; // text:s -> the character data now holding its spaces
    std::unordered_map<Node, std::u16string> made; // character data made with this text (a deletion's)
    std::unordered_set<Node> touched; // paragraphs whose character data is written again
    std::unordered_map<Node, Node> mergedInto; // paragraphs gone -> the paragraph that took them over
    std::vector<pugi::xml_node> removedElements;
    std::unordered_set<Node> newParagraphs;
    // The last segment index found, passed to SegmentNear as a starting guess; it is mutable so
    // const lookups can update it.
    mutable std::size_t hint = 0;

    Editor(StoryNodes& nodes, const TextMap& textMap)
        : story(nodes)
        , map(textMap)
        , rev(nodes.revisions && nodes.revisions->recording ? nodes.revisions : nullptr)
    {
        // Only Text segments are indexed. Rewrite falls back on this map to learn what an unedited
        // node should read.
        for (const Segment& segment : map.segments)
            if (segment.kind == SegmentKind::Text)
                segmentOf.emplace(segment.node.internal_object(), &segment);
    }

    std::size_t SegmentAt(std::size_t position) const { return stories::SegmentNear(map.segments, position, hint); }
    const Segment& At(std::size_t position) const { return map.segments[SegmentAt(position)]; }

    // A paragraph a segment names, or the one that took it over in a join.
    pugi::xml_node Live(pugi::xml_node paragraph) const
    {
        Node node = paragraph.internal_object();
        // Follows the whole chain of joins: if A merged into B and B into C, Live(A) yields C.
        for (auto it = mergedInto.find(node); it != mergedInto.end(); it = mergedInto.find(node))
            node = it->second;
        return pugi::xml_node(node);
    }

    void Touch(pugi::xml_node node)
    {
        if (const pugi::xml_node p = ParagraphOf(node))
            touched.insert(p.internal_object());
    }

    // Its text as it read (what an edit changes), its spaces for a text:s made text.
    TextBuffer& Buffer(pugi::xml_node t)
    {
        // A new buffer starts from the node's text in the map, or empty for a node the map does
        // not know, with cut at its end. It also marks the node's paragraph for Finish.
        auto [it, added] = buffers.try_emplace(t.internal_object());
        if (added) {
            TextBuffer& buffer = it->second;
            if (const auto segment = segmentOf.find(t.internal_object()); segment != segmentOf.end())
                buffer.head = std::u16string_view(map.text).substr(segment->second->start, segment->second->length);
            buffer.cut = buffer.head.size();
            Touch(t);
        }
        return it->second;
    }

    pugi::xml_node NewText(pugi::xml_node parent, pugi::xml_node before)
    {
        pugi::xml_node t = before ? parent.insert_child_before(pugi::node_pcdata, before)
                                  : parent.append_child(pugi::node_pcdata);
        Buffer(t);
        return t;
    }

    // The length comes from the buffer's cut, not from the node's current value in the tree.
    std::size_t Length(pugi::xml_node t) { return Buffer(t).cut; }

    // The character data that holds a text:s's spaces from now on.
    pugi::xml_node Materialize(const Segment& spaces)
    {
        // A text:s becomes new character data in front of it holding the same number of spaces
        // (text:c 3 gives three spaces), so offsets inside it can be edited. The element is queued
        // for removal, and later calls for it return the same node.
        const Node element = spaces.node.internal_object();
        if (const auto known = materialized.find(element); known != materialized.end())
            return pugi::xml_node(known->second);
        pugi::xml_node t = spaces.node.parent().insert_child_before(pugi::node_pcdata, spaces.node);
        TextBuffer& buffer = Buffer(t);
        buffer.owned.assign(spaces.length, u' ');
        // head views owned, so this buffer's text lives in the buffer rather than in the map.
        buffer.head = buffer.owned;
        buffer.cut = buffer.head.size();
        removedElements.push_back(spaces.node);
        materialized.emplace(element, t.internal_object());
        return t;
    }

    // Reuses character data just before element, at its end, or inserts empty data there; either
    // way the Point names character data.
    Point TextBefore(pugi::xml_node element)
    {
        const pugi::xml_node previous = element.previous_sibling();
        if (IsCharacters(previous))
            return {previous, Length(previous)};
        return {NewText(element.parent(), element), 0};
    }

    Point TextAfter(pugi::xml_node element)
    {
        const pugi::xml_node next = element.next_sibling();
        if (IsCharacters(next))
            return {next, 0};
        return {NewText(element.parent(), next), 0};
    }

    Point AtParagraphEnd(pugi::xml_node p)
    {
        // The segment may name a paragraph already joined away, so the live one is used.
        p = Live(p);
        const pugi::xml_node last = p.last_child();
        if (IsCharacters(last))
            return {last, Length(last)};
        return {NewText(p, {}), 0};
    }

    Point AtParagraphStart(pugi::xml_node p)
    {
        p = Live(p);
        const pugi::xml_node first = p.first_child();
        if (IsCharacters(first))
            return {first, 0};
        return {NewText(p, first), 0};
    }

    // Text beside a note's or comment's own mark goes to the front of its first paragraph.
    Point AtLead(const Segment& lead)
    {
        pugi::xml_node first;
        // The callback answers false once a paragraph is found and at a table, so the search finds
        // the first paragraph under the note or comment outside any table. Without one, an empty
        // text:p is appended.
        stories::Walk(lead.node, [&](pugi::xml_node element) {
            if (!first && IsParagraph(element))
                first = element;
            return !first && !Is(element, "table:table");
        });
        if (!first) {
            first = pugi::xml_node(lead.node).append_child("text:p");
            newParagraphs.insert(first.internal_object());
        }
        return AtParagraphStart(first);
    }

    static bool InParagraph(const Segment& s)
    {
        // A Fixed segment counts as inline unless it stands for a paragraph, cell or row.
        return !IsParagraph(s.node) && !Is(s.node, "table:table-cell") && !Is(s.node, "table:table-row");
    }

    // Characters that sit in a paragraph's run, so typed text can go right beside them and take
    // their formatting.
    bool IsRunUnit(std::size_t position) const
    {
        const Segment& s = At(position);
        return s.kind == SegmentKind::Text || s.kind == SegmentKind::Spaces || s.kind == SegmentKind::Element
               || s.kind == SegmentKind::Keep || (s.kind == SegmentKind::Fixed && InParagraph(s));
    }

    Point Before(std::size_t position)
    {
        const Segment& s = At(position);
        switch (s.kind) {
        // For position 5 in a Text segment starting at 3, the point is offset 2 in that node, just
        // before the character; After gives offset 3, just after it.
        case SegmentKind::Text: return {s.node, position - s.start};
        case SegmentKind::Spaces: return {Materialize(s), position - s.start};
        case SegmentKind::Mark: return AtParagraphEnd(s.node);
        case SegmentKind::Lead: return AtLead(s);
        default: break;
        }
        // A non-text segment whose node is a paragraph is the break before it, so the point lands
        // at that paragraph's start.
        if (IsParagraph(s.node))
            return AtParagraphStart(s.node); // the break before a paragraph
        return TextBefore(s.node);
    }

    Point After(std::size_t position)
    {
        const Segment& s = At(position);
        switch (s.kind) {
        case SegmentKind::Text: return {s.node, position - s.start + 1};
        case SegmentKind::Spaces: return {Materialize(s), position - s.start + 1};
        default: break;
        }
        if (IsParagraph(s.node))
            return AtParagraphStart(s.node);
        return TextAfter(s.node);
    }

    pugi::xml_node NewParagraphAtEnd()
    {
        // Appends to the first container that is neither null nor a paragraph. When there is none
        // it answers an empty node, and Typing then fails.
        for (pugi::xml_node container : story.containers) {
            if (!container || IsParagraph(container))
                continue;
            pugi::xml_node p = container.append_child("text:p");
            newParagraphs.insert(p.internal_object());
            return p;
        }
        return {};
    }

    pugi::xml_node ParagraphFor(pugi::xml_node cell)
    {
        pugi::xml_node p = cell.append_child("text:p");
        newParagraphs.insert(p.internal_object());
        return p;
    }

    static bool IsEmptyCell(const Segment& s, const std::u16string& text)
    {
        // A Fixed table-cell segment whose character is '\r' is treated as a cell without its own
        // paragraph.
        return s.kind == SegmentKind::Fixed && Is(s.node, "table:table-cell") && text[s.start] == u'\r';
    }

    // Where typed text goes: after the character before it, or at a paragraph start
    // before the character after it.
    bool Typing(std::size_t position, Point& point, bool& afterMark)
    {
        // Cases in order of preference: after an inline unit before position; at the start of a
        // paragraph whose break precedes position; before an inline unit at position; at the end
        // of the paragraph whose mark is at position; then paragraph breaks, leads and empty cells
        // at position.
        afterMark = false;
        const std::size_t n = map.text.size();
        if (position > 0 && IsRunUnit(position - 1)) {
            point = After(position - 1);
            return true;
        }
        if (position > 0 && At(position - 1).kind == SegmentKind::Fixed && IsParagraph(At(position - 1).node)) {
            point = AtParagraphStart(At(position - 1).node);
            return true;
        }
        if (position < n && IsRunUnit(position)) {
            point = Before(position);
            return true;
        }
        if (position < n && At(position).kind == SegmentKind::Mark) {
            point = AtParagraphEnd(At(position).node);
            return true;
        }
        if (position < n && At(position).kind == SegmentKind::Fixed && IsParagraph(At(position).node)) {
            point = AtParagraphStart(At(position).node);
            return true;
        }
        // Nothing comes before a note's or comment's own mark: text there follows it.
        if (position < n && At(position).kind == SegmentKind::Lead) {
            point = AtLead(At(position));
            return true;
        }
        // A cell without a paragraph of its own gets one.
        if (position < n && IsEmptyCell(At(position), map.text)) {
            point = AtParagraphEnd(ParagraphFor(At(position).node));
            return true;
        }
        const std::size_t count = map.segments.size();
        // Then search backward from the segment before position for the nearest mark or empty
        // cell. afterMark is set when that mark directly precedes position: a mark at 9 with
        // position 10.
        for (std::size_t i = std::min(position, n) > 0 ? SegmentAt(std::min(position, n) - 1) + 1 : 0; i > 0; --i) {
            const Segment& s = map.segments[i - 1];
            const bool cell = IsEmptyCell(s, map.text);
            if (s.kind == SegmentKind::Mark || cell) {
                point = AtParagraphEnd(cell ? ParagraphFor(s.node) : s.node);
                afterMark = s.start + 1 == position;
                return true;
            }
        }
        // Then search forward from position for any mark. As a last resort a new paragraph is made
        // in a container.
        for (std::size_t i = position < n ? SegmentAt(position) : count; i < count; ++i) {
            if (map.segments[i].kind == SegmentKind::Mark) {
                point = AtParagraphEnd(map.segments[i].node);
                return true;
            }
        }
        if (pugi::xml_node p = NewParagraphAtEnd()) {
            point = AtParagraphEnd(p);
            return true;
        }
        return false;
    }

    // The paragraph after p takes over p's content, name and attributes, and p's place:
    // moved to the front, p's content is moved once, however long a chain of joins.
    void MergeWithNext(pugi::xml_node p, pugi::xml_node deletion)
    {
        // MergeTarget names the paragraph that takes p over; without one the mark's removal
        // changes nothing.
        p = Live(p);
        pugi::xml_node next = MergeTarget(p);
        if (!next)
            return;
        // The recorded deletion keeps empty copies of both paragraphs. The copy of next is added
        // only when the region has no text:p yet, and p's copy goes in front of the first text:p,
        // so a chain of joins is prepended in order.
        if (deletion) {
            // The deleted mark: the paragraph it ended, and the one it began.
            if (!deletion.child("text:p"))
                EmptyCopy(next, deletion, {});
            EmptyCopy(p, deletion, deletion.child("text:p"));
        }
        // p's children keep their order and go in front of next's first child.
        pugi::xml_node front = next.first_child();
        for (pugi::xml_node child = p.first_child(); child;) {
            const pugi::xml_node after = child.next_sibling();
            if (front)
                next.insert_move_before(child, front);
            else
                next.append_move(child);
            child = after;
        }
        // next takes p's element name and exactly p's attributes, so the joined paragraph keeps
        // the first one's kind and style.
        next.set_name(p.name());
        while (next.first_attribute())
            next.remove_attribute(next.first_attribute());
        for (pugi::xml_attribute a : p.attributes())
            next.append_attribute(a.name()) = a.value();
        pugi::xml_node left = next.parent();
        // If next is not already right after p in the same parent, for example in another list
        // item, it moves there, which may leave its old parent empty.
        if (next.previous_sibling() != p || left != p.parent())
            p.parent().insert_move_after(next, p);
        // What held the next paragraph and now holds nothing goes (an emptied list item, its list).
        while (IsListLevel(left)) {
            bool empty = true;
            for (pugi::xml_node child : left.children())
                empty = empty && !(child.type() == pugi::node_element && !Is(child, "text:number")
                                   && !Is(child, "text:soft-page-break"));
            if (!empty)
                break;
            pugi::xml_node up = left.parent();
            up.remove_child(left);
            left = up;
        }
        // The recorded join lets Live redirect later lookups of p. p leaves the new and touched
        // sets because it is removed next.
        mergedInto[p.internal_object()] = next.internal_object();
        newParagraphs.erase(p.internal_object());
        touched.erase(p.internal_object());
        touched.insert(next.internal_object());
        p.parent().remove_child(p);
    }

    // Splits the paragraph at the point: what follows goes into a new paragraph after it, in
    // a new list item when the paragraph begins one, inside copies of the spans around it.
    void SplitParagraph(const Point& point)
    {
        pugi::xml_node cut = point.text;
        // SplitOff takes the text after the offset out of the buffer. A non-empty tail goes into
        // new character data right after cut, so everything after the point is the sibling chain
        // after cut.
        std::u16string tail = Buffer(cut).SplitOff(point.offset);
        pugi::xml_node moved = cut.next_sibling();
        if (!tail.empty()) {
            const pugi::xml_node rest = NewText(cut.parent(), moved);
            Buffer(rest).owned = std::move(tail);
            TextBuffer& buffer = Buffer(rest);
            buffer.head = buffer.owned;
            buffer.cut = buffer.head.size();
            moved = rest;
        }
        // Up from the point: each element around it is split after the point.
        pugi::xml_node inner = cut;
        pugi::xml_node copy; // the copy of the element below, holding what followed the point there
        // Each ancestor up to the paragraph gets an empty copy right after itself. The copy
        // receives first the copy made one level down, then the siblings that followed. Example: p
        // > span > 'ab|cd' gives p(span(ab)) and a new p(span(cd)).
        for (pugi::xml_node up = cut.parent();; up = up.parent()) {
            pugi::xml_node part = EmptyCopy(up, up.parent(), up.next_sibling());
            if (copy)
                part.append_move(copy);
            for (pugi::xml_node child = inner.next_sibling(); child;) {
                const pugi::xml_node after = child.next_sibling();
                part.append_move(child);
                child = after;
            }
            if (IsParagraph(up)) {
                newParagraphs.insert(part.internal_object());
                touched.insert(part.internal_object());
                touched.insert(up.internal_object());
                const pugi::xml_node item = up.parent();
                // When the split paragraph is the first element of its list item or header (only a
                // text:number may precede it), the new paragraph and everything after it move into
                // a new text:list-item after it.
                if (Is(item, "text:list-item") || Is(item, "text:list-header")) {
                    bool first = true;
                    for (pugi::xml_node before = up.previous_sibling(); before; before = before.previous_sibling())
                        first = first && !(before.type() == pugi::node_element && !Is(before, "text:number"));
                    if (first) {
                        pugi::xml_node newItem = item.parent().insert_child_after("text:list-item", item);
                        for (pugi::xml_node child = part; child;) {
                            const pugi::xml_node after = child.next_sibling();
                            newItem.append_move(child);
                            child = after;
                        }
                    }
                }
                break;
            }
            inner = up;
            copy = part;
        }
    }

    // Inserts text at the point; pieces go in from right to left so the point stays valid.
    void Insert(const Point& point, const std::u16string& chars)
    {
        // Scans from the end. Each run of plain characters, 30 and 31 goes in at the point as one
        // piece, and each other character is handled before the text left of it, so the point
        // stays right. Example: 'ab\tc' inserts 'c', then a text:tab before it, then 'ab'.
        std::size_t end = chars.size();
        for (std::size_t k = chars.size(); k > 0; --k) {
            const char16_t c = chars[k - 1];
            if (IsPlain(c) || c == 30 || c == 31)
                continue;
            if (end > k)
                Buffer(point.text).Edit(point.offset, 0, std::u16string_view(chars).substr(k, end - k));
            end = k - 1;
            // OpenDocument has no break inside a paragraph: a page or column break starts one.
            if (c == u'\r' || c == u'\f' || c == 14) {
                // The split leaves the point's node ending at the point, so text further left
                // still goes in before the new paragraph.
                SplitParagraph(point);
                continue;
            }
            const char* name = c == u'\t' ? "text:tab" : c == u'\v' ? "text:line-break" : nullptr;
            if (!name)
                continue; // other control characters cannot be written to XML
            std::u16string tail = Buffer(point.text).SplitOff(point.offset);
            pugi::xml_node next = point.text.next_sibling();
            if (!tail.empty()) {
                next = NewText(point.text.parent(), next);
                Buffer(next).Edit(0, 0, tail);
            }
            next ? point.text.parent().insert_child_before(name, next) : point.text.parent().append_child(name);
        }
        if (end > 0)
            Buffer(point.text).Edit(point.offset, 0, std::u16string_view(chars).substr(0, end));
    }

    // Puts what a recorded deletion removes into its region, in front of what is there.
    void Record(pugi::xml_node deletion, const Segment& s, std::size_t from, std::size_t to)
    {
        // The region holds one text:p, made on first use with the style of the deleted text's
        // paragraph. Each piece goes in at its front, since Remove visits segments from last to
        // first.
        pugi::xml_node into = deletion.child("text:p");
        if (!into) {
            into = deletion.append_child("text:p");
            if (const pugi::xml_attribute style = ParagraphOf(s.node).attribute("text:style-name"))
                into.append_attribute("text:style-name") = style.value();
        }
        // The spans around the text, outermost first, copied with their formatting.
        std::vector<pugi::xml_node> around;
        // Collects the enclosing text:span elements up to the paragraph, so the recorded text
        // keeps their character styles.
        for (pugi::xml_node up = s.node.parent(); up && !IsParagraph(up); up = up.parent())
            if (Is(up, "text:span"))
                around.push_back(up);
        pugi::xml_node holder = into;
        pugi::xml_node before = into.first_child();
        for (auto it = around.rbegin(); it != around.rend(); ++it) {
            pugi::xml_node span = before ? holder.insert_child_before("text:span", before) : holder.append_child("text:span");
            if (const pugi::xml_attribute style = it->attribute("text:style-name"))
                span.append_attribute("text:style-name") = style.value();
            holder = span;
            // Only the outermost new span goes before existing content; each inner span is
            // appended inside the span just made.
            before = pugi::xml_node();
        }
        if (s.kind == SegmentKind::Element) {
            // An Element segment is recorded as a copy with its subtree.
            before ? holder.insert_copy_before(s.node, before) : holder.append_copy(s.node);
            return;
        }
        pugi::xml_node t
            = before ? holder.insert_child_before(pugi::node_pcdata, before) : holder.append_child(pugi::node_pcdata);
        // The removed text waits in made and is written by Rewrite with the white-space rules,
        // which is why the region's paragraph is touched.
        made[t.internal_object()] = map.text.substr(from, to - from);
        touched.insert(into.internal_object());
    }

    void Remove(std::size_t from, std::size_t to, pugi::xml_node deletion)
    {
        if (from >= to)
            return;
        // Walks segments from the one holding to - 1 back toward from, clipping each to [from, to)
        // and passing over any not deletable. Example: from 4, to 9 over a segment at 6 of length
        // 5 clips to [6, 9).
        std::size_t index = SegmentAt(to - 1);
        while (true) {
            const Segment& s = map.segments[index];
            const std::size_t a = std::max<std::size_t>(from, s.start);
            const std::size_t b = std::min<std::size_t>(to, s.start + s.length);
            if (a < b && s.deletable) {
                if (deletion && (s.kind == SegmentKind::Text || s.kind == SegmentKind::Spaces
                                 || s.kind == SegmentKind::Element))
                    Record(deletion, s, a, b);
                switch (s.kind) {
                case SegmentKind::Text: Buffer(s.node).Edit(a - s.start, b - a, {}); break;
                case SegmentKind::Spaces:
                    // A text:s removed whole and never materialized is simply queued to go. A
                    // partial removal materializes it and deletes the spaces from its buffer.
                    if (a == s.start && b == s.start + s.length && !materialized.count(s.node.internal_object())) {
                        Touch(s.node);
                        removedElements.push_back(s.node);
                    } else {
                        Buffer(Materialize(s)).Edit(a - s.start, b - a, {});
                    }
                    break;
                case SegmentKind::Element:
                    Touch(s.node);
                    removedElements.push_back(s.node);
                    break;
                // Removing a paragraph mark joins its paragraph with the next.
                case SegmentKind::Mark: MergeWithNext(s.node, deletion); break;
                case SegmentKind::Fixed:
                    // Removing the break before a paragraph clears that paragraph's break through
                    // DocumentFacts.
                    if (IsParagraph(s.node))
                        story.facts.ClearBreakBefore(Live(s.node));
                    break;
                default: break;
                }
            }
            // Stops at the segment starting at or before from, or at the first segment.
            if (s.start <= from || index == 0)
                break;
            --index;
        }
    }

    // Splits the text at the point and puts element after its first half; answers it.
    pugi::xml_node PutAt(const Point& point, const char* element)
    {
        // Like Insert's handling of tab and line break: the tail moves into new character data and
        // the element goes between the two halves.
        std::u16string tail = Buffer(point.text).SplitOff(point.offset);
        pugi::xml_node next = point.text.next_sibling();
        if (!tail.empty()) {
            next = NewText(point.text.parent(), next);
            Buffer(next).Edit(0, 0, tail);
        }
        return next ? point.text.parent().insert_child_before(element, next) : point.text.parent().append_child(element);
    }

    void Apply(const std::vector<TextEdit>& edits, Anchor anchor)
    {
        // Edits run from the last to the first in the list. When the list is in position order,
        // each edit is made before those earlier in the text, so positions from the map as read
        // still hold. The map is never updated.
        for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
            Point point;
            bool placed = false;
            bool afterMark = false;
            const bool removing = it->remove > 0;
            // Nothing goes into what the office makes (a field's result, an index).
            const bool inserting = !it->insert.empty() && !map.InsideKept(it->position);
            // A recorded removal also needs a point, where its text:change mark goes.
            if (inserting || (rev && removing)) {
                // Text that replaces characters is formatted like the first of them.
                const bool replacing = removing && (anchor == Anchor::FirstRemoved || IsRunUnit(it->position));
                if (replacing || (rev && removing)) {
                    point = Before(it->position);
                    placed = true;
                } else {
                    placed = Typing(it->position, point, afterMark);
                }
            }
            pugi::xml_node deletion;
            std::string deletionId;
            if (rev && removing)
                deletionId = rev->Add("text:deletion", deletion);
            Remove(it->position, it->position + it->remove, deletion);
            pugi::xml_node mark;
            if (deletion) {
                // When Record added nothing, the element two levels above deletion loses
                // deletion's parent. Otherwise a text:change carrying the deletion's id marks
                // where the text was.
                if (!deletion.child("text:p"))
                    deletion.parent().parent().remove_child(deletion.parent()); // nothing could be removed
                else if (placed) {
                    mark = PutAt(point, "text:change");
                    mark.append_attribute("text:change-id") = deletionId.c_str();
                }
            }
            if (!placed || !inserting)
                continue;
            std::u16string insert = it->insert;
            // inserting guarantees insert is non-empty, so back() is valid. Example: 'x\r' after
            // such a mark becomes '\rx'.
            if (afterMark && insert.back() == u'\r') {
                // Text after a mark that nothing can follow (a cell's end, the story's end):
                // "x" + mark there reads the same as mark + "x" before it.
                insert = u'\r' + insert.substr(0, insert.size() - 1);
            }
            if (rev) {
                // The new text between the marks of an insertion, after the deletion's mark.
                pugi::xml_node content;
                const std::string id = rev->Add("text:insertion", content);
                // The insertion's text:change-start and text:change-end share its id and sit right
                // after the deletion's mark when there is one. The new text goes into fresh
                // character data between them.
                pugi::xml_node start
                    = mark ? mark.parent().insert_child_after("text:change-start", mark) : PutAt(point, "text:change-start");
                start.append_attribute("text:change-id") = id.c_str();
                pugi::xml_node end = start.parent().insert_child_after("text:change-end", start);
                end.append_attribute("text:change-id") = id.c_str();
                point = {NewText(start.parent(), end), 0};
            }
            Insert(point, insert);
        }
        Finish();
    }

    // The character data of a paragraph (or of a deletion's paragraph) written again where it
    // no longer reads as its text: the reading's white-space rules, in the reading's order.
    void Normalize(pugi::xml_node parent, bool& skipSpace, int& code)
    {
        // Walks inline content in document order carrying skipSpace, whether a leading space would
        // collapse, and code, the depth of open field codes. Character data inside a field code is
        // left alone, and any other visible element resets skipSpace.
        for (pugi::xml_node child = parent.first_child(); child;) {
            const pugi::xml_node next = child.next_sibling();
            if (IsCharacters(child)) {
                if (code == 0)
                    Rewrite(child, skipSpace);
            } else if (child.type() == pugi::node_element) {
                switch (Classify(child)) {
                case Inline::Transparent: Normalize(child, skipSpace, code); break;
                // A field start counts only when HasCode says it has a code; its separator lowers
                // the count, never below zero.
                case Inline::FieldStart: code += HasCode(child); break;
                case Inline::FieldSeparator: code = std::max(0, code - 1); break;
                case Inline::FieldEnd: break;
                case Inline::Silent:
                case Inline::Skipped: break;
                default:
                    if (code == 0)
                        skipSpace = false;
                    break;
                }
            }
            child = next;
        }
    }

    void Rewrite(pugi::xml_node t, bool& skipSpace)
    {
        std::u16string wanted;
        // What the node should read: its buffer, else text made for a recorded deletion, else its
        // original text in the map. A node none of these know wants empty text.
        if (const auto buffer = buffers.find(t.internal_object()); buffer != buffers.end())
            wanted = buffer->second.Text();
        else if (const auto text = made.find(t.internal_object()); text != made.end())
            wanted = text->second;
        else if (const auto segment = segmentOf.find(t.internal_object()); segment != segmentOf.end())
            wanted = map.text.substr(segment->second->start, segment->second->length);
        const bool wasSkipping = skipSpace;
        std::u16string reads;
        // Collapse reads the current value as the reading would, advancing skipSpace. When it
        // already matches, the node stays unchanged.
        Collapse(word::ToUtf16(t.value()), skipSpace, reads);
        if (reads == wanted)
            return;
        // Written again: a space that would collapse becomes text:s.
        skipSpace = wasSkipping;
        pugi::xml_node parent = t.parent();
        std::u16string literal;
        auto flush = [&] {
            if (!literal.empty())
                parent.insert_child_before(pugi::node_pcdata, t).set_value(word::ToUtf8(literal).c_str());
            literal.clear();
        };
        // Example with skipSpace false: 'a   b' writes 'a ', then text:s with text:c 2, then 'b'.
        // With skipSpace true, a single leading space becomes a bare text:s.
        for (std::size_t i = 0; i < wanted.size();) {
            if (wanted[i] != u' ') {
                literal += FileCharacter(wanted[i++]);
                skipSpace = false;
                continue;
            }
            std::size_t run = 0;
            while (i + run < wanted.size() && wanted[i + run] == u' ')
                ++run;
            i += run;
            if (!skipSpace) {
                literal += u' ';
                --run;
            }
            skipSpace = run == 0;
            if (run > 0) {
                flush();
                pugi::xml_node s = parent.insert_child_before("text:s", t);
                if (run > 1)
                    s.append_attribute("text:c") = static_cast<unsigned>(run);
            }
        }
        flush();
        // The new pieces were inserted in front of t, so t itself goes.
        parent.remove_child(t);
    }

    void Finish()
    {
        // Queued elements go first, so Normalize never meets a text:s already replaced by
        // character data.
        for (pugi::xml_node element : removedElements)
            element.parent().remove_child(element);
        std::vector<Node> paragraphs(touched.begin(), touched.end());
        for (Node node : paragraphs) {
            // Each paragraph starts with skipSpace true, so a leading space is written as text:s.
            bool skipSpace = true;
            int code = 0;
            Normalize(pugi::xml_node(node), skipSpace, code);
            // Spans emptied by the edit go.
            std::vector<pugi::xml_node> empty;
            // Only spans are collected, and the walk goes on into transparent inline elements.
            stories::Walk(pugi::xml_node(node), [&](pugi::xml_node element) {
                if (Is(element, "text:span") && !element.first_child())
                    empty.push_back(element);
                return Classify(element) == Inline::Transparent;
            });
            for (pugi::xml_node span : empty)
                span.parent().remove_child(span);
        }
        // A paragraph range that split now spans the paragraphs made from it.
        if (story.singleParagraphs && !newParagraphs.empty()) {
            std::vector<pugi::xml_node> grown;
            for (pugi::xml_node p : story.containers) {
                p = Live(p);
                if (!grown.empty() && grown.back() == p)
                    continue;
                grown.push_back(p);
                for (pugi::xml_node next = MergeTarget(p); next && newParagraphs.count(next.internal_object());
                     next = MergeTarget(next))
                    grown.push_back(next);
            }
            story.containers = std::move(grown);
        }
    }
};

} // namespace

void ApplyEdits(StoryNodes& story, const TextMap& map, const std::vector<TextEdit>& edits, Anchor anchor)
{
    // A fresh Editor for each call, so no buffers or join records carry over between calls.
    Editor editor(story, map);
    editor.Apply(edits, anchor);
}

} // namespace odf
