#include "libreoffice/office/Story.h"

#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/container/XContentEnumerationAccess.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/style/BreakType.hpp>
#include <com/sun/star/text/ControlCharacter.hpp>
#include <com/sun/star/text/XParagraphCursor.hpp>
#include <com/sun/star/text/XTextTable.hpp>

#include <algorithm>
#include <string_view>

namespace libreoffice::office {

namespace {

constexpr char16_t kMark = 13;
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
    const Reference<css::text::XTextContent> field(GetOptional<Reference<css::uno::XInterface>>(portion, "TextField"),
                                                   UNO_QUERY);
    return !field.is() || field->getAnchor()->getString().isEmpty();
}

char16_t BreakCharacter(css::style::BreakType type)
{
    switch (type) {
    case css::style::BreakType_PAGE_BEFORE:
    case css::style::BreakType_PAGE_BOTH: return kPageBreak;
    case css::style::BreakType_COLUMN_BEFORE:
    case css::style::BreakType_COLUMN_BOTH: return kColumnBreak;
    default: return 0;
    }
}

bool IsPlain(const std::u16string& text)
{
    return std::none_of(text.begin(), text.end(), [](char16_t c) { return c < 32 && c != u'\t'; });
}

} // namespace

// What a text's element is, read with one call for its properties.
struct StoryText::Paragraph {
    Reference<css::text::XTextContent> content;
    bool table = false;
    char16_t breakBefore = 0;
    bool newPageStyle = false;
    Reference<css::uno::XInterface> section; // the text section it lies in
    bool index = false; // it is part of an index, which the office computes
};

namespace {

template <typename T>
T ValueAt(const css::uno::Sequence<css::uno::Any>& values, sal_Int32 i, T fallback = T())
{
    if (i < values.getLength())
        values[i] >>= fallback;
    return fallback;
}

} // namespace

StoryText::StoryText(std::vector<Container> containers) : m_containers(std::move(containers))
{
    for (const Container& container : m_containers)
        ReadContainer(container);
}

void StoryText::Add(Kind kind, const std::u16string& text, const Reference<css::text::XText>& owner, Place at)
{
    if (text.empty())
        return;
    Segment segment{kind, m_text.size(), text.size(), owner, at, -1, m_computed};
    m_segments.push_back(segment);
    m_text += text;
}

std::vector<std::pair<std::size_t, std::size_t>> StoryText::FixedStretches() const
{
    std::vector<std::pair<std::size_t, std::size_t>> stretches;
    for (const Segment& segment : m_segments) {
        if (segment.kind != Kind::Fixed)
            continue;
        if (!stretches.empty() && stretches.back().first + stretches.back().second == segment.start)
            stretches.back().second += segment.length;
        else
            stretches.emplace_back(segment.start, segment.length);
    }
    return stretches;
}

void StoryText::ReadContainer(const Container& container)
{
    if (container.comment.is()) {
        Comment comment{container.comment, 0, {}, false};
        for (const char16_t c : ToU16(Get<rtl::OUString>(container.comment, "Content")))
            comment.text += c == u'\n' ? kMark : c;
        const int index = static_cast<int>(m_comments.size());
        Add(Kind::Fixed, std::u16string(1, kCommentMark), {});
        m_segments.back().comment = index;
        comment.start = m_text.size();
        Add(container.commentFixed ? Kind::Fixed : Kind::Text, comment.text, {});
        if (!comment.text.empty())
            m_segments.back().comment = index;
        Add(Kind::Fixed, std::u16string(1, kMark), {});
        m_segments.back().comment = index;
        m_comments.push_back(std::move(comment));
        return;
    }
    if (container.paragraph.is()) {
        // One paragraph as a range: its own mark closes it and stays, also in a
        // table's cell (so an empty cell reads as an empty paragraph).
        const Reference<css::beans::XPropertySet> properties(container.paragraph, UNO_QUERY);
        Paragraph paragraph;
        paragraph.content = container.paragraph;
        paragraph.breakBefore
            = BreakCharacter(GetOptional<css::style::BreakType>(properties, "BreakType", css::style::BreakType_NONE));
        paragraph.index = GetOptional<Reference<css::uno::XInterface>>(properties, "DocumentIndex").is();
        ReadParagraph(container.paragraph->getAnchor()->getText(), paragraph, kMark, false, false, paragraph.index);
        return;
    }
    if (container.lead)
        Add(Kind::Fixed, std::u16string(1, container.lead), container.text);
    ReadText(container.text, container.body, false, false);
}

