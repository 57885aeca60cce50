/*
 * Builds a flat Word-style text of one story from Writer's UNO objects, and turns edits on that
 * text back into UNO calls. The constructor reads each container in order (a comment, a single
 * paragraph, or a whole text with its tables). Add appends a segment for each stretch, recording
 * its kind, the XText that owns it and the range it is anchored at. SegmentAt finds a position's
 * segment by binary search, and CursorAt turns a position into a Writer cursor. Apply works on the
 * text as read: it sorts edits from the back, removes only between fixed characters, inserts
 * through InsertWordText, and writes changed comments back at the end; m_text and the segments are
 * left as they were read.
 */
#include "libreoffice/Story.h"

#include "automation/FindText.h"
#include "automation/TextDiff.h"

#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/style/BreakType.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/ControlCharacter.hpp>
#include <com/sun/star/text/XTextRangeCompare.hpp>
#include <com/sun/star/text/XTextTable.hpp>

#include <algorithm>
#include <functional>

namespace libreoffice {

namespace {

constexpr char16_t kMark = 13;
constexpr char16_t kCellEnd = 7;
constexpr char16_t kLineBreak = 11;
constexpr char16_t kPageBreak = 12;
constexpr char16_t kColumnBreak = 14;
constexpr char16_t kNoteReference = 2;
constexpr char16_t kCommentMark = 5;
constexpr char16_t kNonBreakingHyphen = 30;
constexpr char16_t kOptionalHyphen = 31;

// Writer's characters as Word reads them.
std::u16string WordCharacters(const rtl::OUString& text)
{
    // Each character is replaced by one character, so the result keeps the portion's length and
    // offsets into it match Writer's character counts, which CursorAt walks with goRight.
    std::u16string result = ToU16(text);
    for (char16_t& c : result) {
        if (c == u'\n')
            c = kLineBreak;
        else if (c == 0x00AD)
            c = kOptionalHyphen;
        else if (c == 0x2011)
            c = kNonBreakingHyphen;
    }
    return result;
}


// The row number of a cell name ("B2" -> 2; split cells "A1.1.2" keep their row).
int CellRow(const rtl::OUString& name)
{
    // Skips the leading letters, then reads the first run of digits only: "A1.1.2" skips 'A',
    // reads "1" and stops at the dot, giving 1. A name with no digits gives 0.
    int row = 0;
    sal_Int32 i = 0;
    while (i < name.getLength() && !(name[i] >= '0' && name[i] <= '9'))
        ++i;
    while (i < name.getLength() && name[i] >= '0' && name[i] <= '9')
        row = row * 10 + (name[i++] - '0');
    return row;
}

// Whether a comment marks a point rather than a stretch of text (then no end
// portion follows, and its mark stands where it is anchored).
bool PointComment(const Reference<css::beans::XPropertySet>& portion)
{
    // A missing field counts as a point comment, as does one whose anchor covers no text.
    const Reference<css::text::XTextContent> field(GetOptional<Reference<css::uno::XInterface>>(portion, "TextField"),
                                                   UNO_QUERY);
    return !field.is() || field->getAnchor()->getString().isEmpty();
}

// Only breaks that fall before the paragraph yield a character; NONE and the after-only kinds give
// 0, which callers treat as no break.
char16_t BreakCharacter(css::style::BreakType type)
{
    switch (type) {
    case css::style::BreakType_PAGE_BEFORE:
    case css::style::BreakType_PAGE_BOTH:
        return kPageBreak;
    case css::style::BreakType_COLUMN_BEFORE:
    case css::style::BreakType_COLUMN_BOTH:
        return kColumnBreak;
    default:
        return 0;
    }
}

} // namespace

// Containers are read in order, so segment starts only ever grow, which SegmentAt's binary search
// depends on.
StoryText::StoryText(std::vector<Container> containers) : m_containers(std::move(containers))
{
    for (const Container& container : m_containers)
        ReadContainer(container);
}

// Empty text adds no segment, so every segment is at least one character long and each position
// falls in exactly one segment.
void StoryText::Add(Kind kind, const std::u16string& text, const Reference<css::text::XText>& owner,
                    const Reference<css::text::XTextRange>& at, bool atEnd)
{
    if (text.empty())
        return;
    Segment segment{kind, m_text.size(), text.size(), owner, at, atEnd};
    m_segments.push_back(segment);
    m_text += text;
}

void StoryText::ReadContainer(const Container& container)
{
    // A comment becomes its lead mark, its content with newlines read as marks, and a closing
    // mark. None of these has an owner; each carries the comment's index, so Apply edits them in
    // memory instead of through a cursor.
    if (container.comment.is()) {
        Comment comment{container.comment, 0, {}, false};
        for (const char16_t c : ToU16(Get<rtl::OUString>(container.comment, "Content")))
            comment.text += c == u'\n' ? kMark : c;
        const int index = static_cast<int>(m_comments.size());
        Add(Kind::Fixed, std::u16string(1, kCommentMark), {}, {});
        m_segments.back().comment = index;
        // Set after the lead mark is added, so start is the content's first position: with 10
        // characters already read, the lead sits at 10 and start is 11.
        comment.start = m_text.size();
        Add(container.commentFixed ? Kind::Fixed : Kind::Text, comment.text, {}, {});
        // With empty content Add added nothing, and back() would still be the lead mark.
        if (!comment.text.empty())
            m_segments.back().comment = index;
        Add(Kind::Fixed, std::u16string(1, kMark), {}, {});
        m_segments.back().comment = index;
        m_comments.push_back(std::move(comment));
        return;
    }
    if (container.paragraph.is()) {
        // One paragraph as a range: its own mark closes it and stays.
        const auto text = container.paragraph->getAnchor()->getText();
        bool lastInCell = false;
        // Only a paragraph inside a table cell can be the cell's last one, detected when its end
        // compares equal to the cell text's end.
        if (Reference<css::table::XCell>(text, UNO_QUERY).is()) {
            const Reference<css::text::XTextRangeCompare> compare(text, UNO_QUERY);
            const Reference<css::text::XTextRange> range(container.paragraph, UNO_QUERY);
            lastInCell = compare.is() && compare->compareRegionEnds(range, text->getEnd()) == 0;
        }
        const Reference<css::beans::XPropertySet> properties(container.paragraph, UNO_QUERY);
        ReadParagraph(text, container.paragraph,
                      BreakCharacter(GetOptional<css::style::BreakType>(properties, "BreakType", css::style::BreakType_NONE)),
                      lastInCell, kMark, false);
        return;
    }
    // The lead is fixed and anchored at the start of the text, so edits never remove it.
    if (container.lead)
        Add(Kind::Fixed, std::u16string(1, container.lead), container.text, container.text->getStart());
    // Not body: page styles are not read and no section mark is made.
    ReadText(container.text, false, false);
}

namespace {

// What a body element is, read with as few calls as the office allows: each
// call crosses the pipe, and there are thousands in a long document.
struct ElementInfo {
    // The paragraph or table as enumerated.
    Reference<css::uno::XInterface> element;
    bool table = false;
    // The break character the paragraph starts with, or 0.
    char16_t breakBefore = 0;
    // Set when the paragraph names a page style, which ReadText reads as a section break before
    // it.
    bool newPageStyle = false;
};

std::vector<ElementInfo> ReadElements(const Reference<css::text::XText>& text, bool body)
{
    std::vector<ElementInfo> infos;
    for (auto& element : Enumerated(text)) {
        ElementInfo info{element, false, 0, false};
        info.table = Reference<css::text::XTextTable>(element, UNO_QUERY).is();
        if (!info.table) {
            const Reference<css::beans::XMultiPropertySet> properties(element, UNO_QUERY);
            if (properties.is()) {
                // The page style is asked only in the body, so a cell or frame costs one property
                // call per paragraph.
                css::uno::Sequence<rtl::OUString> names(body ? 2 : 1);
                names.getArray()[0] = "BreakType";
                if (body)
                    names.getArray()[1] = "PageDescName";
                const auto values = properties->getPropertyValues(names);
                css::style::BreakType type = css::style::BreakType_NONE;
                // If the value cannot be extracted, type stays NONE and no break is recorded.
                values[0] >>= type;
                info.breakBefore = BreakCharacter(type);
                rtl::OUString pageStyle;
                if (body && values.getLength() > 1 && (values[1] >>= pageStyle))
                    info.newPageStyle = !pageStyle.isEmpty();
            }
        }
        infos.push_back(std::move(info));
    }
    return infos;
}

} // namespace

void StoryText::ReadText(const Reference<css::text::XText>& text, bool body, bool cell)
{
    const auto elements = ReadElements(text, body);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const auto& element = elements[i];
        // A table is read cell by cell in its place; it gets no mark of its own here.
        if (element.table) {
            ReadTable(Reference<css::text::XTextContent>(element.element, UNO_QUERY));
            continue;
        }
        // The last paragraph has no next element, so its mark is never removable.
        const bool last = i + 1 == elements.size();
        // A mark may go only between two paragraphs, and not before one that starts
        // on a new page (Writer cannot hold the break inside a paragraph).
        bool removable = !last && !elements[i + 1].table && !elements[i + 1].breakBefore;
        char16_t markChar = kMark;
        // A new page style from the next paragraph on is a section break: Word reads 12.
        if (body && !last && elements[i + 1].newPageStyle) {
            markChar = kPageBreak;
            removable = false;
        }
        // In a cell, the last paragraph closes with the cell-end pair instead of a mark.
        ReadParagraph(text, Reference<css::text::XTextContent>(element.element, UNO_QUERY), element.breakBefore,
                      cell && last, markChar, removable);
    }
}

