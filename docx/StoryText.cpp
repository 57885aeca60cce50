#include "docx/StoryText.h"

#include "automation/WordAutomation.h"
#include "automation/FindText.h"
#include "automation/TextDiff.h"
#include "automation/Utf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace docx {

using word::AppendUtf16;
using word::DiffEdit;
using word::DiffTexts;
using word::FoldCase;
using word::IsWordCharacter;
using word::ParseFindText;
using word::ParseReplacementText;
using word::ReplacementPiece;
using word::ToUtf16;
using word::ToUtf8;

namespace {

// What stands behind one stretch of the flattened text.
enum class Kind : std::uint8_t {
    Text,    // characters of a w:t
    Element, // a run child that reads as one character (tab, break, hyphens, symbol)
    Keep,    // a note or comment reference: read, never deleted
    Mark,    // a paragraph mark (node is the w:p)
    Fixed,   // the 7 of a cell or row end, or a row end's 13
};

struct Segment {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    Kind kind = Kind::Text;
    bool deletable = true;
    pugi::xml_node node;
};

// Element names of the main namespace, with whatever prefix the part uses.
struct Names {
    explicit Names(const std::string& prefix)
        : p(prefix + "p"), pPr(prefix + "pPr"), r(prefix + "r"), rPr(prefix + "rPr"), t(prefix + "t"),
          tbl(prefix + "tbl"), tr(prefix + "tr"), tc(prefix + "tc"), sdt(prefix + "sdt"),
          sdtContent(prefix + "sdtContent"), sdtPr(prefix + "sdtPr"), id(prefix + "id"), customXml(prefix + "customXml"), hyperlink(prefix + "hyperlink"),
          smartTag(prefix + "smartTag"), ins(prefix + "ins"), moveTo(prefix + "moveTo"), dir(prefix + "dir"),
          bdo(prefix + "bdo"), fldSimple(prefix + "fldSimple"), tab(prefix + "tab"), ptab(prefix + "ptab"),
          br(prefix + "br"), cr(prefix + "cr"), noBreakHyphen(prefix + "noBreakHyphen"),
          softHyphen(prefix + "softHyphen"), sym(prefix + "sym"), footnoteReference(prefix + "footnoteReference"),
          endnoteReference(prefix + "endnoteReference"), footnoteRef(prefix + "footnoteRef"),
          endnoteRef(prefix + "endnoteRef"), commentReference(prefix + "commentReference"),
          annotationRef(prefix + "annotationRef"), fldChar(prefix + "fldChar"), sectPr(prefix + "sectPr"),
          pPrChange(prefix + "pPrChange"), type(prefix + "type"), fldCharType(prefix + "fldCharType"),
          charAttr(prefix + "char")
    {
    }
    std::string p, pPr, r, rPr, t, tbl, tr, tc, sdt, sdtContent, sdtPr, id, customXml, hyperlink, smartTag, ins, moveTo, dir,
        bdo, fldSimple, tab, ptab, br, cr, noBreakHyphen, softHyphen, sym, footnoteReference, endnoteReference,
        footnoteRef, endnoteRef, commentReference, annotationRef, fldChar, sectPr, pPrChange, type, fldCharType,
        charAttr;
};

bool Is(pugi::xml_node node, const std::string& name)
{
    return std::strcmp(node.name(), name.c_str()) == 0;
}

std::string_view LocalName(pugi::xml_node node)
{
    std::string_view name = node.name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool IsAlternateContent(pugi::xml_node node)
{
    return LocalName(node) == "AlternateContent";
}

// mc:AlternateContent is read through its first Choice, as Word does.
pugi::xml_node ChoiceOf(pugi::xml_node alternate)
{
    for (pugi::xml_node child = alternate.first_child(); child; child = child.next_sibling())
        if (LocalName(child) == "Choice")
            return child;
    return {};
}

// Markers between paragraphs that hold no text (bookmarks, comment ranges, proofing).
bool IsRangeMarker(pugi::xml_node node)
{
    const std::string_view local = LocalName(node);
    return local == "proofErr" || local.ends_with("Start") || local.ends_with("End");
}

bool IsProperties(pugi::xml_node node)
{
    return LocalName(node).ends_with("Pr");
}

std::string PrefixOf(pugi::xml_node node)
{
    const std::string_view name = node.name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

unsigned ParseHex(const char* text)
{
    unsigned value = 0;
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

// The text of one w:t while an edit runs. Edits arrive from right to left, so the
// text is kept as an untouched head plus a tail built backwards: each edit costs
// only what it deletes and inserts, whatever the length of the element.
struct TextBuffer {
    std::u16string head;
    std::size_t cut = 0;
    std::u16string reversedTail;

    void Edit(std::size_t offset, std::size_t remove, std::u16string_view insert)
    {
        offset = std::min(offset, cut);
        remove = std::min(remove, cut - offset);
        for (std::size_t k = cut; k > offset + remove; --k)
            reversedTail += head[k - 1];
        for (std::size_t k = insert.size(); k > 0; --k)
            reversedTail += insert[k - 1];
        cut = offset;
    }
    std::u16string SplitOff(std::size_t offset)
    {
        offset = std::min(offset, cut);
        std::u16string tail = head.substr(offset, cut - offset);
        tail.append(reversedTail.rbegin(), reversedTail.rend());
        cut = offset;
        reversedTail.clear();
        return tail;
    }
    std::u16string Value() const
    {
        std::u16string value = head.substr(0, cut);
        value.append(reversedTail.rbegin(), reversedTail.rend());
        return value;
    }
};

struct Point {
    pugi::xml_node text; // a w:t
    std::size_t offset = 0;
};

struct Edit {
    std::uint32_t position = 0;
    std::uint32_t remove = 0;
    std::u16string insert;
};

// Replacement text one replace-all may add: far beyond any real document, short of exhausting memory.
constexpr std::size_t kMaxInsertedUnits = 256u * 1000u * 1000u;

enum class Anchor {
    FirstRemoved, // a replacement
    WordTyping,   // a text assignment: pure insertions are formatted like the character before them
};

} // namespace

struct StoryText::Impl {
    std::vector<pugi::xml_node> containers;
    Names w;
    bool singleParagraphs = false;

    bool valid = false;
    std::u16string text;
    std::u16string folded;
    bool foldedValid = false;
    std::vector<Segment> segments;
    std::vector<std::uint32_t> fixedPositions; // characters no edit may remove

    explicit Impl(std::vector<pugi::xml_node> nodes)
        : containers(std::move(nodes)), w(containers.empty() ? std::string("w:") : PrefixOf(containers.front()))
    {
        singleParagraphs = !containers.empty() && std::all_of(containers.begin(), containers.end(),
                                                              [&](pugi::xml_node c) { return Is(c, w.p); });
    }

    // ---- reading -------------------------------------------------------

    struct Reader {
        Impl& impl;
        const Names& w;
        std::vector<bool> fieldInCode; // one entry per open complex field
        std::size_t codeLevels = 0;

        void Add(Kind kind, pugi::xml_node node, std::u16string_view chars, bool deletable)
        {
            if (chars.empty())
                return;
            Segment segment;
            segment.start = static_cast<std::uint32_t>(impl.text.size());
            segment.length = static_cast<std::uint32_t>(chars.size());
            segment.kind = kind;
            segment.node = node;
            segment.deletable = deletable;
            impl.text.append(chars);
            impl.segments.push_back(segment);
        }
        void AddText(pugi::xml_node t)
        {
            Segment segment;
            segment.start = static_cast<std::uint32_t>(impl.text.size());
            std::size_t length = 0;
            for (pugi::xml_node piece = t.first_child(); piece; piece = piece.next_sibling())
                if (piece.type() == pugi::node_pcdata || piece.type() == pugi::node_cdata)
                    length += AppendUtf16(impl.text, piece.value());
            segment.length = static_cast<std::uint32_t>(length);
            segment.node = t;
            if (segment.length > 0)
                impl.segments.push_back(segment);
        }
        void AddChar(Kind kind, pugi::xml_node node, char16_t c, bool deletable)
        {
            Add(kind, node, std::u16string_view(&c, 1), deletable);
        }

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
                if (Is(child, w.fldChar)) {
                    Field(child);
                    continue;
                }
                if (IsAlternateContent(child)) {
                    if (pugi::xml_node choice = ChoiceOf(child))
                        RunChildren(choice);
                    continue;
                }
                if (codeLevels > 0)
                    continue;
                if (Is(child, w.t)) {
                    AddText(child);
                } else if (Is(child, w.tab) || Is(child, w.ptab)) {
                    AddChar(Kind::Element, child, u'\t', true);
                } else if (Is(child, w.br)) {
                    const std::string_view type = child.attribute(w.type.c_str()).value();
                    const char16_t c = type == "page" ? u'\f' : type == "column" ? char16_t(14) : u'\v';
                    AddChar(Kind::Element, child, c, true);
                } else if (Is(child, w.cr)) {
                    AddChar(Kind::Element, child, u'\v', true);
                } else if (Is(child, w.noBreakHyphen)) {
                    AddChar(Kind::Element, child, char16_t(30), true);
                } else if (Is(child, w.softHyphen)) {
                    AddChar(Kind::Element, child, char16_t(31), true);
                } else if (Is(child, w.sym)) {
                    const unsigned code = ParseHex(child.attribute(w.charAttr.c_str()).value());
                    if (code >= 0x20)
                        AddChar(Kind::Element, child, static_cast<char16_t>(code), true);
                } else if (Is(child, w.footnoteReference) || Is(child, w.endnoteReference) ||
                           Is(child, w.footnoteRef) || Is(child, w.endnoteRef)) {
                    AddChar(Kind::Keep, child, char16_t(2), false);
                } else if (Is(child, w.commentReference) || Is(child, w.annotationRef)) {
                    AddChar(Kind::Keep, child, char16_t(5), false);
                }
            }
        }

        void Inline(pugi::xml_node parent)
        {
            for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
                if (child.type() != pugi::node_element)
                    continue;
                if (Is(child, w.r)) {
                    RunChildren(child);
                } else if (Is(child, w.hyperlink) || Is(child, w.smartTag) || Is(child, w.customXml) ||
                           Is(child, w.ins) || Is(child, w.moveTo) || Is(child, w.dir) || Is(child, w.bdo) ||
                           Is(child, w.fldSimple) || Is(child, w.sdtContent)) {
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
            const bool section = static_cast<bool>(p.child(w.pPr.c_str()).child(w.sectPr.c_str()));
            const char16_t mark = section && !single ? u'\f' : u'\r';
            AddChar(Kind::Mark, p, mark, !single && !section && NextIsParagraph(p));
        }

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

        void Row(pugi::xml_node tr)
        {
            Cells(tr);
            AddChar(Kind::Fixed, tr, u'\r', false);
            AddChar(Kind::Fixed, tr, char16_t(7), false);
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
            const std::size_t before = impl.segments.size();
            Blocks(tc);
            // The cell's last paragraph mark is the cell's end: it reads 13 and stays.
            bool ownMark = false;
            if (impl.segments.size() > before && impl.segments.back().kind == Kind::Mark) {
                pugi::xml_node up = impl.segments.back().node.parent();
                while (up && !Is(up, w.tc))
                    up = up.parent();
                ownMark = up == tc;
            }
            if (ownMark) {
                Segment& mark = impl.segments.back();
                mark.deletable = false;
                impl.text[mark.start] = u'\r';
            } else {
                AddChar(Kind::Fixed, tc, u'\r', false);
            }
            AddChar(Kind::Fixed, tc, char16_t(7), false);
        }
    };

    void Build()
    {
        if (valid)
            return;
        text.clear();
        segments.clear();
        fixedPositions.clear();
        foldedValid = false;
        Reader reader{*this, w, {}, 0};
        for (pugi::xml_node container : containers) {
            if (!container)
                continue;
            if (Is(container, w.p))
                reader.Paragraph(container, true);
            else
                reader.Blocks(container);
        }
        for (const Segment& segment : segments)
            if (!segment.deletable)
                for (std::uint32_t k = 0; k < segment.length; ++k)
                    fixedPositions.push_back(segment.start + k);
        valid = true;
    }

    const std::u16string& Folded()
    {
        if (!foldedValid) {
            folded = text;
            for (char16_t& c : folded)
                c = FoldCase(c);
            foldedValid = true;
        }
        return folded;
    }

    std::size_t SegmentAt(std::size_t position) const
    {
        auto it = std::upper_bound(segments.begin(), segments.end(), position,
                                   [](std::size_t pos, const Segment& s) { return pos < s.start; });
        return static_cast<std::size_t>(it - segments.begin()) - 1;
    }

    bool HoldsFixed(std::size_t from, std::size_t to) const
    {
        auto it = std::lower_bound(fixedPositions.begin(), fixedPositions.end(), from);
        return it != fixedPositions.end() && *it < to;
    }

    // ---- editing -------------------------------------------------------

    struct Editor {
        Impl& impl;
        const Names& w;
        std::unordered_map<pugi::xml_node_struct*, TextBuffer> buffers;
        std::vector<pugi::xml_node> bufferOrder;
        std::vector<pugi::xml_node> touchedRuns;
        std::vector<pugi::xml_node> removedElements;
        std::vector<pugi::xml_node> clonedWrappers;
        std::unordered_set<pugi::xml_node_struct*> newParagraphs;

        TextBuffer& Buffer(pugi::xml_node t)
        {
            auto [it, added] = buffers.try_emplace(t.internal_object());
            if (added) {
                for (pugi::xml_node piece = t.first_child(); piece; piece = piece.next_sibling())
                    if (piece.type() == pugi::node_pcdata || piece.type() == pugi::node_cdata)
                        AppendUtf16(it->second.head, piece.value());
                it->second.cut = it->second.head.size();
                bufferOrder.push_back(t);
                touchedRuns.push_back(t.parent());
            }
            return it->second;
        }

        pugi::xml_node NewText(pugi::xml_node parent, pugi::xml_node before)
        {
            pugi::xml_node t = before ? parent.insert_child_before(w.t.c_str(), before)
                                      : parent.append_child(w.t.c_str());
            Buffer(t);
            return t;
        }

        static void CopyRunProperties(pugi::xml_node from, pugi::xml_node run, const Names& w)
        {
            if (!from)
                return;
            pugi::xml_node rPr = run.prepend_child(w.rPr.c_str());
            for (pugi::xml_node child = from.first_child(); child; child = child.next_sibling()) {
                const std::string_view local = LocalName(child);
                if (local == "ins" || local == "del" || local == "moveFrom" || local == "moveTo" ||
                    local == "rPrChange")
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
            return {NewText(run, {}), 0};
        }

        bool IsRunUnit(std::size_t position) const
        {
            const Kind kind = impl.segments[impl.SegmentAt(position)].kind;
            return kind == Kind::Text || kind == Kind::Element || kind == Kind::Keep;
        }

        Point Before(std::size_t position)
        {
            const Segment& s = impl.segments[impl.SegmentAt(position)];
            if (s.kind == Kind::Text)
                return {s.node, position - s.start};
            if (s.kind == Kind::Mark)
                return AtParagraphEnd(s.node);
            return {NewText(s.node.parent(), s.node), 0};
        }

        Point After(std::size_t position)
        {
            const Segment& s = impl.segments[impl.SegmentAt(position)];
            if (s.kind == Kind::Text)
                return {s.node, position - s.start + 1};
            return {NewText(s.node.parent(), s.node.next_sibling()), 0};
        }

        pugi::xml_node NewParagraphAtEnd()
        {
            for (pugi::xml_node container : impl.containers) {
                if (!container || Is(container, w.p))
                    continue;
                pugi::xml_node sectPr = container.child(w.sectPr.c_str());
                return sectPr ? container.insert_child_before(w.p.c_str(), sectPr)
                              : container.append_child(w.p.c_str());
            }
            return {};
        }

        // Where typed text goes: after the character before it, or at a
        // paragraph start before the character after it.
        bool Typing(std::size_t position, Point& point, bool& afterMark)
        {
            afterMark = false;
            const std::size_t n = impl.text.size();
            if (position > 0 && IsRunUnit(position - 1)) {
                point = After(position - 1);
                return true;
            }
            if (position < n && IsRunUnit(position)) {
                point = Before(position);
                return true;
            }
            if (position < n && impl.segments[impl.SegmentAt(position)].kind == Kind::Mark) {
                point = AtParagraphEnd(impl.segments[impl.SegmentAt(position)].node);
                return true;
            }
            // A cell without a paragraph of its own (empty, or ending in a table) gets one.
            if (position < n) {
                const Segment& s = impl.segments[impl.SegmentAt(position)];
                if (s.kind == Kind::Fixed && Is(s.node, w.tc) && impl.text[position] == u'\r') {
                    pugi::xml_node cell = s.node;
                    point = AtParagraphEnd(cell.append_child(w.p.c_str()));
                    return true;
                }
            }
            const std::size_t count = impl.segments.size();
            for (std::size_t i = std::min(position, n) > 0 ? impl.SegmentAt(std::min(position, n) - 1) + 1 : 0; i > 0; --i) {
                const Segment& s = impl.segments[i - 1];
                const bool cellWithoutParagraph =
                    s.kind == Kind::Fixed && Is(s.node, w.tc) && impl.text[s.start] == u'\r';
                if (s.kind == Kind::Mark || cellWithoutParagraph) {
                    pugi::xml_node p = s.node;
                    if (cellWithoutParagraph)
                        p = p.append_child(w.p.c_str());
                    point = AtParagraphEnd(p);
                    afterMark = s.start + 1 == position;
                    return true;
                }
            }
            for (std::size_t i = position < n ? impl.SegmentAt(position) : count; i < count; ++i) {
                if (impl.segments[i].kind == Kind::Mark) {
                    point = AtParagraphEnd(impl.segments[i].node);
                    return true;
                }
            }
            if (pugi::xml_node p = NewParagraphAtEnd()) {
                point = AtParagraphEnd(p);
                return true;
            }
            return false;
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
            pugi::xml_node nextPPr = next.child(w.pPr.c_str());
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
                next.prepend_move(pPr);
            } else if (nextPPr) {
                for (pugi::xml_node child = nextPPr.first_child(); child;) {
                    pugi::xml_node after = child.next_sibling();
                    if (child != sectPr)
                        nextPPr.remove_child(child);
                    child = after;
                }
                if (!sectPr)
                    next.remove_child(nextPPr);
            }
            while (pugi::xml_attribute a = next.first_attribute())
                next.remove_attribute(a);
            for (pugi::xml_attribute a = p.first_attribute(); a; a = a.next_attribute())
                next.append_attribute(a.name()) = a.value();
            newParagraphs.erase(p.internal_object());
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
            std::u16string tail = Buffer(point.text).SplitOff(point.offset);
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
            }
            pugi::xml_node current = point.text.parent();
            pugi::xml_node splitBefore = point.text.next_sibling();
            while (current && current != p) {
                pugi::xml_node head = current.parent().insert_child_before(current.name(), current);
                for (pugi::xml_attribute a = current.first_attribute(); a; a = a.next_attribute())
                    head.append_attribute(a.name()) = a.value();
                MoveBefore(current, splitBefore, head);
                if (pugi::xml_node id = head.child(w.sdtPr.c_str()).child(w.id.c_str()))
                    head.child(w.sdtPr.c_str()).remove_child(id);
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
                    Buffer(point.text).Edit(point.offset, 0, std::u16string_view(chars).substr(k, end - k));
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
                case u'\f': name = w.br; breakType = "page"; break;
                case 14: name = w.br; breakType = "column"; break;
                case 30: name = w.noBreakHyphen; break;
                case 31: name = w.softHyphen; break;
                default: break; // other control characters cannot be written to XML
                }
                if (name.empty())
                    continue;
                element = name.c_str();
                std::u16string tail = Buffer(point.text).SplitOff(point.offset);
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
                Buffer(point.text).Edit(point.offset, 0, std::u16string_view(chars).substr(0, end));
        }

        void Remove(std::size_t from, std::size_t to)
        {
            if (from >= to)
                return;
            std::size_t index = impl.SegmentAt(to - 1);
            while (true) {
                const Segment& s = impl.segments[index];
                const std::size_t a = std::max<std::size_t>(from, s.start);
                const std::size_t b = std::min<std::size_t>(to, s.start + s.length);
                if (a < b && s.deletable) {
                    switch (s.kind) {
                    case Kind::Text: Buffer(s.node).Edit(a - s.start, b - a, {}); break;
                    case Kind::Element:
                        removedElements.push_back(s.node);
                        touchedRuns.push_back(s.node.parent());
                        break;
                    case Kind::Mark: MergeWithNext(s.node); break;
                    default: break;
                    }
                }
                if (s.start <= from || index == 0)
                    break;
                --index;
            }
        }

        void Apply(const std::vector<Edit>& edits, Anchor anchor)
        {
            for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
                Point point;
                bool placed = false;
                bool afterMark = false;
                if (!it->insert.empty()) {
                    // Text that replaces characters is formatted like the first of them.
                    const bool replacing = it->remove > 0 && (anchor == Anchor::FirstRemoved ||
                                                              IsRunUnit(it->position));
                    if (replacing) {
                        point = Before(it->position);
                        placed = true;
                    } else {
                        placed = Typing(it->position, point, afterMark);
                    }
                }
                Remove(it->position, it->position + it->remove);
                if (placed && afterMark && it->insert.back() == u'\r') {
                    // Text after a mark that nothing can follow (a cell's end, the
                    // story's end): "x" + mark there reads the same as mark + "x" before it.
                    Insert(point, u'\r' + it->insert.substr(0, it->insert.size() - 1));
                } else if (placed) {
                    Insert(point, it->insert);
                }
            }
            Finish();
        }

        void Finish()
        {
            std::vector<pugi::xml_node> emptyTexts;
            for (pugi::xml_node t : bufferOrder) {
                const std::u16string value = buffers[t.internal_object()].Value();
                if (value.empty()) {
                    emptyTexts.push_back(t);
                    continue;
                }
                for (pugi::xml_node piece = t.first_child(); piece;) {
                    pugi::xml_node after = piece.next_sibling();
                    if (piece.type() == pugi::node_pcdata || piece.type() == pugi::node_cdata)
                        t.remove_child(piece);
                    piece = after;
                }
                t.append_child(pugi::node_pcdata).set_value(ToUtf8(value).c_str());
                if ((value.front() == u' ' || value.back() == u' ') && !t.attribute("xml:space"))
                    t.append_attribute("xml:space") = "preserve";
            }
            for (pugi::xml_node node : removedElements)
                node.parent().remove_child(node);
            for (pugi::xml_node node : emptyTexts)
                node.parent().remove_child(node);
            std::unordered_set<pugi::xml_node_struct*> seen;
            for (pugi::xml_node run : touchedRuns) {
                if (!seen.insert(run.internal_object()).second || !Is(run, w.r))
                    continue;
                if (OnlyProperties(run))
                    run.parent().remove_child(run);
            }
            for (pugi::xml_node wrapper : clonedWrappers)
                if (OnlyProperties(wrapper))
                    wrapper.parent().remove_child(wrapper);
            // A paragraph range that split now spans the paragraphs made from it.
            if (impl.singleParagraphs && !newParagraphs.empty()) {
                std::vector<pugi::xml_node> grown;
                for (pugi::xml_node p : impl.containers) {
                    std::vector<pugi::xml_node> before;
                    for (pugi::xml_node prev = p.previous_sibling();
                         prev && newParagraphs.count(prev.internal_object()); prev = prev.previous_sibling())
                        before.push_back(prev);
                    grown.insert(grown.end(), before.rbegin(), before.rend());
                    grown.push_back(p);
                }
                impl.containers = std::move(grown);
            }
            impl.valid = false;
        }

        static bool OnlyProperties(pugi::xml_node node)
        {
            for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
                if (child.type() == pugi::node_element && !IsProperties(child))
                    return false;
            return true;
        }
    };
};