void StoryText::ReadText(const Reference<css::text::XText>& text, bool body, bool cell, bool fixed)
{
    // Each element's properties are read with one call: a long text has thousands.
    std::vector<Paragraph> elements;
    for (auto& element : Enumerated(text)) {
        Paragraph info;
        info.content.set(element, UNO_QUERY);
        info.table = Reference<css::text::XTextTable>(element, UNO_QUERY).is();
        if (!info.table) {
            const Reference<css::beans::XMultiPropertySet> properties(element, UNO_QUERY);
            if (properties.is()) {
                // Drawing shapes' texts have none of these; each is read on its own there.
                try {
                    const rtl::OUString all[] = {"BreakType", "TextSection", "DocumentIndex", "PageDescName"};
                    const css::uno::Sequence<rtl::OUString> names(all, body ? 4 : 3);
                    const auto values = properties->getPropertyValues(names);
                    info.breakBefore = BreakCharacter(ValueAt(values, 0, css::style::BreakType_NONE));
                    info.section = ValueAt<Reference<css::uno::XInterface>>(values, 1);
                    info.index = ValueAt<Reference<css::uno::XInterface>>(values, 2).is();
                    info.newPageStyle = body && !ValueAt<rtl::OUString>(values, 3).isEmpty();
                } catch (const css::uno::Exception&) {
                    const Reference<css::beans::XPropertySet> single(element, UNO_QUERY);
                    info.breakBefore = BreakCharacter(
                        GetOptional<css::style::BreakType>(single, "BreakType", css::style::BreakType_NONE));
                }
            }
        }
        elements.push_back(std::move(info));
    }
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Paragraph& element = elements[i];
        if (element.table) {
            m_openMark = static_cast<std::size_t>(-1);
            ReadTable(element.content, fixed);
            continue;
        }
        const bool last = i + 1 == elements.size();
        const Paragraph* next = last ? nullptr : &elements[i + 1];
        // A mark may go only between two paragraphs of the same section (a section's
        // first or last mark holds the section together), outside an index (which the
        // office computes), and not before one that starts on a new page (Writer
        // cannot hold the break inside a paragraph).
        bool removable = next && !next->table && !next->breakBefore && element.section == next->section
                         && !element.index && !next->index;
        char16_t markChar = kMark;
        // A new page style from the next paragraph on is a section break: Word reads 12.
        if (body && next && next->newPageStyle) {
            markChar = kPageBreak;
            removable = false;
        }
        ReadParagraph(text, element, markChar, removable, cell && last, fixed || element.index);
    }
    m_openMark = static_cast<std::size_t>(-1);
}

void StoryText::ReadTable(const Reference<css::text::XTextContent>& table, bool fixed)
{
    const Reference<css::text::XTextTable> cells(table, UNO_QUERY);
    if (!cells.is())
        return;
    const auto names = cells->getCellNames();
    for (sal_Int32 i = 0; i < names.getLength(); ++i) {
        const Reference<css::text::XText> cell(cells->getCellByName(names[i]), UNO_QUERY);
        if (!cell.is())
            continue;
        const std::size_t before = m_text.size();
        ReadText(cell, false, true, fixed);
        if (m_text.size() == before)
            Add(Kind::Fixed, u"\r\a", cell, {-1, -1, true});
        const bool rowEnds = i + 1 == names.getLength() || CellRow(names[i + 1]) != CellRow(names[i]);
        if (rowEnds)
            Add(Kind::Fixed, u"\r\a", cell, {-1, -1, true});
    }
}

