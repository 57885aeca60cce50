#include "docx/TextEditor.h"

#include "automation/Utf.h"
#include "docx/Revisions.h"
#include "stories/TextBuffer.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace docx {

using word::AppendUtf16;
using word::ToUtf8;

using stories::TextBuffer;

namespace {

struct Point {
    pugi::xml_node text; // a w:t
    std::size_t offset = 0;
    bool newRun = false; // text's run was made for this insertion
    const Segment* read = nullptr; // text's segment in the map, when it has one
};

using NodeSet = std::unordered_set<pugi::xml_node_struct*>;

bool Holds(const NodeSet& set, pugi::xml_node node)
{
    return set.count(node.internal_object()) > 0;
}

struct Editor {
    StoryNodes& story;
    const TextMap& map;
    const WordNames& w;
    Revisions* rev; // set when the edit is recorded as revisions
    // The buffers, in the order made (a deque: references to them stay valid), and by node.
    // reach: where in the map the buffer's text lies; no edit left of it can touch it.
    struct Held {
        pugi::xml_node t;
        TextBuffer buffer;
        std::size_t reach = 0;
    };
    std::deque<Held> bufferOrder;
    std::unordered_map<pugi::xml_node_struct*, TextBuffer*> buffers;
    std::vector<pugi::xml_node> emptyTexts;
    // Written back early above this position: the map's text is no longer theirs there.
    std::size_t writtenAbove = SIZE_MAX;
    std::size_t editAt = 0; // the position of the edit under way
    std::string utf8Scratch;
    std::vector<pugi::xml_node> touchedRuns;
    std::vector<pugi::xml_node> removedElements;
    std::vector<pugi::xml_node> clonedWrappers;
    // The w:pPr of each paragraph that took a merge: a chain of merges grows one
    // paragraph, and searching it again for every merge would be quadratic.
    std::unordered_map<pugi::xml_node_struct*, pugi::xml_node> mergedProperties;
    NodeSet newParagraphs;
    NodeSet givenParagraphs; // cells and stories that had none and were given a paragraph
    // Recording only: the deletion made last (the next piece to its left joins it), and the
    // revision elements made or split (removed when they end empty).
    pugi::xml_node lastDeletion;
    std::vector<pugi::xml_node> revisionWrappers;
    mutable std::size_t hint = 0; // the segment found last

    Editor(StoryNodes& nodes, const TextMap& textMap)
        : story(nodes)
        , map(textMap)
        , w(nodes.w)
        , rev(nodes.revisions && nodes.revisions->recording ? nodes.revisions : nullptr)
    {
    }

    // read: t's segment of the map, whose text is t's as it was read (nothing but the
    // buffer changes a w:t's text during an edit), so it need not be converted again.
    TextBuffer& Buffer(pugi::xml_node t, const Segment* read = nullptr)
    {
        auto [it, added] = buffers.try_emplace(t.internal_object());
        if (added) {
            const bool fromMap = read && read->kind == SegmentKind::Text && read->node == t;
            Held& held = bufferOrder.emplace_back(Held{t, TextBuffer{}, fromMap ? read->start : editAt});
            TextBuffer& buffer = *(it->second = &held.buffer);
            if (fromMap && read->start <= writtenAbove)
                buffer.head = std::u16string_view(map.text).substr(read->start, read->length);
            else {
                for (pugi::xml_node piece = t.first_child(); piece; piece = piece.next_sibling())
                    if (piece.type() == pugi::node_pcdata || piece.type() == pugi::node_cdata)
                        AppendUtf16(buffer.owned, piece.value());
                buffer.head = buffer.owned;
            }
            buffer.cut = buffer.head.size();
        }
        return *it->second;
    }

    pugi::xml_node NewText(pugi::xml_node parent, pugi::xml_node before)
    {
        pugi::xml_node t = before ? parent.insert_child_before(w.t.c_str(), before) : parent.append_child(w.t.c_str());
        Buffer(t);
        return t;
    }

    static void CopyRunProperties(pugi::xml_node from, pugi::xml_node run, const WordNames& w)
    {
        if (!from)
            return;
        pugi::xml_node rPr = run.prepend_child(w.rPr.c_str());
        for (pugi::xml_node child = from.first_child(); child; child = child.next_sibling()) {
            const std::string_view local = LocalName(child);
            if (local == "ins" || local == "del" || local == "moveFrom" || local == "moveTo" || local == "rPrChange")
                continue;
            rPr.append_copy(child);
        }
    }