void StoryText::ReadTable(const Reference<css::text::XTextContent>& table)
{
    const Reference<css::text::XTextTable> cells(table, UNO_QUERY);
    if (!cells.is())
        return;
    // Cells come in getCellNames order; a row ends where the next name's row number differs, e.g.
    // "A1", "B1", "A2" ends a row after "B1".
    const auto names = cells->getCellNames();
    for (sal_Int32 i = 0; i < names.getLength(); ++i) {
        const Reference<css::text::XText> cell(cells->getCellByName(names[i]), UNO_QUERY);
        if (!cell.is())
            continue;
        const std::size_t before = m_text.size();
        ReadText(cell, false, true);
        // A cell that yielded no text still gets a cell-end pair, so every cell takes up at least
        // two characters.
        if (m_text.size() == before)
            Add(Kind::Fixed, u"\r\a", cell, cell->getEnd());
        const bool rowEnds = i + 1 == names.getLength() || CellRow(names[i + 1]) != CellRow(names[i]);
        // A row end adds a second pair, anchored at the end of the row's last cell.
        if (rowEnds)
            Add(Kind::Fixed, u"\r\a", cell, cell->getEnd());
    }
}

void StoryText::ReadParagraph(const Reference<css::text::XText>& owner,
                              const Reference<css::text::XTextContent>& paragraph, char16_t breakChar,
                              bool lastInCell, char16_t markChar, bool markRemovable)
{
    // Places are kept as text portions, not as the paragraph: when two paragraphs
    // merge, Writer may remove either one, and a portion then moves with the text.
    const auto portions = Enumerated<css::text::XTextRange>(paragraph);
    // A paragraph with no portions anchors both ends at the paragraph itself.
    const Reference<css::text::XTextRange> first =
        portions.empty() ? Reference<css::text::XTextRange>(paragraph, UNO_QUERY) : portions.front();
    const Reference<css::text::XTextRange> last =
        portions.empty() ? Reference<css::text::XTextRange>(paragraph, UNO_QUERY) : portions.back();
    if (breakChar)
        Add(Kind::BreakBefore, std::u16string(1, breakChar), owner, first);

    // A Delete redline portion opens or closes a deletion depending on IsStart; a field start
    // hides everything until its separator or end, so only a field's result is read.
    bool inDeletion = false;
    bool inFieldCode = false;
    // The m_text size just after a point comment's mark; an AnnotationEnd found at that same size
    // adds no second mark.
    std::size_t pointMarkEnd = std::u16string::npos;
    for (const auto& portionRange : portions) {
        const Reference<css::beans::XPropertySet> portion(portionRange, UNO_QUERY);
        const rtl::OUString type = GetOptional<rtl::OUString>(portion, "TextPortionType");
        if (type == "Redline") {
            if (GetOptional<rtl::OUString>(portion, "RedlineType") == "Delete")
                inDeletion = GetOptional<bool>(portion, "IsStart");
            continue;
        }
        if (type == "TextFieldStart") {
            inFieldCode = true;
            continue;
        }
        if (type == "TextFieldSeparator" || type == "TextFieldEnd") {
            inFieldCode = false;
            continue;
        }
        if (inDeletion || inFieldCode)
            continue; // deleted revisions and field codes are not text
        if (type == "Text") {
            Add(Kind::Text, WordCharacters(portionRange->getString()), owner, portionRange);
        } else if (type == "Footnote") {
            Add(Kind::Fixed, std::u16string(1, kNoteReference), owner, portionRange);
        } else if (type == "Annotation" || type == "AnnotationEnd") {
            // Word's comment mark follows the commented text: a comment over a range
            // is marked where the range ends, one on a point where it stands.
            if (type == "Annotation" && PointComment(portion)) {
                Add(Kind::Fixed, std::u16string(1, kCommentMark), owner, portionRange);
                pointMarkEnd = m_text.size();
            } else if (type == "AnnotationEnd" && pointMarkEnd != m_text.size()) {
                // (An end right after a point comment's mark closes that comment's empty range.)
                Add(Kind::Fixed, std::u16string(1, kCommentMark), owner, portionRange);
            }
        } else if (type == "TextField" || type == "InContentMetadata" || type == "ContentControl" || type == "Ruby") {
            // A field's result is shown but not changed: Writer computes it.
            Add(Kind::Fixed, WordCharacters(portionRange->getString()), owner, portionRange);
        }
        // Bookmarks, frame anchors, index marks and soft page breaks hold no text.
    }
    // The closing character is anchored at the end of the last portion (atEnd), so a cursor made
    // there stands after the paragraph's text.
    if (lastInCell)
        Add(Kind::Fixed, u"\r\a", owner, last, true);
    else
        Add(markRemovable ? Kind::Mark : Kind::Fixed, std::u16string(1, markChar), owner, last, true);
}