void StoryText::ReadParagraph(const Reference<css::text::XText>& owner, const Paragraph& paragraph, char16_t markChar,
                              bool markRemovable, bool lastInCell, bool fixed)
{
    // Places are the paragraph's portions, found again when an edit needs them: a
    // portion moves with its text when the paragraph is split.
    const auto portions = Enumerated<css::text::XTextRange>(paragraph.content);
    const int index = static_cast<int>(m_paragraphs.size());
    m_paragraphs.push_back(paragraph.content);
    const int count = static_cast<int>(portions.size());
    const Place first{index, count > 0 ? 0 : -1, false};
    const Place last{index, count - 1, true};
    const std::size_t previousMark = m_openMark;
    m_openMark = static_cast<std::size_t>(-1);
    const Kind text = fixed ? Kind::Fixed : Kind::Text;
    m_computed = fixed;
    if (paragraph.breakBefore)
        Add(fixed ? Kind::Fixed : Kind::BreakBefore, std::u16string(1, paragraph.breakBefore), owner, first);

    const std::size_t textStart = m_text.size();
    bool holdsObject = false;
    bool inDeletion = false;
    bool inFieldCode = false;
    std::size_t pointMarkEnd = std::u16string::npos;
    for (int j = 0; j < count; ++j) {
        const Reference<css::text::XTextRange>& portionRange = portions[static_cast<std::size_t>(j)];
        const Place here{index, j, false};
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
        if (type == "Frame")
            holdsObject = true;
        if (inDeletion || inFieldCode)
            continue; // deleted revisions and field codes are not text
        if (type == "Text") {
            Add(text, WordCharacters(portionRange->getString()), owner, here);
        } else if (type == "Footnote") {
            Add(Kind::Fixed, std::u16string(1, kNoteReference), owner, here);
        } else if (type == "Annotation" || type == "AnnotationEnd") {
            // Word's comment mark follows the commented text: a comment over a range
            // is marked where the range ends, one on a point where it stands.
            if (type == "Annotation" && PointComment(portion)) {
                Add(Kind::Fixed, std::u16string(1, kCommentMark), owner, here);
                pointMarkEnd = m_text.size();
            } else if (type == "AnnotationEnd" && pointMarkEnd != m_text.size()) {
                // (An end right after a point comment's mark closes that comment's empty range.)
                Add(Kind::Fixed, std::u16string(1, kCommentMark), owner, here);
            }
        } else if (type == "TextField" || type == "InContentMetadata" || type == "ContentControl" || type == "Ruby") {
            // A field's result is shown but not changed: Writer computes it.
            Add(Kind::Fixed, WordCharacters(portionRange->getString()), owner, here);
        }
        // Bookmarks, frame anchors, index marks and soft page breaks hold no text.
    }
    // Joining two paragraphs without text selects all there is between their
    // objects, and the office deletes objects so selected when the two are all
    // of their story: such a mark stays.
    const bool empty = m_text.size() == textStart;
    if (empty && !holdsObject) {
        const Reference<css::container::XContentEnumerationAccess> anchored(paragraph.content, UNO_QUERY);
        holdsObject
            = anchored.is() && anchored->createContentEnumeration("com.sun.star.text.TextContent")->hasMoreElements();
    }
    if (previousMark < m_segments.size() && empty && m_openMarkEmpty && (holdsObject || m_openMarkObjects))
        m_segments[previousMark].kind = Kind::Fixed;
    if (lastInCell) {
        Add(Kind::Fixed, u"\r\a", owner, last);
    } else {
        Add(markRemovable ? Kind::Mark : Kind::Fixed, std::u16string(1, markChar), owner, last);
        if (markRemovable) {
            m_openMark = m_segments.size() - 1;
            m_openMarkEmpty = empty;
            m_openMarkObjects = holdsObject;
        }
    }
    m_computed = false;
}

std::size_t StoryText::SegmentAt(std::size_t position) const
{
    const auto found = std::upper_bound(m_segments.begin(), m_segments.end(), position,
                                        [](std::size_t p, const Segment& s) { return p < s.start; });
    return static_cast<std::size_t>(found - m_segments.begin()) - 1;
}

namespace {

bool IsHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Whether a position of text falls between the two halves of a surrogate pair.
bool SplitsPair(const std::u16string& text, std::size_t position)
{
    return position > 0 && position < text.size() && IsHighSurrogate(text[position - 1])
           && IsLowSurrogate(text[position]);
}

// Writer's text cursors move by code points, where our positions count UTF-16
// units: a character outside the Basic Multilingual Plane is one step, two units.
std::size_t CodePoints(std::u16string_view units)
{
    std::size_t count = units.size();
    for (std::size_t i = 1; i < units.size(); ++i)
        if (IsLowSurrogate(units[i]) && IsHighSurrogate(units[i - 1]))
            --count;
    return count;
}

// goRight counts in 16 bits.
void GoRight(const Reference<css::text::XTextCursor>& cursor, std::size_t count, bool expand)
{
    while (count > 0) {
        const std::size_t step = std::min<std::size_t>(count, 0x7FFF);
        cursor->goRight(static_cast<sal_Int16>(step), expand);
        count -= step;
    }
}

} // namespace

Reference<css::text::XTextRange> StoryText::Resolve(const Segment& segment)
{
    const Place& at = segment.at;
    Reference<css::text::XTextRange> range;
    if (at.paragraph < 0) {
        range.set(segment.owner, UNO_QUERY_THROW);
    } else if (at.portion < 0) {
        range.set(m_paragraphs[static_cast<std::size_t>(at.paragraph)], UNO_QUERY_THROW);
    } else {
        if (m_portionsOf != at.paragraph) {
            m_portions = Enumerated<css::text::XTextRange>(m_paragraphs[static_cast<std::size_t>(at.paragraph)]);
            m_portionsOf = at.paragraph;
        }
        if (static_cast<std::size_t>(at.portion) >= m_portions.size())
            throw css::uno::RuntimeException("A paragraph changed while it was being edited.");
        range = m_portions[static_cast<std::size_t>(at.portion)];
    }
    return at.atEnd ? range->getEnd() : range->getStart();
}