StoryText::StoryText(std::vector<pugi::xml_node> containers)
    : m_impl(std::make_unique<Impl>(std::move(containers)))
{
}

StoryText::~StoryText() = default;
StoryText::StoryText(StoryText&&) noexcept = default;
StoryText& StoryText::operator=(StoryText&&) noexcept = default;

std::u16string StoryText::Text() const
{
    m_impl->Build();
    return m_impl->text;
}

int StoryText::ReplaceAll(const FindRequest& request)
{
    const std::u16string needle = ParseFindText(request.text);
    const std::vector<ReplacementPiece> pieces = ParseReplacementText(request.replacement);
    Impl& impl = *m_impl;
    impl.Build();
    if (needle.empty() || needle.size() > impl.text.size())
        return 0;

    std::u16string foldedNeedle;
    const std::u16string* hay = &impl.text;
    const std::u16string* pattern = &needle;
    // Spaces, digits and punctuation have no case: no need to fold the story.
    const bool caseless = std::all_of(needle.begin(), needle.end(), [](char16_t c) {
        return c < 0x80 && !((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'));
    });
    if (!request.matchCase && !caseless) {
        foldedNeedle = needle;
        for (char16_t& c : foldedNeedle)
            c = FoldCase(c);
        hay = &impl.Folded();
        pattern = &foldedNeedle;
    }
    const bool wordStart = request.matchWholeWord && IsWordCharacter(needle.front());
    const bool wordEnd = request.matchWholeWord && IsWordCharacter(needle.back());

    // Long find texts (the space-collapsing passes) skip through the text.
    const std::boyer_moore_horspool_searcher<std::u16string::const_iterator> skipper(pattern->begin(),
                                                                                   pattern->end());
    auto next = [&](std::size_t from) {
        if (pattern->size() < 4)
            return hay->find(*pattern, from);
        const auto at = std::search(hay->begin() + static_cast<std::ptrdiff_t>(from), hay->end(), skipper);
        return at == hay->end() ? std::u16string::npos : static_cast<std::size_t>(at - hay->begin());
    };
    std::vector<Edit> edits;
    std::size_t grown = 0;
    std::size_t from = 0;
    while (true) {
        const std::size_t found = next(from);
        if (found == std::u16string::npos)
            break;
        const std::size_t end = found + needle.size();
        const bool bounded = (!wordStart || found == 0 || !IsWordCharacter(impl.text[found - 1])) &&
                             (!wordEnd || end == impl.text.size() || !IsWordCharacter(impl.text[end]));
        if (!bounded || impl.HoldsFixed(found, end)) {
            from = found + 1;
            continue;
        }
        Edit edit;
        edit.position = static_cast<std::uint32_t>(found);
        edit.remove = static_cast<std::uint32_t>(needle.size());
        for (const ReplacementPiece& piece : pieces)
            edit.insert += piece.foundText ? impl.text.substr(found, needle.size()) : piece.text;
        grown += edit.insert.size();
        if (grown > kMaxInsertedUnits)
            throw word::Error("The replacements would make the text too long (more than " +
                              std::to_string(kMaxInsertedUnits / 1000000) + " million characters added).");
        edits.push_back(std::move(edit));
        from = end;
    }
    if (edits.empty())
        return 0;
    Impl::Editor editor{impl, impl.w, {}, {}, {}, {}, {}, {}};
    editor.Apply(edits, Anchor::FirstRemoved);
    return static_cast<int>(edits.size());
}

void StoryText::SetText(const std::u16string& newText)
{
    Impl& impl = *m_impl;
    impl.Build();
    const std::u16string& old = impl.text;
    std::size_t oldEnd = old.size();
    std::size_t newEnd = newText.size();
    // A trailing paragraph mark of the new text is the range's own last mark,
    // whatever that mark reads (a section break reads 12).
    if (oldEnd > 0 && newEnd > 0 && newText[newEnd - 1] == u'\r' &&
        impl.segments.back().kind == Kind::Mark) {
        --oldEnd;
        --newEnd;
    }
    const std::vector<DiffEdit> diff =
        DiffTexts(std::u16string_view(old).substr(0, oldEnd), std::u16string_view(newText).substr(0, newEnd));
    if (diff.empty())
        return;
    std::vector<Edit> edits;
    edits.reserve(diff.size());
    for (const DiffEdit& d : diff)
        edits.push_back({static_cast<std::uint32_t>(d.oldPosition), static_cast<std::uint32_t>(d.oldLength),
                         newText.substr(d.newPosition, d.newLength)});
    Impl::Editor editor{impl, impl.w, {}, {}, {}, {}, {}, {}};
    editor.Apply(edits, Anchor::WordTyping);
}

} // namespace docx
