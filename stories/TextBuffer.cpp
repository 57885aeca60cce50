/*
 * Holds one text element's text while an edit rewrites it, as an untouched prefix of head (up to
 * cut) followed by a tail kept reversed in a UnitStack. Edits must come from right to left: each
 * one eats head back from cut, so offsets past cut are clamped to it. Text and Utf8 read head[0,
 * cut) and then the tail backwards, and SplitOff hands over everything from an offset while
 * emptying the tail. The tail grows only by what each edit keeps and inserts, never by the whole
 * element.
 */
#include "stories/TextBuffer.h"

#include "automation/Utf.h"

#include <algorithm>
#include <iterator>

namespace stories {

// Only ever grows; the first m_size units are copied into the new block and the rest stays
// unwritten until Grow hands it out.
void UnitStack::reserve(std::size_t capacity)
{
    if (capacity <= m_capacity)
        return;
    auto units = std::make_unique_for_overwrite<char16_t[]>(capacity);
    std::copy(m_units.get(), m_units.get() + m_size, units.get());
    m_units = std::move(units);
    m_capacity = capacity;
}

char16_t* UnitStack::Grow(std::size_t n)
{
    // Grows to at least double, so n appends cost amortised constant time: capacity 10, size 8, n
    // 5 gives reserve(max(13, 20)) = 20.
    if (m_size + n > m_capacity)
        reserve(std::max(m_size + n, 2 * m_capacity));
    char16_t* room = m_units.get() + m_size;
    m_size += n;
    return room;
}

// With head "abcdef" and cut 6, Edit(2, 1, "XY") keeps "def" (kept 3), pushes "fed" then "YX", so
// the tail is "fedYX" and cut is 2; the text then reads "ab" + "XYdef".
void TextBuffer::Edit(std::size_t offset, std::size_t remove, std::u16string_view insert)
{
    offset = std::min(offset, cut);
    remove = std::min(remove, cut - offset);
    // Copied straight into the tail's new room: no temporary string an edit.
    const std::size_t kept = cut - (offset + remove);
    if (reversedTail.empty())
        reversedTail.reserve(cut + insert.size() + 8); // mostly all it will take
    char16_t* out = reversedTail.Grow(kept + insert.size());
    const char16_t* from = head.data() + offset + remove;
    std::reverse_copy(from, from + kept, out);
    std::reverse_copy(insert.begin(), insert.end(), out + kept);
    cut = offset;
}

std::u16string TextBuffer::SplitOff(std::size_t offset)
{
    offset = std::min(offset, cut);
    std::u16string tail(head.substr(offset, cut - offset));
    const std::u16string_view reversed = reversedTail.View();
    tail.append(reversed.rbegin(), reversed.rend());
    cut = offset;
    reversedTail.clear();
    return tail;
}

void TextBuffer::Utf8(std::string& out) const
{
    out.clear();
    word::AppendUtf8(out, head.substr(0, cut));
    word::AppendUtf8Reversed(out, reversedTail.View());
}

std::u16string TextBuffer::Text() const
{
    std::u16string text(head.substr(0, cut));
    const std::u16string_view reversed = reversedTail.View();
    text.append(reversed.rbegin(), reversed.rend());
    return text;
}

bool TextBuffer::EdgeSpace() const
{
    // The first unit is head's first while cut > 0, else the tail's last pushed unit; the last
    // unit is the tail's first pushed unit unless the tail is empty.
    const char16_t first = cut > 0 ? head.front() : reversedTail.back();
    const char16_t last = reversedTail.empty() ? head[cut - 1] : reversedTail.front();
    return first == u' ' || last == u' ';
}

} // namespace stories