Reference<css::text::XTextCursor> StoryText::CursorAt(std::size_t position)
{
    if (m_segments.empty())
        throw css::uno::RuntimeException("The story holds no paragraph to change.");
    if (position >= m_text.size()) {
        const Segment& last = m_segments.back();
        return last.owner->createTextCursorByRange(Resolve(last));
    }
    const Segment& segment = m_segments[SegmentAt(position)];
    const auto cursor = segment.owner->createTextCursorByRange(Resolve(segment));
    if (segment.kind == Kind::Text)
        GoRight(cursor, CodePoints(std::u16string_view(m_text).substr(segment.start, position - segment.start)), false);
    return cursor;
}

void InsertWordText(const Reference<css::text::XTextCursor>& cursor, const std::u16string& text)
{
    const auto owner = cursor->getText();
    std::u16string plain;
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
            owner->insertControlCharacter(AsRange(cursor), css::text::ControlCharacter::PARAGRAPH_BREAK, false);
            const Reference<css::beans::XPropertySet> paragraph(cursor, UNO_QUERY);
            paragraph->setPropertyValue("BreakType",
                                        css::uno::Any(c == kPageBreak ? css::style::BreakType_PAGE_BEFORE
                                                                      : css::style::BreakType_COLUMN_BEFORE));
            break;
        }
        case u'\t': plain += c; break;
        case kNonBreakingHyphen: plain += char16_t(0x2011); break;
        case kOptionalHyphen: plain += char16_t(0x00AD); break;
        default:
            if (c >= 32 && c != 0xFFFE && c != 0xFFFF)
                plain += c;
            break;
        }
    }
    flush();
}

// Removes [from, to) of one segment. Characters are taken within their own
// portion, so nothing between two portions (a form field, an anchor) is ever
// inside the removed range. Marks are left to Join.
void StoryText::RemoveSegmentPart(const Segment& segment, std::size_t from, std::size_t to,
                                  const std::u16string* replacement)
{
    switch (segment.kind) {
    case Kind::Text: {
        const auto cursor = segment.owner->createTextCursorByRange(Resolve(segment));
        const std::u16string_view text(m_text);
        GoRight(cursor, CodePoints(text.substr(segment.start, from - segment.start)), false);
        GoRight(cursor, CodePoints(text.substr(from, to - from)), true);
        cursor->setString(replacement ? ToOUString(*replacement) : rtl::OUString());
        break;
    }
    case Kind::BreakBefore:
        Reference<css::beans::XPropertySet>(segment.owner->createTextCursorByRange(Resolve(segment)), UNO_QUERY_THROW)
            ->setPropertyValue("BreakType", css::uno::Any(css::style::BreakType_NONE));
        break;
    case Kind::Mark:
    case Kind::Fixed: break;
    }
}

// Removes marks by joining each paragraph with the next, first first: a join
// moves the second paragraph's text into the first, and last first would move an
// ever longer tail (a thousand marks removed took half a minute). Each join runs
// from the end of the one paragraph to the start of the next, so nothing either
// holds is inside what is removed.
void StoryText::Join(const std::vector<std::size_t>& marks)
{
    Reference<css::text::XTextCursor> cursor;
    int joined = -1; // the paragraph the last join ended, whose text now ends where the cursor's paragraph does
    for (const std::size_t i : marks) {
        const Segment& mark = m_segments[i];
        const int paragraph = mark.at.paragraph;
        if (paragraph < 0)
            continue;
        const Reference<css::text::XParagraphCursor> paragraphs(cursor, UNO_QUERY);
        if (paragraph == joined + 1 && joined >= 0 && paragraphs.is()
            && !m_split[static_cast<std::size_t>(paragraph)]) {
            // The paragraph went into the one before it (or took it in): its end is the merged one's.
            paragraphs->gotoEndOfParagraph(false);
        } else {
            const Reference<css::text::XTextRange> whole(m_paragraphs[static_cast<std::size_t>(paragraph)],
                                                         UNO_QUERY_THROW);
            cursor = mark.owner->createTextCursorByRange(whole->getEnd());
        }
        const Reference<css::text::XParagraphCursor> next(cursor, UNO_QUERY);
        if (next.is()) {
            if (!next->gotoNextParagraph(true))
                continue;
        } else {
            // A drawing shape's text: the next paragraph is found as read.
            const Reference<css::text::XTextRange> following(m_paragraphs.at(static_cast<std::size_t>(paragraph) + 1),
                                                             UNO_QUERY_THROW);
            cursor->gotoRange(following->getStart(), true);
        }
        cursor->setString(rtl::OUString());
        joined = paragraph;
    }
}