    // A new run at the end of paragraph p, formatted like its mark.
    Point AtParagraphEnd(pugi::xml_node p)
    {
        pugi::xml_node run = p.append_child(w.r.c_str());
        CopyRunProperties(p.child(w.pPr.c_str()).child(w.rPr.c_str()), run, w);
        touchedRuns.push_back(run);
        return {NewText(run, {}), 0, true};
    }

    // Edits come from right to left, so a lookup mostly lands in the segment of the one
    // before or a few segments to its left: those are tried before a binary search.
    std::size_t SegmentAt(std::size_t position) const { return stories::SegmentNear(map.segments, position, hint); }

    bool IsRunUnit(std::size_t position) const
    {
        const SegmentKind kind = map.segments[SegmentAt(position)].kind;
        return kind == SegmentKind::Text || kind == SegmentKind::Element || kind == SegmentKind::Keep;
    }

    Point Before(std::size_t position)
    {
        const Segment& s = map.segments[SegmentAt(position)];
        if (s.kind == SegmentKind::Text)
            return {s.node, position - s.start, false, &s};
        if (s.kind == SegmentKind::Mark)
            return AtParagraphEnd(s.node);
        return {NewText(s.node.parent(), s.node), 0};
    }

    Point After(std::size_t position)
    {
        const Segment& s = map.segments[SegmentAt(position)];
        if (s.kind == SegmentKind::Text)
            return {s.node, position - s.start + 1, false, &s};
        return {NewText(s.node.parent(), s.node.next_sibling()), 0};
    }

    pugi::xml_node NewParagraphAtEnd()
    {
        for (pugi::xml_node container : story.containers) {
            if (!container || Is(container, w.p))
                continue;
            pugi::xml_node sectPr = container.child(w.sectPr.c_str());
            return sectPr ? container.insert_child_before(w.p.c_str(), sectPr) : container.append_child(w.p.c_str());
        }
        return {};
    }

    // Text next to a field goes outside it: after its end, or before its begin.
    Point BesideField(const FieldSpan& field, bool after)
    {
        const pugi::xml_node node = after ? field.last : field.first;
        if (!Is(node, w.fldSimple)) // a w:fldChar, in its run
            return {NewText(node.parent(), after ? node.next_sibling() : node), 0};
        pugi::xml_node run = after ? node.parent().insert_child_after(w.r.c_str(), node)
                                   : node.parent().insert_child_before(w.r.c_str(), node);
        const pugi::xml_node like = after ? node.last_child() : node.first_child();
        CopyRunProperties(Is(like, w.r) ? like.child(w.rPr.c_str()) : pugi::xml_node(), run, w);
        touchedRuns.push_back(run);
        return {NewText(run, {}), 0, true};
    }

    // Where typed text goes: after the character before it, or at a
    // paragraph start before the character after it.
    bool Typing(std::size_t position, Point& point, bool& afterMark)
    {
        afterMark = false;
        const std::size_t n = map.text.size();
        if (const FieldSpan* field = map.FieldEndingAt(position)) {
            point = BesideField(*field, true);
            return true;
        }
        if (!(position > 0 && IsRunUnit(position - 1)))
            if (const FieldSpan* field = map.FieldStartingAt(position)) {
                point = BesideField(*field, false);
                return true;
            }
        if (position > 0 && IsRunUnit(position - 1)) {
            point = After(position - 1);
            return true;
        }
        if (position < n && IsRunUnit(position)) {
            point = Before(position);
            return true;
        }
        if (position < n && map.segments[SegmentAt(position)].kind == SegmentKind::Mark) {
            point = AtParagraphEnd(map.segments[SegmentAt(position)].node);
            return true;
        }
        // A cell without a paragraph of its own (empty, or ending in a table) gets one.
        if (position < n) {
            const Segment& s = map.segments[SegmentAt(position)];
            if (s.kind == SegmentKind::Fixed && Is(s.node, w.tc) && map.text[position] == u'\r') {
                point = AtParagraphEnd(ParagraphFor(s.node));
                return true;
            }
        }
        const std::size_t count = map.segments.size();
        for (std::size_t i = std::min(position, n) > 0 ? SegmentAt(std::min(position, n) - 1) + 1 : 0; i > 0; --i) {
            const Segment& s = map.segments[i - 1];
            const bool cellWithoutParagraph
                = s.kind == SegmentKind::Fixed && Is(s.node, w.tc) && map.text[s.start] == u'\r';
            if (s.kind == SegmentKind::Mark || cellWithoutParagraph) {
                point = AtParagraphEnd(cellWithoutParagraph ? ParagraphFor(s.node) : s.node);
                afterMark = s.start + 1 == position;
                return true;
            }
        }
        for (std::size_t i = position < n ? SegmentAt(position) : count; i < count; ++i) {
            if (map.segments[i].kind == SegmentKind::Mark) {
                point = AtParagraphEnd(map.segments[i].node);
                return true;
            }
        }
        if (pugi::xml_node p = NewParagraphAtEnd()) {
            point = AtParagraphEnd(ParagraphFor(p.parent(), p));
            return true;
        }
        return false;
    }

