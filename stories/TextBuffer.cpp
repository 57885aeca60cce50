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

void TextBuffer::Utf8(std::string& out, std::u16string& scratch) const
{
    constexpr std::size_t piece = 1 << 16;
    out.clear();
    out.reserve(cut + reversedTail.size());
    word::AppendUtf8(out, head.substr(0, cut));
    for (std::size_t end = reversedTail.size(); end > 0;) {
        std::size_t begin = end > piece ? end - piece : 0;
        // A surrogate pair stays in one piece: a piece never ends on a high half.
        if (begin > 0 && reversedTail[begin] >= 0xD800 && reversedTail[begin] <= 0xDBFF)
            --begin;
        scratch.assign(reversedTail.rbegin() + static_cast<std::ptrdiff_t>(reversedTail.size() - end),
                       reversedTail.rbegin() + static_cast<std::ptrdiff_t>(reversedTail.size() - begin));
        word::AppendUtf8(out, scratch);
        end = begin;
    }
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