void StoryText::Apply(std::vector<TextEdit> edits)
{
    // Text is changed last first, so that what lies before an edit stays where it was
    // read; marks are removed afterwards.
    std::vector<std::size_t> joins;
    m_split.assign(m_paragraphs.size(), false);
    std::sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) { return a.position > b.position; });
    for (TextEdit& edit : edits) {
        edit.position = std::min(edit.position, m_text.size());
        edit.length = std::min(edit.length, m_text.size() - edit.position);
        // The office cannot place a cursor between the halves of a pair: an edit that
        // would takes the whole character and puts back the half it keeps.
        if (SplitsPair(m_text, edit.position)) {
            --edit.position;
            ++edit.length;
            edit.insert.insert(edit.insert.begin(), m_text[edit.position]);
        }
        if (edit.length > 0 && SplitsPair(m_text, edit.position + edit.length)) {
            edit.insert += m_text[edit.position + edit.length];
            ++edit.length;
        }
        const std::size_t end = edit.position + edit.length;
        if (m_text.empty())
            continue;
        if (const int index = m_segments[SegmentAt(std::min(edit.position, m_text.size() - 1))].comment; index >= 0) {
            // Within a comment's text; its lead and last mark stay.
            Comment& comment = m_comments[static_cast<std::size_t>(index)];
            const std::size_t from = std::clamp(edit.position, comment.start, comment.start + comment.text.size());
            const std::size_t to = std::clamp(end, from, comment.start + comment.text.size());
            std::u16string insert;
            for (const char16_t c : edit.insert)
                if (c >= 32 || c == u'\t' || c == kMark)
                    insert += c;
            comment.text.replace(from - comment.start, to - from, insert);
            comment.changed = true;
            continue;
        }
        // The insertion point is taken before anything is removed behind it. Nothing is
        // added to an index: the office would drop it when it makes the index again.
        const bool intoIndex = edit.position < m_text.size() && m_segments[SegmentAt(edit.position)].computed;
        const auto insertAt
            = edit.insert.empty() || intoIndex ? Reference<css::text::XTextCursor>() : CursorAt(edit.position);
        if (insertAt.is() && edit.insert.find_first_of(u"\r\f\x0e") != std::u16string::npos) {
            // The paragraph is split: its start moves into a new paragraph before it.
            const int paragraph = m_segments[SegmentAt(std::min(edit.position, m_text.size() - 1))].at.paragraph;
            if (paragraph >= 0)
                m_split[static_cast<std::size_t>(paragraph)] = true;
        }
        bool replaced = false;
        if (end > edit.position) {
            const std::size_t firstSegment = SegmentAt(edit.position);
            std::size_t lastSegment = SegmentAt(end - 1);
            // Last first: what lies before a removal stays where it was read.
            for (std::size_t i = lastSegment + 1; i-- > firstSegment;) {
                const Segment& segment = m_segments[i];
                const std::size_t from = std::max(edit.position, segment.start);
                const std::size_t to = std::min(end, segment.start + segment.length);
                // The replacement takes the place, and so the formatting, of the first
                // character it replaces, where that is ordinary text.
                const bool inPlace = i == firstSegment && segment.kind == Kind::Text && from == edit.position
                                     && !edit.insert.empty() && IsPlain(edit.insert);
                if (segment.kind == Kind::Mark)
                    joins.push_back(i);
                else
                    RemoveSegmentPart(segment, from, to, inPlace ? &edit.insert : nullptr);
                replaced = replaced || inPlace;
            }
        }
        if (!replaced && insertAt.is())
            InsertWordText(insertAt, edit.insert);
    }
    m_portionsOf = -1;
    m_portions.clear();
    std::sort(joins.begin(), joins.end());
    joins.erase(std::unique(joins.begin(), joins.end()), joins.end());
    Join(joins);
    for (Comment& comment : m_comments) {
        if (!comment.changed)
            continue;
        std::u16string content = comment.text;
        std::replace(content.begin(), content.end(), kMark, u'\n');
        comment.field->setPropertyValue("Content", css::uno::Any(ToOUString(content)));
        comment.changed = false;
    }
}

} // namespace libreoffice::office