    // A cell or story without a paragraph of its own gets one, its mark the one the text reads
    // there already. Given a second one in the same edit, the first ends in a new mark.
    pugi::xml_node ParagraphFor(pugi::xml_node container, pugi::xml_node made = {})
    {
        if (!made)
            made = container.append_child(w.p.c_str());
        if (!givenParagraphs.insert(container.internal_object()).second && rev) {
            for (pugi::xml_node before = made.previous_sibling(); before; before = before.previous_sibling()) {
                if (Is(before, w.p)) {
                    MarkParagraph(before, true, *rev, w.prefix);
                    break;
                }
            }
        }
        return made;
    }

    pugi::xml_node ParagraphOf(pugi::xml_node node) const
    {
        while (node && !Is(node, w.p))
            node = node.parent();
        return node;
    }

    // Removes p's mark. The content of p moves to the front of the next
    // paragraph, so a chain of merges moves every run once; the merged
    // paragraph takes p's properties and keeps the next one's section break.
    void MergeWithNext(pugi::xml_node p)
    {
        std::vector<pugi::xml_node> markers;
        pugi::xml_node next = p.next_sibling();
        for (; next && !(next.type() == pugi::node_element && Is(next, w.p)); next = next.next_sibling()) {
            if (next.type() != pugi::node_element)
                continue;
            if (!IsRangeMarker(next))
                return;
            markers.push_back(next);
        }
        if (!next)
            return;
        const auto known = mergedProperties.find(next.internal_object());
        pugi::xml_node nextPPr = known != mergedProperties.end() ? known->second : next.child(w.pPr.c_str());
        pugi::xml_node pPr = p.child(w.pPr.c_str());
        pugi::xml_node front = next.first_child();
        while (front && front == nextPPr)
            front = front.next_sibling();
        auto moveToFront = [&](pugi::xml_node node) {
            if (front)
                next.insert_move_before(node, front);
            else
                next.append_move(node);
        };
        for (pugi::xml_node child = p.first_child(); child;) {
            pugi::xml_node after = child.next_sibling();
            if (child != pPr)
                moveToFront(child);
            child = after;
        }
        for (pugi::xml_node marker : markers)
            moveToFront(marker);
        pugi::xml_node sectPr = nextPPr.child(w.sectPr.c_str());
        if (pPr) {
            if (sectPr) {
                if (pugi::xml_node change = pPr.child(w.pPrChange.c_str()))
                    pPr.insert_move_before(sectPr, change);
                else
                    pPr.append_move(sectPr);
            }
            if (nextPPr)
                next.remove_child(nextPPr);
            mergedProperties[next.internal_object()] = next.prepend_move(pPr);
        } else if (nextPPr) {
            for (pugi::xml_node child = nextPPr.first_child(); child;) {
                pugi::xml_node after = child.next_sibling();
                if (child != sectPr)
                    nextPPr.remove_child(child);
                child = after;
            }
            if (!sectPr)
                next.remove_child(nextPPr);
            mergedProperties[next.internal_object()] = sectPr ? nextPPr : pugi::xml_node();
        } else {
            mergedProperties[next.internal_object()] = pugi::xml_node();
        }
        mergedProperties.erase(p.internal_object());
        while (pugi::xml_attribute a = next.first_attribute())
            next.remove_attribute(a);
        for (pugi::xml_attribute a = p.first_attribute(); a; a = a.next_attribute())
            next.append_attribute(a.name()) = a.value();
        newParagraphs.erase(p.internal_object());
        if (story.revisions)
            story.revisions->Forget(p);
        p.parent().remove_child(p);
    }