// upper_bound finds the first segment starting after position, and one before it is the containing
// one. With starts 0, 5 and 6, position 5 gives index 1. The segments must not be empty.
std::size_t StoryText::SegmentAt(std::size_t position) const
{
    const auto found = std::upper_bound(m_segments.begin(), m_segments.end(), position,
                                        [](std::size_t p, const Segment& s) { return p < s.start; });
    return static_cast<std::size_t>(found - m_segments.begin()) - 1;
}

bool StoryText::HoldsFixed(std::size_t from, std::size_t to) const
{
    // Only segments starting before to count, so a fixed segment beginning exactly at to is
    // outside [from, to).
    for (std::size_t i = SegmentAt(from); i < m_segments.size() && m_segments[i].start < to; ++i)
        if (m_segments[i].kind == Kind::Fixed)
            return true;
    return false;
}

Reference<css::text::XTextCursor> StoryText::CursorAt(std::size_t position) const
{
    if (m_segments.empty())
        throw word::Error("The story holds no paragraph to change.");
    // Positions at or past the end resolve to the last segment's anchor, which is where an
    // insertion at the end goes.
    if (position >= m_text.size()) {
        const Segment& last = m_segments.back();
        return last.owner->createTextCursorByRange(last.atEnd ? last.at->getEnd() : last.at->getStart());
    }
    const Segment& segment = m_segments[SegmentAt(position)];
    const auto cursor =
        segment.owner->createTextCursorByRange(segment.atEnd ? segment.at->getEnd() : segment.at->getStart());
    // A non-text segment has no inner offsets, so any position in it maps to its anchor.
    if (segment.kind == Kind::Text) {
        // goRight counts in 16 bits.
        for (std::size_t left = position - segment.start; left > 0;) {
            // An offset of 70000 is walked in steps of 32767, 32767 and 2466.
            const std::size_t step = std::min<std::size_t>(left, 0x7FFF);
            cursor->goRight(static_cast<sal_Int16>(step), false);
            left -= step;
        }
    }
    return cursor;
}

