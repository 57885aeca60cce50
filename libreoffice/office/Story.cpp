#include "libreoffice/office/Story.h"

#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/container/XContentEnumerationAccess.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/style/BreakType.hpp>
#include <com/sun/star/text/ControlCharacter.hpp>
#include <com/sun/star/text/TextContentAnchorType.hpp>
#include <com/sun/star/text/XTextSection.hpp>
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

StoryText::StoryText(std::vector<Container> containers, Recorded recorded)
    : m_containers(std::move(containers))
    , m_recordedForWord(recorded != Recorded::No)
    , m_breaksAsCharacters(recorded == Recorded::ForWord97)
{
    for (const Container& container : m_containers)
        ReadContainer(container);
}

void StoryText::Add(Kind kind, const std::u16string& text, const Reference<css::text::XText>& owner, Place at)
{
    if (text.empty())
        return;
    Segment segment{kind, m_text.size(), text.size(), owner, at, -1, m_computed, false};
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

std::vector<std::pair<std::size_t, std::size_t>> StoryText::SealedStretches() const
{
    std::vector<std::pair<std::size_t, std::size_t>> stretches;
    for (const Segment& segment : m_segments) {
        std::size_t from = segment.start;
        if (!segment.computed) {
            if (!segment.sealed || segment.length < 2)
                continue;
            ++from;
        }
        const std::size_t to = segment.start + segment.length;
        if (!stretches.empty() && stretches.back().second == from)
            stretches.back().second = to;
        else
            stretches.emplace_back(from, to);
    }
    return stretches;
}

bool StoryText::IsSealed(std::size_t position) const
{
    if (position >= m_text.size())
        return false;
    const Segment& segment = m_segments[SegmentAt(position)];
    return segment.computed || (segment.sealed && position > segment.start);
}

void StoryText::ReadContainer(const Container& container)
{
    if (container.comment.is()) {
        Comment comment{container.comment, 0, {}, false};
        for (const char16_t c : ToU16(Get<rtl::OUString>(container.comment, "Content")))
            comment.text += c == u'\n' ? kMark : c;
        const int index = static_cast<int>(m_comments.size());
        // A comment the format keeps as it was takes nothing in either.
        m_computed = container.commentFixed;
        Add(Kind::Fixed, std::u16string(1, kCommentMark), {});
        m_segments.back().comment = index;
        comment.start = m_text.size();
        Add(container.commentFixed ? Kind::Fixed : Kind::Text, comment.text, {});
        if (!comment.text.empty())
            m_segments.back().comment = index;
        Add(Kind::Fixed, std::u16string(1, kMark), {});
        m_segments.back().comment = index;
        m_comments.push_back(std::move(comment));
        m_computed = false;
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
    // Whether element b stands outside the section of a (a paragraph of another
    // section that is not one inside a's), so that a is the first or last of its own.
    auto outside = [](const Paragraph& a, const Paragraph& b) {
        if (b.table)
            return false;
        if (b.section == a.section)
            return false;
        for (Reference<css::text::XTextSection> up(b.section, UNO_QUERY); up.is(); up = up->getParentSection())
            if (Reference<css::uno::XInterface>(up, UNO_QUERY) == a.section)
                return false;
        return true;
    };
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Paragraph& element = elements[i];
        if (element.table) {
            m_openMark = static_cast<std::size_t>(-1);
            ReadTable(element.content, fixed);
            continue;
        }
        const bool last = i + 1 == elements.size();
        const Paragraph* next = last ? nullptr : &elements[i + 1];
        const bool starts = i == 0 || outside(element, elements[i - 1]);
        const bool ends = last || outside(element, *next);
        // A mark may go only between two paragraphs of the same section (a section's
        // first or last mark holds the section together), outside an index (which the
        // office computes), and not before one that starts on a new page (Writer
        // cannot hold the break inside a paragraph).
        // Recorded in a Word 97-2003 document, the break is written as Word's page break
        // character, which a reviewer's acceptance keeps inside the joined paragraph.
        bool removable = next && !next->table && (!next->breakBefore || m_breaksAsCharacters)
                         && element.section == next->section && !element.index && !next->index;
        char16_t markChar = kMark;
        // A new page style from the next paragraph on is a section break: Word reads 12.
        if (body && next && next->newPageStyle) {
            markChar = kPageBreak;
            removable = false;
        }
        ReadParagraph(text, element, markChar, removable, cell && last, fixed || element.index, starts, ends);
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

namespace {

// What is anchored to a place: whether anything stands there as a character, and
// whether anything is anchored at the paragraph or at a character (which a join of
// two empty paragraphs that are a whole text deletes).
void Anchored(const Reference<css::uno::XInterface>& place, bool& character, bool& anchors)
{
    const Reference<css::container::XContentEnumerationAccess> access(place, UNO_QUERY);
    if (!access.is())
        return;
    const auto objects = access->createContentEnumeration("com.sun.star.text.TextContent");
    while (objects.is() && objects->hasMoreElements()) {
        const Reference<css::beans::XPropertySet> object(objects->nextElement(), UNO_QUERY);
        const auto anchor = GetOptional<css::text::TextContentAnchorType>(
            object, "AnchorType", css::text::TextContentAnchorType_AT_PARAGRAPH);
        if (anchor == css::text::TextContentAnchorType_AS_CHARACTER)
            character = true;
        else if (anchor == css::text::TextContentAnchorType_AT_PARAGRAPH
                 || anchor == css::text::TextContentAnchorType_AT_CHARACTER)
            anchors = true;
    }
}

} // namespace

void StoryText::ReadParagraph(const Reference<css::text::XText>& owner, const Paragraph& paragraph, char16_t markChar,
                              bool markRemovable, bool lastInCell, bool fixed, bool starts, bool ends)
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
    Reference<css::beans::XPropertySet> lastText; // the portion of the paragraph's last characters, when text
    bool character = false; // something stands in the paragraph as a character without text of ours
    std::vector<Reference<css::text::XTextRange>> framePortions;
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
        // A field mark (a form field, a field the office does not know) is an object
        // at both ends of what it shows; its code is no text.
        if (type == "TextFieldStart" || type == "TextFieldSeparator" || type == "TextFieldEnd"
            || type == "TextFieldStartEnd") {
            character = true;
            if (!inDeletion)
                Object();
            inFieldCode = type == "TextFieldStart";
            continue;
        }
        if (type == "Frame") {
            framePortions.push_back(portionRange);
            if (!inDeletion && !inFieldCode)
                Object();
        }
        if (inDeletion || inFieldCode)
            continue; // deleted revisions and field codes are not text
        const std::size_t before = m_text.size();
        if (type == "Text") {
            Add(text, WordCharacters(portionRange->getString()), owner, here);
            if (m_text.size() > before)
                lastText = portion;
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
            // A field's result is shown but not changed: Writer computes it. Nothing goes inside it.
            Object();
            const std::size_t segments = m_segments.size();
            Add(Kind::Fixed, WordCharacters(portionRange->getString()), owner, here);
            if (m_segments.size() > segments)
                m_segments.back().sealed = true;
            Object();
            character = true;
        }
        // Bookmarks, index marks and soft page breaks hold no text.
        if (m_text.size() > before && type != "Text")
            lastText.clear();
    }
    // Joining two paragraphs without characters selects all there is between their
    // objects, and the office deletes objects so selected when the two are all of
    // their text or text section: such a mark stays.
    Emptiness emptiness{m_text.size() == textStart && !character, starts, ends, false};
    if (emptiness.empty) {
        Anchored(paragraph.content, character, emptiness.anchors);
        for (const auto& frame : framePortions)
            Anchored(frame, character, emptiness.anchors);
        emptiness.empty = !character;
    }
    m_emptiness.resize(m_paragraphs.size());
    m_emptiness[static_cast<std::size_t>(index)] = emptiness;
    m_endsInLink.resize(m_paragraphs.size());
    m_endsInLink[static_cast<std::size_t>(index)]
        = lastText.is() && m_text.size() > textStart && !GetOptional<rtl::OUString>(lastText, "HyperLinkURL").isEmpty();
    if (previousMark < m_segments.size() && index > 0
        && JoinLoses(m_emptiness[static_cast<std::size_t>(index) - 1], emptiness))
        m_segments[previousMark].kind = Kind::Fixed;
    if (lastInCell) {
        Add(Kind::Fixed, u"\r\a", owner, last);
    } else {
        if (markChar == kPageBreak)
            m_breaks.push_back(m_text.size());
        Add(markRemovable ? Kind::Mark : Kind::Fixed, std::u16string(1, markChar), owner, last);
        if (markRemovable)
            m_openMark = m_segments.size() - 1;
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
// holds is inside what is removed. A join that would delete an object (the two,
// merged ones counted as one, have no character and are a whole text or text
// section) is not made: those marks are answered.
std::vector<std::size_t> StoryText::Join(const std::vector<std::size_t>& marks)
{
    std::vector<std::size_t> kept;
    Reference<css::text::XTextCursor> cursor;
    int joined = -1; // the paragraph the last join ended, whose text now ends where the cursor's paragraph does
    Emptiness merged; // the paragraph the cursor is in, as the joins so far made it
    auto now = [&](std::size_t paragraph) {
        Emptiness emptiness = paragraph < m_emptiness.size() ? m_emptiness[paragraph] : Emptiness{};
        emptiness.empty = emptiness.empty && !m_typedInto[paragraph];
        return emptiness;
    };
    for (std::size_t k = 0; k < marks.size(); ++k) {
        const std::size_t i = marks[k];
        const Segment& mark = m_segments[i];
        const int paragraph = mark.at.paragraph;
        if (paragraph < 0)
            continue;
        const auto at = static_cast<std::size_t>(paragraph);
        const Reference<css::text::XParagraphCursor> paragraphs(cursor, UNO_QUERY);
        const bool continues = paragraph == joined + 1 && joined >= 0 && paragraphs.is() && !m_split[at];
        if (!continues)
            merged = now(at);
        const Emptiness second = at + 1 < m_paragraphs.size() ? now(at + 1) : Emptiness{};
        // Whether the next mark goes in the same range (recorded, over a paragraph without characters).
        auto extends = [&](std::size_t through, const Emptiness& sofar) {
            if (!m_recording || k + 1 >= marks.size()
                || m_segments[marks[k + 1]].at.paragraph != static_cast<int>(through) + 1)
                return false;
            const std::size_t after = through + 1;
            if (after + 1 >= m_paragraphs.size() || m_split[after])
                return false;
            const Emptiness middle = now(after);
            const Emptiness beyond = now(after + 1);
            const Emptiness joint{sofar.empty && middle.empty, sofar.starts, middle.ends,
                                  sofar.anchors || middle.anchors};
            return middle.empty && !middle.anchors && !JoinLoses(joint, beyond);
        };
        const bool lostOnExport = m_recording && m_recordedForWord && at < m_endsInLink.size() && m_endsInLink[at]
                                  && !extends(at, {merged.empty && second.empty, merged.starts, second.ends,
                                                   merged.anchors || second.anchors});
        if (JoinLoses(merged, second) || lostOnExport) {
            kept.push_back(i);
            joined = -1;
            continue;
        }
        if (continues) {
            // The paragraph went into the one before it (or took it in): its end is the merged one's.
            paragraphs->gotoEndOfParagraph(false);
        } else {
            const Reference<css::text::XTextRange> whole(m_paragraphs[at], UNO_QUERY_THROW);
            cursor = mark.owner->createTextCursorByRange(whole->getEnd());
        }
        const Reference<css::text::XParagraphCursor> next(cursor, UNO_QUERY);
        if (next.is()) {
            if (!next->gotoNextParagraph(true)) {
                kept.push_back(i);
                joined = -1;
                continue;
            }
        } else {
            // A drawing shape's text: the next paragraph is found as read.
            const Reference<css::text::XTextRange> following(m_paragraphs.at(at + 1), UNO_QUERY_THROW);
            cursor->gotoRange(following->getStart(), true);
        }
        merged = {merged.empty && second.empty, merged.starts, second.ends, merged.anchors || second.anchors};
        joined = paragraph;
        // Recorded, the marks of a run over paragraphs without characters go as one range,
        // one removal that a reviewer sees and the export keeps whole.
        while (next.is() && extends(static_cast<std::size_t>(joined), merged) && next->gotoNextParagraph(true)) {
            const Emptiness beyond = now(static_cast<std::size_t>(joined) + 2);
            merged = {merged.empty && beyond.empty, merged.starts, beyond.ends, merged.anchors || beyond.anchors};
            ++joined;
            ++k;
        }
        cursor->setString(rtl::OUString());
    }
    return kept;
}

std::size_t StoryText::Apply(std::vector<TextEdit> edits)
{
    // Text is changed last first, so that what lies before an edit stays where it was
    // read; marks are removed afterwards.
    std::vector<std::pair<std::size_t, std::size_t>> joins; // (mark segment, edit)
    std::vector<bool> made(edits.size(), false); // whether an edit changed anything
    m_split.assign(m_paragraphs.size(), false);
    m_typedInto.assign(m_paragraphs.size(), false);
    std::sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) { return a.position > b.position; });
    for (std::size_t k = 0; k < edits.size(); ++k) {
        TextEdit& edit = edits[k];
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
        // Nothing goes inside a field's result or into an index: the office would drop it
        // when it makes them again.
        if (IsSealed(edit.position))
            edit.insert.clear();
        if (const int index = m_segments[SegmentAt(std::min(edit.position, m_text.size() - 1))].comment; index >= 0) {
            // Within a comment's text; its lead and last mark stay.
            Comment& comment = m_comments[static_cast<std::size_t>(index)];
            if (m_segments[SegmentAt(std::min(edit.position, m_text.size() - 1))].computed)
                continue; // one the format keeps as it was
            const std::size_t from = std::clamp(edit.position, comment.start, comment.start + comment.text.size());
            const std::size_t to = std::clamp(end, from, comment.start + comment.text.size());
            std::u16string insert;
            for (const char16_t c : edit.insert)
                if (c >= 32 || c == u'\t' || c == kMark)
                    insert += c;
            comment.text.replace(from - comment.start, to - from, insert);
            comment.changed = true;
            made[k] = from < to || !insert.empty();
            continue;
        }
        // The insertion point is taken before anything is removed behind it.
        const auto insertAt = edit.insert.empty() ? Reference<css::text::XTextCursor>() : CursorAt(edit.position);
        const int paragraph = m_segments[SegmentAt(std::min(edit.position, m_text.size() - 1))].at.paragraph;
        if (insertAt.is() && paragraph >= 0) {
            m_typedInto[static_cast<std::size_t>(paragraph)] = true;
            // The paragraph is split: its start moves into a new paragraph before it.
            if (edit.insert.find_first_of(u"\r\f\x0e") != std::u16string::npos)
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
                    joins.emplace_back(i, k);
                else
                    RemoveSegmentPart(segment, from, to, inPlace ? &edit.insert : nullptr);
                made[k] = made[k] || segment.kind == Kind::Text || segment.kind == Kind::BreakBefore;
                replaced = replaced || inPlace;
            }
        }
        if (!replaced && insertAt.is())
            InsertWordText(insertAt, edit.insert);
        made[k] = made[k] || insertAt.is();
    }
    m_portionsOf = -1;
    m_portions.clear();
    std::sort(joins.begin(), joins.end());
    std::vector<std::size_t> marks;
    for (const auto& [mark, edit] : joins)
        if (marks.empty() || marks.back() != mark)
            marks.push_back(mark);
    const std::vector<std::size_t> kept = Join(marks);
    for (const auto& [mark, edit] : joins)
        if (std::find(kept.begin(), kept.end(), mark) == kept.end())
            made[edit] = true;
    for (Comment& comment : m_comments) {
        if (!comment.changed)
            continue;
        std::u16string content = comment.text;
        std::replace(content.begin(), content.end(), kMark, u'\n');
        comment.field->setPropertyValue("Content", css::uno::Any(ToOUString(content)));
        comment.changed = false;
    }
    return static_cast<std::size_t>(std::count(made.begin(), made.end(), false));
}

} // namespace libreoffice::office