    // Splits the paragraph holding the point: what lies before the point goes
    // into a new paragraph inserted before; the original keeps the rest and
    // its mark (and so any section break).
    void SplitParagraph(const Point& point)
    {
        pugi::xml_node p = ParagraphOf(point.text);
        if (!p || !p.parent())
            return;
        std::u16string tail = Buffer(point.text, point.read).SplitOff(point.offset);
        if (!tail.empty()) {
            pugi::xml_node rest = NewText(point.text.parent(), point.text.next_sibling());
            Buffer(rest).Edit(0, 0, tail);
        }
        pugi::xml_node newP = p.parent().insert_child_before(w.p.c_str(), p);
        newParagraphs.insert(newP.internal_object());
        if (pugi::xml_node pPr = p.child(w.pPr.c_str())) {
            pugi::xml_node copy = newP.append_copy(pPr);
            if (pugi::xml_node sectPr = copy.child(w.sectPr.c_str()))
                copy.remove_child(sectPr);
            if (story.revisions) {
                // The new mark is a mark of its own, whatever revision the old one carries, and
                // a recorded formatting change among the copied properties needs a new id.
                pugi::xml_node rPr = copy.child(w.rPr.c_str());
                for (pugi::xml_node child = rPr.first_child(); child;) {
                    pugi::xml_node after = child.next_sibling();
                    if (IsMarkRevision(child))
                        rPr.remove_child(child);
                    child = after;
                }
                story.revisions->Renumber(copy, w.prefix);
            }
        }
        if (rev)
            MarkParagraph(newP, true, *rev, w.prefix);
        pugi::xml_node current = point.text.parent();
        pugi::xml_node splitBefore = point.text.next_sibling();
        while (current && current != p) {
            pugi::xml_node head = current.parent().insert_child_before(current.name(), current);
            for (pugi::xml_attribute a = current.first_attribute(); a; a = a.next_attribute())
                head.append_attribute(a.name()) = a.value();
            MoveBefore(current, splitBefore, head);
            if (pugi::xml_node id = head.child(w.sdtPr.c_str()).child(w.id.c_str()))
                head.child(w.sdtPr.c_str()).remove_child(id);
            if (story.revisions) {
                // Both halves of a revision, and of copied properties holding one, need ids of their own.
                if (pugi::xml_attribute id = head.attribute(w.id.c_str()))
                    id.set_value(story.revisions->NextId());
                for (pugi::xml_node child = head.first_child(); child; child = child.next_sibling())
                    if (child.type() == pugi::node_element && IsProperties(child))
                        story.revisions->Renumber(child, w.prefix);
            }
            if (Is(current, w.r)) {
                touchedRuns.push_back(head);
                touchedRuns.push_back(current);
            } else {
                clonedWrappers.push_back(head);
            }
            splitBefore = current;
            current = current.parent();
        }
        if (!current)
            return;
        for (pugi::xml_node child = p.first_child(); child && child != splitBefore;) {
            pugi::xml_node after = child.next_sibling();
            if (!Is(child, w.pPr))
                newP.append_move(child);
            child = after;
        }
    }

    // Moves the children of from that lie before stop into to; property
    // elements are copied so both halves keep them.
    static void MoveBefore(pugi::xml_node from, pugi::xml_node stop, pugi::xml_node to)
    {
        for (pugi::xml_node child = from.first_child(); child && child != stop;) {
            pugi::xml_node after = child.next_sibling();
            if (child.type() == pugi::node_element && IsProperties(child))
                to.append_copy(child);
            else
                to.append_move(child);
            child = after;
        }
    }

    // ---- recorded edits ------------------------------------------------------------

    // What an edit emptied, or whitespace between elements: nothing a reader would see.
    bool Dead(pugi::xml_node node) const
    {
        if (node.type() != pugi::node_element)
            return node.type() != pugi::node_pcdata
                   || std::string_view(node.value()).find_first_not_of(" \t\r\n") == std::string_view::npos;
        if (Is(node, w.t) || Is(node, w.delText)) {
            if (const auto it = buffers.find(node.internal_object()); it != buffers.end())
                return it->second->Empty();
            for (pugi::xml_node piece = node.first_child(); piece; piece = piece.next_sibling())
                if (*piece.value())
                    return false;
            return true;
        }
        if (!Is(node, w.r))
            return false;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element && !IsProperties(child) && !Dead(child))
                return false;
        return true;
    }