void InsertWordText(const Reference<css::text::XTextCursor>& cursor, const std::u16string& text)
{
    const auto owner = cursor->getText();
    std::u16string plain;
    // Plain characters are buffered and flushed before each control character, so the order of the
    // inserted text is kept.
    auto flush = [&] {
        if (!plain.empty())
            owner->insertString(AsRange(cursor), ToOUString(plain), false);
        plain.clear();
    };
    for (const char16_t c : text) {
        switch (c) {
        case kMark:
            flush();
            owner->insertControlCharacter(AsRange(cursor), css::text::ControlCharacter::PARAGRAPH_BREAK, false);
            break;
        case kLineBreak:
            flush();
            owner->insertControlCharacter(AsRange(cursor), css::text::ControlCharacter::LINE_BREAK, false);
            break;
        case kPageBreak:
        case kColumnBreak: {
            flush();
            // A page or column break becomes a new paragraph whose BreakType is set through the
            // cursor's paragraph properties.
            owner->insertControlCharacter(AsRange(cursor), css::text::ControlCharacter::PARAGRAPH_BREAK, false);
            const Reference<css::beans::XPropertySet> paragraph(cursor, UNO_QUERY);
            paragraph->setPropertyValue("BreakType", css::uno::Any(c == kPageBreak ? css::style::BreakType_PAGE_BEFORE
                                                                                   : css::style::BreakType_COLUMN_BEFORE));
            break;
        }
        case u'\t':
            plain += c;
            break;
        case kNonBreakingHyphen:
            plain += char16_t(0x2011);
            break;
        case kOptionalHyphen:
            plain += char16_t(0x00AD);
            break;
        default:
            // Other control characters (cell ends, note references, comment marks) and the two
            // noncharacters are dropped and never inserted.
            if (c >= 32 && c != 0xFFFE && c != 0xFFFF)
                plain += c;
            break;
        }
    }
    flush();
}

