#include "stories/TextBuffer.h"

#include "automation/Utf.h"

#include <algorithm>
#include <iterator>

namespace stories {

void TextBuffer::Edit(std::size_t offset, std::size_t remove, std::u16string_view insert)
{
    offset = std::min(offset, cut);
    remove = std::min(remove, cut - offset);
    // Copied straight into the tail's new room: no temporary string an edit.
    const std::size_t kept = cut - (offset + remove);
    const std::size_t size = reversedTail.size();
    if (size == 0)
        reversedTail.reserve(cut + insert.size() + 8); // mostly all it will take
    reversedTail.resize(size + kept + insert.size());
    char16_t* out = reversedTail.data() + size;
    const char16_t* from = head.data() + offset + remove;
    std::reverse_copy(from, from + kept, out);
    std::reverse_copy(insert.begin(), insert.end(), out + kept);
    cut = offset;
}

std::u16string TextBuffer::SplitOff(std::size_t offset)
{
    offset = std::min(offset, cut);
    std::u16string tail(head.substr(offset, cut - offset));
    tail.append(reversedTail.rbegin(), reversedTail.rend());
    cut = offset;
    reversedTail.clear();
    return tail;
}

void TextBuffer::Utf8(std::string& out) const
{
    out.clear();
    word::AppendUtf8(out, head.substr(0, cut));
    word::AppendUtf8Reversed(out, reversedTail);
}

std::u16string TextBuffer::Text() const
{
    std::u16string text(head.substr(0, cut));
    text.append(reversedTail.rbegin(), reversedTail.rend());
    return text;
}

bool TextBuffer::EdgeSpace() const
{
    const char16_t first = cut > 0 ? head.front() : reversedTail.back();
    const char16_t last = reversedTail.empty() ? head[cut - 1] : reversedTail.front();
    return first == u' ' || last == u' ';
}

} // namespace stories