    // The insertion or move that holds node, below its paragraph.
    pugi::xml_node RevisionAround(pugi::xml_node node) const
    {
        for (pugi::xml_node up = node.parent(); up && !Is(up, w.p); up = up.parent())
            if (Is(up, w.ins) || Is(up, w.moveTo))
                return up;
        return {};
    }

    bool OwnInsertion(pugi::xml_node revision) const
    {
        return revision && Is(revision, w.ins) && rev->author == revision.attribute(w.author.c_str()).value();
    }

    // A split-off part of a run keeps its properties; a formatting change among them gets a new id.
    void CopyWholeRunProperties(pugi::xml_node from, pugi::xml_node run)
    {
        if (pugi::xml_node rPr = from.child(w.rPr.c_str())) {
            pugi::xml_node copy = run.prepend_copy(rPr);
            if (pugi::xml_node change = copy.child(w.rPrChange.c_str()))
                rev->Renumber(change, w.prefix);
        }
    }

    // A text element holding text that no later edit touches.
    void FinalText(pugi::xml_node parent, const char* name, std::u16string_view text)
    {
        pugi::xml_node t = parent.append_child(name);
        const std::string utf8 = ToUtf8(text);
        if (!text.empty() && (text.front() == u' ' || text.back() == u' '))
            t.append_attribute("xml:space") = "preserve";
        t.append_child(pugi::node_pcdata).set_value(utf8.c_str());
    }

    // Moves what follows child in its run (and tail, the rest of child's own text) into a new
    // run right after it, formatted the same; none when nothing would move.
    pugi::xml_node CutAfter(pugi::xml_node child, const std::u16string& tail)
    {
        pugi::xml_node run = child.parent();
        bool live = !tail.empty();
        for (pugi::xml_node next = child.next_sibling(); next && !live; next = next.next_sibling())
            live = !Dead(next);
        if (!live)
            return {};
        pugi::xml_node rest = run.parent().insert_child_after(w.r.c_str(), run);
        CopyWholeRunProperties(run, rest);
        // Edits run from right to left: what lies after this point is done with.
        if (!tail.empty())
            FinalText(rest, w.t.c_str(), tail);
        for (pugi::xml_node next = child.next_sibling(); next;) {
            pugi::xml_node after = next.next_sibling();
            rest.append_move(next);
            next = after;
        }
        return rest;
    }

    // Wraps a run of removed content in a deletion, joining the one made just before (to its
    // right) unless content that stays (rest) lies between them.
    void MarkDeleted(pugi::xml_node run, bool rest)
    {
        // A spelling mark between two pieces of one deletion (a flagged word in the match)
        // must not split it in two: the mark goes before the deletion, which holds no text.
        pugi::xml_node next = rest ? pugi::xml_node() : run.next_sibling();
        while (next && next != lastDeletion && (Dead(next) || LocalName(next) == "proofErr"))
            next = next.next_sibling();
        if (next && next == lastDeletion) {
            next.prepend_move(run);
            return;
        }
        pugi::xml_node deletion = run.parent().insert_child_before(w.del.c_str(), run);
        Sign(deletion);
        lastDeletion = deletion;
        deletion.append_move(run);
    }

    void Sign(pugi::xml_node revision)
    {
        revision.append_attribute(w.id.c_str()) = rev->NextId();
        revision.append_attribute(w.author.c_str()) = rev->author.c_str();
        revision.append_attribute(w.date.c_str()) = rev->date.c_str();
    }

    // The run holding deleted content: a copy of run's properties, placed right after run.
    pugi::xml_node DeletedRunAfter(pugi::xml_node run)
    {
        pugi::xml_node deleted = run.parent().insert_child_after(w.r.c_str(), run);
        CopyWholeRunProperties(run, deleted);
        touchedRuns.push_back(run);
        return deleted;
    }