namespace {

bool IsPlain(const std::u16string& text)
{
    // Only such text can go in through setString; one with a mark or break falls back to
    // InsertWordText.
    return std::none_of(text.begin(), text.end(), [](char16_t c) { return c < 32 && c != u'\t'; });
}

} // namespace

// Removes [from, to), which holds no fixed character. With a replacement, the
// first stretch is replaced by it in place (so it takes that text's formatting)
// when the replacement is plain text.
void StoryText::Remove(std::size_t from, std::size_t to, const std::u16string* replacement, bool& replaced)
{
    // A break before a paragraph is not text in Writer, so it is removed by clearing BreakType
    // after the text, at cursors taken beforehand.
    std::vector<Reference<css::text::XTextCursor>> breaks;
    std::size_t physical = from;
    for (std::size_t i = SegmentAt(from); i < m_segments.size() && m_segments[i].start < to; ++i) {
        const Segment& segment = m_segments[i];
        if (segment.kind == Kind::BreakBefore) {
            // A cursor, not the paragraph: it stays valid through the removal.
            breaks.push_back(segment.owner->createTextCursorByRange(segment.at->getStart()));
            // A break at the very start moves the text removal past it: with a break at 10 in [10,
            // 15), the text removed is [11, 15).
            if (physical == segment.start)
                physical = segment.start + segment.length;
        }
    }
    // A range holding only breaks removes no text.
    if (physical < to) {
        // Both cursors are made from the unchanged text before either one is changed.
        const auto cursor = CursorAt(physical);
        const auto end = CursorAt(to);
        cursor->gotoRange(end->getStart(), true);
        if (replacement && IsPlain(*replacement)) {
            cursor->setString(ToOUString(*replacement));
            replaced = true;
        } else {
            cursor->setString(rtl::OUString());
        }
    }
    for (const auto& place : breaks)
        Reference<css::beans::XPropertySet>(place, UNO_QUERY_THROW)
            ->setPropertyValue("BreakType", css::uno::Any(css::style::BreakType_NONE));
}

