#include "docx/StoryText.h"

#include "automation/FindText.h"
#include "automation/TextDiff.h"
#include "docx/Error.h"
#include "docx/Revisions.h"
#include "docx/TextEditor.h"
#include "docx/TextReader.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

namespace docx {

using word::DiffEdit;
using word::DiffTexts;
using word::FoldCase;
using word::IsWordCharacter;
using word::ParseFindText;
using word::ParseReplacementText;
using word::ReplacementPiece;

namespace {

// A replacement that begins with the found text and the found text ends with a paragraph
// mark: what follows goes after that mark, into the next paragraph, as Word types it. When
// recording, every replacement keeps its unchanged ends, so only the characters that change
// are marked; the new text keeps the formatting of the first found character.
void KeepUnchangedEnds(const std::u16string& text, TextEdit& edit, bool recording)
{
    const std::u16string_view found(text.data() + edit.position, edit.remove);
    const std::u16string_view insert(edit.insert);
    const bool afterMark = insert.size() > found.size() && insert.starts_with(found) && found.back() == u'\r';
    if (afterMark) {
        edit.position += edit.remove;
        edit.remove = 0;
        edit.insert.erase(0, found.size());
        return;
    }
    if (!recording)
        return;
    std::size_t prefix = 0;
    while (prefix < found.size() && prefix < insert.size() && found[prefix] == insert[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < found.size() - prefix && suffix < insert.size() - prefix &&
           found[found.size() - 1 - suffix] == insert[insert.size() - 1 - suffix])
        ++suffix;
    if (prefix == 0 && suffix == 0)
        return;
    edit.formatFrom = edit.position;
    edit.position += static_cast<std::uint32_t>(prefix);
    edit.remove -= static_cast<std::uint32_t>(prefix + suffix);
    edit.insert = edit.insert.substr(prefix, edit.insert.size() - prefix - suffix);
}

// Replacement text one replace-all may add: far beyond any real document, short of exhausting memory.
constexpr std::size_t kMaxInsertedUnits = 256u * 1000u * 1000u;

} // namespace

struct StoryText::Impl {
    StoryNodes story;
    TextMap map;
    bool valid = false;
    std::u16string folded;
    bool foldedValid = false;

    Impl(std::vector<pugi::xml_node> containers, Revisions* revisions)
        : story(std::move(containers), revisions)
    {
    }

    bool Recording() const { return story.revisions && story.revisions->recording; }

    void Build()
    {
        if (valid)
            return;
        foldedValid = false;
        ReadText(story, map);
        valid = true;
    }

    const std::u16string& Folded()
    {
        if (!foldedValid) {
            folded = map.text;
            for (char16_t& c : folded)
                c = FoldCase(c);
            foldedValid = true;
        }
        return folded;
    }

    void Apply(const std::vector<TextEdit>& edits, Anchor anchor)
    {
        ApplyEdits(story, map, edits, anchor);
        valid = false;
    }
};

StoryText::StoryText(std::vector<pugi::xml_node> containers, Revisions* revisions)
    : m_impl(std::make_unique<Impl>(std::move(containers), revisions))
{
}

StoryText::~StoryText() = default;
StoryText::StoryText(StoryText&&) noexcept = default;
StoryText& StoryText::operator=(StoryText&&) noexcept = default;

std::u16string StoryText::Text() const
{
    m_impl->Build();
    return m_impl->map.text;
}

int StoryText::ReplaceAll(const FindRequest& request)
{
    const std::u16string needle = ParseFindText(request.text);
    const std::vector<ReplacementPiece> pieces = ParseReplacementText(request.replacement);
    Impl& impl = *m_impl;
    impl.Build();
    if (needle.empty() || needle.size() > impl.map.text.size())
        return 0;

    std::u16string foldedNeedle;
    const std::u16string* hay = &impl.map.text;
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
    std::vector<TextEdit> edits;
    std::size_t grown = 0;
    std::size_t from = 0;
    while (true) {
        const std::size_t found = next(from);
        if (found == std::u16string::npos)
            break;
        const std::size_t end = found + needle.size();
        const bool bounded = (!wordStart || found == 0 || !IsWordCharacter(impl.map.text[found - 1])) &&
                             (!wordEnd || end == impl.map.text.size() || !IsWordCharacter(impl.map.text[end]));
        if (!bounded || impl.map.HoldsFixed(found, end)) {
            from = found + 1;
            continue;
        }
        TextEdit edit;
        edit.position = static_cast<std::uint32_t>(found);
        edit.remove = static_cast<std::uint32_t>(needle.size());
        for (const ReplacementPiece& piece : pieces)
            edit.insert += piece.foundText ? impl.map.text.substr(found, needle.size()) : piece.text;
        grown += edit.insert.size();
        KeepUnchangedEnds(impl.map.text, edit, impl.Recording());
        if (grown > kMaxInsertedUnits)
            throw Error("The replacements would make the text too long (more than " +
                        std::to_string(kMaxInsertedUnits / 1000000) + " million characters added).");
        edits.push_back(std::move(edit));
        from = end;
    }
    if (edits.empty())
        return 0;
    impl.Apply(edits, Anchor::FirstRemoved);
    return static_cast<int>(edits.size());
}

void StoryText::SetText(const std::u16string& newText)
{
    Impl& impl = *m_impl;
    impl.Build();
    const std::u16string& old = impl.map.text;
    std::size_t oldEnd = old.size();
    std::size_t newEnd = newText.size();
    // A trailing paragraph mark of the new text is the range's own last mark,
    // whatever that mark reads (a section break reads 12).
    if (oldEnd > 0 && newEnd > 0 && newText[newEnd - 1] == u'\r' &&
        impl.map.segments.back().kind == SegmentKind::Mark) {
        --oldEnd;
        --newEnd;
    }
    const std::vector<DiffEdit> diff =
        DiffTexts(std::u16string_view(old).substr(0, oldEnd), std::u16string_view(newText).substr(0, newEnd));
    if (diff.empty())
        return;
    std::vector<TextEdit> edits;
    edits.reserve(diff.size());
    for (const DiffEdit& d : diff)
        edits.push_back({static_cast<std::uint32_t>(d.oldPosition), static_cast<std::uint32_t>(d.oldLength),
                         newText.substr(d.newPosition, d.newLength)});
    impl.Apply(edits, Anchor::WordTyping);
}

} // namespace docx