    // Characters [from, to) of the text segment s.
    void DeleteText(const Segment& s, std::size_t from, std::size_t to)
    {
        const pugi::xml_node t = s.node;
        TextBuffer& buffer = Buffer(t, &s);
        pugi::xml_node run = t.parent();
        // Text of one's own insertion simply goes, as in Word; text outside a plain run cannot be split off.
        if (!Is(run, w.r) || OwnInsertion(RevisionAround(run))) {
            buffer.Edit(from, to - from, {});
            return;
        }
        const bool rest = static_cast<bool>(CutAfter(t, buffer.SplitOff(to)));
        const std::u16string gone = buffer.SplitOff(from);
        pugi::xml_node deleted = DeletedRunAfter(run);
        FinalText(deleted, w.delText.c_str(), gone);
        MarkDeleted(deleted, rest);
    }

    void DeleteElement(pugi::xml_node element)
    {
        pugi::xml_node run = element.parent();
        if (!Is(run, w.r) || OwnInsertion(RevisionAround(run))) {
            removedElements.push_back(element);
            touchedRuns.push_back(run);
            return;
        }
        const bool rest = static_cast<bool>(CutAfter(element, {}));
        pugi::xml_node deleted = DeletedRunAfter(run);
        deleted.append_move(element);
        MarkDeleted(deleted, rest);
    }

    void RemoveRecorded(std::size_t from, std::size_t to)
    {
        if (from >= to)
            return;
        for (std::size_t index = SegmentAt(to - 1);; --index) {
            const Segment& s = map.segments[index];
            const std::size_t a = std::max<std::size_t>(from, s.start);
            const std::size_t b = std::min<std::size_t>(to, s.start + s.length);
            if (a < b && s.deletable) {
                switch (s.kind) {
                case SegmentKind::Text: DeleteText(s, a - s.start, b - s.start); break;
                case SegmentKind::Element: DeleteElement(s.node); break;
                case SegmentKind::Mark:
                    MarkParagraph(s.node, false, *rev, w.prefix);
                    rev->Join(s.node);
                    break;
                default: break;
                }
            }
            if (s.start <= from || index == 0)
                break;
        }
    }

    void WrapInserted(pugi::xml_node run)
    {
        pugi::xml_node insertion = run.parent().insert_child_before(w.ins.c_str(), run);
        Sign(insertion);
        insertion.append_move(run);
        revisionWrappers.push_back(insertion);
    }

    // added leaves the other author's insertion (or move) it was typed into; that one goes on
    // after it under an id of its own.
    void LeaveRevision(pugi::xml_node revision, pugi::xml_node added)
    {
        pugi::xml_node rest = revision.parent().insert_child_after(revision.name(), revision);
        for (pugi::xml_attribute a = revision.first_attribute(); a; a = a.next_attribute())
            rest.append_attribute(a.name()) = a.value();
        if (pugi::xml_attribute id = rest.attribute(w.id.c_str()))
            id.set_value(rev->NextId());
        for (pugi::xml_node next = added.next_sibling(); next;) {
            pugi::xml_node after = next.next_sibling();
            rest.append_move(next);
            next = after;
        }
        revision.parent().insert_move_after(added, revision);
        revisionWrappers.push_back(revision);
        revisionWrappers.push_back(rest);
    }

    // New text goes into a run of its own, inside an insertion, with the formatting the point
    // gives it. Answers where to type; plain text (nothing Insert would turn into elements or
    // paragraphs) is put there at once, and the point answered is empty.
    Point Isolate(const Point& point, const std::u16string* plain)
    {
        pugi::xml_node run = point.text.parent();
        if (point.newRun) {
            WrapInserted(run);
            return point;
        }
        if (!Is(run, w.r))
            return point;
        const pugi::xml_node revision = RevisionAround(run);
        const bool own = OwnInsertion(revision);
        if (own)
            return point; // typing on in one's own insertion
        pugi::xml_node rest = CutAfter(point.text, Buffer(point.text, point.read).SplitOff(point.offset));
        pugi::xml_node anchor = run;
        if (!rest) {
            // At the end of the run: after what the edit deleted there, as Word puts it.
            for (pugi::xml_node next = anchor.next_sibling(); next && (Dead(next) || Is(next, w.del));
                 next = next.next_sibling())
                anchor = next;
        }
        pugi::xml_node added = run.parent().insert_child_after(w.r.c_str(), anchor);
        CopyRunProperties(run.child(w.rPr.c_str()), added, w);
        touchedRuns.push_back(run);
        Point inside;
        if (plain) {
            FinalText(added, w.t.c_str(), *plain);
        } else {
            touchedRuns.push_back(added);
            inside = {NewText(added, {}), 0, true};
        }
        if (!own) {
            if (revision && added.parent() == revision)
                LeaveRevision(revision, added);
            WrapInserted(added);
        }
        return inside;
    }