void StoryText::Apply(std::vector<Edit> edits, bool keepFixed)
{
    // The edits come from the text as read, so working from the back leaves every position before
    // the current edit valid.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.position > b.position; });
    for (const Edit& edit : edits) {
        const std::size_t end = edit.position + edit.length;
        // The lookup is clamped so an insertion at the end lands in the last segment; a segment
        // with a comment index sends the edit to that comment's text.
        if (const int index = m_segments[SegmentAt(std::min(edit.position, m_text.size() - 1))].comment; index >= 0) {
            // Within a comment's text; its lead and last mark stay.
            Comment& comment = m_comments[static_cast<std::size_t>(index)];
            // The edit is clamped to the content, keeping the lead and last mark: with start 11
            // and 4 characters, an edit at 10 of length 3 becomes [11, 13).
            const std::size_t from = std::clamp(edit.position, comment.start, comment.start + comment.text.size());
            const std::size_t to = std::clamp(end, from, comment.start + comment.text.size());
            std::u16string insert;
            // Controls other than tab and mark cannot be kept in the comment's content and are
            // dropped.
            for (const char16_t c : edit.insert)
                if (c >= 32 || c == u'\t' || c == kMark)
                    insert += c;
            comment.text.replace(from - comment.start, to - from, insert);
            comment.changed = true;
            continue;
        }
        // The insertion point is taken before anything is removed behind it.
        const auto insertAt = edit.insert.empty() ? Reference<css::text::XTextCursor>() : CursorAt(edit.position);
        bool replaced = false;
        if (edit.length > 0) {
            // The removable stretches between fixed characters, last first.
            std::vector<std::pair<std::size_t, std::size_t>> stretches;
            // Fixed segments split the range: with a fixed character at [8, 9), an edit over [5,
            // 12) yields [5, 8) and [9, 12), removed in that order from the back.
            std::size_t stretchStart = edit.position;
            for (std::size_t i = SegmentAt(edit.position); i < m_segments.size() && m_segments[i].start < end; ++i) {
                const Segment& segment = m_segments[i];
                if (segment.kind != Kind::Fixed)
                    continue;
                if (!keepFixed)
                    throw word::Error("Internal: a replacement would remove a fixed character.");
                const std::size_t segmentEnd = std::min(end, segment.start + segment.length);
                if (stretchStart < segment.start)
                    stretches.emplace_back(stretchStart, segment.start);
                stretchStart = segmentEnd;
            }
            if (stretchStart < end)
                stretches.emplace_back(stretchStart, end);
            for (auto stretch = stretches.rbegin(); stretch != stretches.rend(); ++stretch) {
                // Only the stretch at the edit's own position takes the replacement in place; when
                // it does, replaced is set and no separate insertion follows.
                const bool first = stretch + 1 == stretches.rend() && stretch->first == edit.position;
                Remove(stretch->first, stretch->second, first && !edit.insert.empty() ? &edit.insert : nullptr,
                       replaced);
            }
        }
        if (!replaced && insertAt.is())
            InsertWordText(insertAt, edit.insert);
    }
    // Each changed comment is written back once, after all edits, with marks turned back into
    // newlines.
    for (Comment& comment : m_comments) {
        if (!comment.changed)
            continue;
        std::u16string content = comment.text;
        std::replace(content.begin(), content.end(), kMark, u'\n');
        comment.field->setPropertyValue("Content", css::uno::Any(ToOUString(content)));
        comment.changed = false;
    }
}

