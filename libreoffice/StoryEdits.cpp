#include "libreoffice/StoryEdits.h"

#include "automation/FindText.h"
#include "automation/TextDiff.h"

#include <algorithm>
#include <string_view>

namespace libreoffice {

bool StoryView::HoldsFixed(std::size_t from, std::size_t to) const
{
    // The first stretch that ends after from.
    auto found = std::upper_bound(fixed.begin(), fixed.end(), from, [](std::size_t p, const auto& stretch) {
        return p < stretch.first + stretch.second;
    });
    return found != fixed.end() && found->first < to;
}

namespace {

struct Matcher {
    Matcher(const std::u16string& haystack, const FindRequest& request)
        : text(haystack)
        , needle(word::ParseFindText(request.text))
    {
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
        wordStart = request.matchWholeWord && !needle.empty() && word::IsWordCharacter(needle.front());
        wordEnd = request.matchWholeWord && !needle.empty() && word::IsWordCharacter(needle.back());
    }

    // The next match at or after from whose ends respect whole-word matching.
    std::size_t Next(std::size_t from) const
    {
        const std::u16string& hay = folded ? foldedText : text;
        const std::u16string& pattern = folded ? foldedNeedle : needle;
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

    const std::u16string& text;
    std::u16string needle;
    bool folded = false;
    std::u16string foldedText;
    std::u16string foldedNeedle;
    bool wordStart = false;
    bool wordEnd = false;
};

} // namespace

bool Contains(const StoryView& story, const FindRequest& request)
{
    const Matcher matcher(story.text, request);
    if (matcher.needle.empty())
        return false;
    for (std::size_t found = matcher.Next(0); found != std::u16string::npos; found = matcher.Next(found + 1))
        if (!story.HoldsFixed(found, found + matcher.needle.size()))
            return true;
    return false;
}

std::vector<Edit> ReplaceEdits(const StoryView& story, const FindRequest& request)
{
    const Matcher matcher(story.text, request);
    const auto pieces = word::ParseReplacementText(request.replacement);
    std::vector<Edit> edits;
    if (matcher.needle.empty() || matcher.needle.size() > story.text.size())
        return edits;
    std::size_t from = 0;
    for (std::size_t found = matcher.Next(from); found != std::u16string::npos; found = matcher.Next(from)) {
        const std::size_t end = found + matcher.needle.size();
        if (story.HoldsFixed(found, end)) {
            from = found + 1;
            continue;
        }
        Edit edit{found, matcher.needle.size(), {}};
        for (const auto& piece : pieces)
            edit.insert += piece.foundText ? story.text.substr(found, matcher.needle.size()) : piece.text;
        edits.push_back(std::move(edit));
        from = end;
    }
    return edits;
}

std::vector<Edit> AssignEdits(const StoryView& story, const std::u16string& newText)
{
    std::size_t oldEnd = story.text.size();
    std::size_t newEnd = newText.size();
    // A trailing mark of the new text is the story's (or paragraph's) own last mark.
    if (oldEnd > 0 && newEnd > 0 && newText[newEnd - 1] == u'\r' && story.text[oldEnd - 1] == u'\r'
        && story.HoldsFixed(oldEnd - 1, oldEnd)) {
        --oldEnd;
        --newEnd;
    }
    const auto diff = word::DiffTexts(std::u16string_view(story.text).substr(0, oldEnd),
                                      std::u16string_view(newText).substr(0, newEnd));
    std::vector<Edit> edits;
    for (const auto& d : diff)
        edits.push_back({d.oldPosition, d.oldLength, newText.substr(d.newPosition, d.newLength)});
    return edits;
}

} // namespace libreoffice
