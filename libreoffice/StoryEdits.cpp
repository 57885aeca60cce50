#include "libreoffice/StoryEdits.h"

#include <algorithm>

namespace libreoffice {

bool StoryView::HoldsFixed(std::size_t from, std::size_t to) const
{
    // The first stretch that ends after from.
    auto found = std::upper_bound(fixed.begin(), fixed.end(), from, [](std::size_t p, const auto& stretch) {
        return p < stretch.first + stretch.second;
    });
    return found != fixed.end() && found->first < to;
}

bool StoryView::IsSealed(std::size_t position) const
{
    auto found = std::upper_bound(sealed.begin(), sealed.end(), position,
                                  [](std::size_t p, const auto& stretch) { return p < stretch.second; });
    return found != sealed.end() && found->first <= position;
}

std::vector<Edit> Effective(const StoryView& story, std::vector<Edit> edits)
{
    std::vector<Edit> made;
    made.reserve(edits.size());
    for (Edit& edit : edits) {
        if (story.IsSealed(edit.position))
            edit.insert.clear();
        const std::size_t end = std::min(edit.position + edit.length, story.text.size());
        bool removes = false;
        for (std::size_t i = edit.position; i < end && !removes; ++i)
            removes = !story.HoldsFixed(i, i + 1);
        if (removes || !edit.insert.empty())
            made.push_back(std::move(edit));
    }
    return made;
}

std::u16string TextAfter(const StoryView& story, const std::vector<Edit>& edits)
{
    std::u16string text;
    std::size_t at = 0;
    for (const Edit& edit : edits) {
        const std::size_t position = std::min(edit.position, story.text.size());
        const std::size_t end = std::min(position + edit.length, story.text.size());
        if (position < at)
            continue;
        text.append(story.text, at, position - at);
        // What a document cannot hold as text is left out, as the office leaves it.
        for (const char16_t c : edit.insert)
            if (c >= 32 || c == u'\t' || c == u'\r' || c == 11 || c == 12 || c == 14 || c == 30 || c == 31)
                text += c;
        for (std::size_t i = position; i < end; ++i)
            if (story.HoldsFixed(i, i + 1))
                text += story.text[i];
        at = end;
    }
    text.append(story.text, std::min(at, story.text.size()), std::u16string::npos);
    return text;
}

} // namespace libreoffice