    // Inserts text at the point; pieces go in from right to left so the point stays valid.
    void Insert(const Point& point, const std::u16string& chars)
    {
        std::size_t end = chars.size();
        for (std::size_t k = chars.size(); k > 0; --k) {
            const char16_t c = chars[k - 1];
            const bool plain = c >= 0x20 && c != 0xFFFE && c != 0xFFFF;
            if (plain)
                continue;
            if (end > k)
                Buffer(point.text, point.read).Edit(point.offset, 0, std::u16string_view(chars).substr(k, end - k));
            end = k - 1;
            if (c == u'\r') {
                SplitParagraph(point);
                continue;
            }
            const char* element = nullptr;
            const char* breakType = nullptr;
            std::string name;
            switch (c) {
            case u'\t': name = w.tab; break;
            case u'\v': name = w.br; break;
            case u'\f':
                name = w.br;
                breakType = "page";
                break;
            case 14:
                name = w.br;
                breakType = "column";
                break;
            case 30: name = w.noBreakHyphen; break;
            case 31: name = w.softHyphen; break;
            default: break; // other control characters cannot be written to XML
            }
            if (name.empty())
                continue;
            element = name.c_str();
            std::u16string tail = Buffer(point.text, point.read).SplitOff(point.offset);
            pugi::xml_node run = point.text.parent();
            pugi::xml_node next = point.text.next_sibling();
            if (!tail.empty()) {
                next = NewText(run, next);
                Buffer(next).Edit(0, 0, tail);
            }
            pugi::xml_node added = next ? run.insert_child_before(element, next) : run.append_child(element);
            if (breakType)
                added.append_attribute(w.type.c_str()) = breakType;
        }
        if (end > 0)
            Buffer(point.text, point.read).Edit(point.offset, 0, std::u16string_view(chars).substr(0, end));
    }

    void Remove(std::size_t from, std::size_t to)
    {
        if (from >= to)
            return;
        std::size_t index = SegmentAt(to - 1);
        while (true) {
            const Segment& s = map.segments[index];
            const std::size_t a = std::max<std::size_t>(from, s.start);
            const std::size_t b = std::min<std::size_t>(to, s.start + s.length);
            if (a < b && s.deletable) {
                switch (s.kind) {
                case SegmentKind::Text: Buffer(s.node, &s).Edit(a - s.start, b - a, {}); break;
                case SegmentKind::Element:
                    removedElements.push_back(s.node);
                    touchedRuns.push_back(s.node.parent());
                    break;
                case SegmentKind::Mark: MergeWithNext(s.node); break;
                default: break;
                }
            }
            if (s.start <= from || index == 0)
                break;
            --index;
        }
    }