namespace {

struct Matcher {
    Matcher(const std::u16string& haystack, const FindRequest& request)
        : text(haystack), needle(word::ParseFindText(request.text))
    {
        // A needle of ASCII non-letters reads the same under any case, so folding is skipped.
        const bool caseless = std::all_of(needle.begin(), needle.end(), [](char16_t c) {
            return c < 0x80 && !((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'));
        });
        if (!request.matchCase && !caseless) {
            folded = true;
            foldedText = text;
            for (char16_t& c : foldedText)
                c = word::FoldCase(c);
            foldedNeedle = needle;
            for (char16_t& c : foldedNeedle)
                c = word::FoldCase(c);
        }
        // Whole-word bounds are checked only at ends that are word characters: "cat" in "concat"
        // is found at 3 but rejected, as 'n' precedes it.
        wordStart = request.matchWholeWord && !needle.empty() && word::IsWordCharacter(needle.front());
        wordEnd = request.matchWholeWord && !needle.empty() && word::IsWordCharacter(needle.back());
    }

    // The next match at or after from whose ends respect whole-word matching.
    std::size_t Next(std::size_t from) const
    {
        // Folding is one character for one character, so positions in the folded text index text
        // directly for the word-bound checks.
        const std::u16string& hay = folded ? foldedText : text;
        const std::u16string& pattern = folded ? foldedNeedle : needle;
        // Each retry starts one past the last hit, so overlapping candidates are still tried.
        for (std::size_t found = hay.find(pattern, from); found != std::u16string::npos;
             found = hay.find(pattern, found + 1)) {
            const std::size_t end = found + needle.size();
            const bool bounded = (!wordStart || found == 0 || !word::IsWordCharacter(text[found - 1]))
                && (!wordEnd || end == text.size() || !word::IsWordCharacter(text[end]));
            if (bounded)
                return found;
        }
        return std::u16string::npos;
    }

    // Held by reference: the Matcher must not outlive the text it searches.
    const std::u16string& text;
    std::u16string needle;
    bool folded = false;
    std::u16string foldedText;
    std::u16string foldedNeedle;
    bool wordStart = false;
    bool wordEnd = false;
};

} // namespace

bool StoryText::Contains(const FindRequest& request) const
{
    // An empty needle finds nothing; a match counts only when it holds no fixed character.
    const Matcher matcher(m_text, request);
    if (matcher.needle.empty())
        return false;
    for (std::size_t found = matcher.Next(0); found != std::u16string::npos; found = matcher.Next(found + 1))
        if (!HoldsFixed(found, found + matcher.needle.size()))
            return true;
    return false;
}

int StoryText::ReplaceAll(const FindRequest& request)
{
    const Matcher matcher(m_text, request);
    const auto pieces = word::ParseReplacementText(request.replacement);
    // A needle longer than the whole text cannot match, so nothing is edited.
    if (matcher.needle.empty() || matcher.needle.size() > m_text.size())
        return 0;
    std::vector<Edit> edits;
    std::size_t from = 0;
    for (std::size_t found = matcher.Next(from); found != std::u16string::npos; found = matcher.Next(from)) {
        const std::size_t end = found + matcher.needle.size();
        if (HoldsFixed(found, end)) {
            // A match over a fixed character is skipped, and the search goes on one character
            // later.
            from = found + 1;
            continue;
        }
        Edit edit{found, matcher.needle.size(), {}};
        for (const auto& piece : pieces)
            edit.insert += piece.foundText ? m_text.substr(found, matcher.needle.size()) : piece.text;
        edits.push_back(std::move(edit));
        // The search resumes after the match, so replacements never overlap and each position is
        // edited at most once.
        from = end;
    }
    const int count = static_cast<int>(edits.size());
    if (count > 0)
        Apply(std::move(edits), false);
    return count;
}

void StoryText::SetText(const std::u16string& newText)
{
    std::size_t oldEnd = m_text.size();
    std::size_t newEnd = newText.size();
    // A trailing mark of the new text is the story's (or paragraph's) own last mark.
    if (oldEnd > 0 && newEnd > 0 && newText[newEnd - 1] == kMark && m_segments.back().kind == Kind::Fixed
        && m_segments.back().length == 1) {
        --oldEnd;
        --newEnd;
    }
    const auto diff = word::DiffTexts(std::u16string_view(m_text).substr(0, oldEnd),
                                      std::u16string_view(newText).substr(0, newEnd));
    std::vector<Edit> edits;
    for (const auto& d : diff)
        edits.push_back({d.oldPosition, d.oldLength, newText.substr(d.newPosition, d.newLength)});
    if (!edits.empty())
        Apply(std::move(edits), true);
}

void StoryText::Insert(std::size_t position, const std::u16string& text)
{
    if (!text.empty())
        Apply({Edit{std::min(position, m_text.size()), 0, text}}, true);
}

} // namespace libreoffice