    void Apply(const std::vector<TextEdit>& edits, Anchor anchor)
    {
        for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
            editAt = it->position;
            Point point;
            bool placed = false;
            bool afterMark = false;
            // Nothing goes into a field's result that the word processor makes.
            if (!it->insert.empty() && !map.InsideKeptResult(it->position)) {
                // Text that replaces characters is formatted like the first of them.
                const bool replacing = it->remove > 0 && (anchor == Anchor::FirstRemoved || IsRunUnit(it->position));
                const FieldSpan* field = replacing ? map.FieldStartingAt(it->position) : nullptr;
                if (field && field->kept) {
                    point = BesideField(*field, false);
                    placed = true;
                } else if (replacing) {
                    point = Before(it->position);
                    placed = true;
                } else {
                    placed = Typing(it->position, point, afterMark);
                }
            }
            if (rev)
                RemoveRecorded(it->position, it->position + it->remove);
            else
                Remove(it->position, it->position + it->remove);
            if (placed && rev) {
                const bool plain = !afterMark && std::all_of(it->insert.begin(), it->insert.end(), [](char16_t c) {
                    return c >= 0x20 && c != 0xFFFE && c != 0xFFFF;
                });
                point = Isolate(point, plain ? &it->insert : nullptr);
                placed = static_cast<bool>(point.text);
            }
            if (placed && afterMark && it->insert.back() == u'\r') {
                // Text after a mark that nothing can follow (a cell's end, the
                // story's end): "x" + mark there reads the same as mark + "x" before it.
                Insert(point, u'\r' + it->insert.substr(0, it->insert.size() - 1));
            } else if (placed) {
                Insert(point, it->insert);
            }
            // Edits come ascending and apart, so what lies right of this one is done with: its
            // text goes back now rather than every buffer of the story waiting for the end.
            // Recorded edits move text between elements and keep theirs to the end.
            if (!rev)
                while (!bufferOrder.empty() && bufferOrder.front().reach > editAt) {
                    Held& held = bufferOrder.front();
                    WriteBack(held.t, held.buffer);
                    buffers.erase(held.t.internal_object());
                    writtenAbove = std::min(writtenAbove, editAt);
                    bufferOrder.pop_front();
                }
        }
        Finish();
    }

    void WriteBack(pugi::xml_node t, const TextBuffer& buffer)
    {
        if (buffer.Empty()) {
            emptyTexts.push_back(t);
            return;
        }
        std::string& utf8 = utf8Scratch;
        buffer.Utf8(utf8);
        // The one piece of text a w:t usually holds takes the new value in place.
        pugi::xml_node only = t.first_child();
        if (only && only.type() == pugi::node_pcdata && !only.next_sibling()) {
            only.set_value(utf8.c_str());
        } else {
            for (pugi::xml_node piece = t.first_child(); piece;) {
                pugi::xml_node after = piece.next_sibling();
                if (piece.type() == pugi::node_pcdata || piece.type() == pugi::node_cdata)
                    t.remove_child(piece);
                piece = after;
            }
            t.append_child(pugi::node_pcdata).set_value(utf8.c_str());
        }
        if (buffer.EdgeSpace() && !t.attribute("xml:space"))
            t.append_attribute("xml:space") = "preserve";
    }

    void Finish()
    {
        for (const Held& held : bufferOrder)
            WriteBack(held.t, held.buffer);
        bufferOrder.clear();
        for (pugi::xml_node node : removedElements)
            node.parent().remove_child(node);
        // A run whose text went may be left with nothing but its properties.
        for (pugi::xml_node node : emptyTexts) {
            touchedRuns.push_back(node.parent());
            node.parent().remove_child(node);
        }
        // Each run once (a removed node must not be seen again): sorted, cheaper than a set.
        std::vector<pugi::xml_node_struct*> runs;
        runs.reserve(touchedRuns.size());
        for (pugi::xml_node run : touchedRuns)
            runs.push_back(run.internal_object());
        std::sort(runs.begin(), runs.end());
        runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
        for (pugi::xml_node_struct* node : runs) {
            const pugi::xml_node run(node);
            if (Is(run, w.r) && OnlyProperties(run))
                run.parent().remove_child(run);
        }
        NodeSet gone;
        for (pugi::xml_node wrapper : clonedWrappers)
            if (OnlyProperties(wrapper) && gone.insert(wrapper.internal_object()).second)
                wrapper.parent().remove_child(wrapper);
        for (pugi::xml_node wrapper : revisionWrappers)
            if (!Holds(gone, wrapper) && OnlyProperties(wrapper) && gone.insert(wrapper.internal_object()).second)
                wrapper.parent().remove_child(wrapper);
        // A paragraph range that split now spans the paragraphs made from it.
        if (story.singleParagraphs && !newParagraphs.empty()) {
            std::vector<pugi::xml_node> grown;
            for (pugi::xml_node p : story.containers) {
                std::vector<pugi::xml_node> before;
                for (pugi::xml_node prev = p.previous_sibling(); prev && newParagraphs.count(prev.internal_object());
                     prev = prev.previous_sibling())
                    before.push_back(prev);
                grown.insert(grown.end(), before.rbegin(), before.rend());
                grown.push_back(p);
            }
            story.containers = std::move(grown);
        }
    }

    static bool OnlyProperties(pugi::xml_node node)
    {
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element && !IsProperties(child))
                return false;
        return true;
    }
};

} // namespace

void ApplyEdits(StoryNodes& story, const TextMap& map, const std::vector<TextEdit>& edits, Anchor anchor)
{
    Editor editor(story, map);
    editor.Apply(edits, anchor);
}

} // namespace docx
