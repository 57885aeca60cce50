#pragma once

// A story's text as Word's search and text assignment see it, whatever the file
// format behind it: the replace-all (literal, caret codes, whole words, regular
// expressions, the matches it keeps) and the minimal edit of a text assignment are
// worked out here as edits of the text; the engine of each format reads its story
// into the text and applies the edits to its own markup.

#include "automation/FindSettings.h"
#include "automation/WordAutomation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace stories {

class Regex;

using word::FindRequest;

// Replaces [position, position + remove) of the text by insert.
struct TextEdit {
    std::uint32_t position = 0;
    std::uint32_t remove = 0;
    std::u16string insert;
};

enum class Anchor {
    FirstRemoved, // a replacement
    WordTyping, // a text assignment: pure insertions are formatted like the character before them
};

// What a replace-all met besides the replacements it counts.
struct FindReport {
    int skipped = 0; // matches left alone because they hold what no edit removes
    std::vector<word::FoundMatch> matches; // the first keepMatches, replaced and skipped, in text order
};

// The text an engine reads from a story, and what no edit may remove from it.
struct StoryLayout {
    std::u16string text;
    std::vector<std::uint32_t> fixedPositions; // characters no edit may remove, ascending

    bool HoldsFixed(std::size_t from, std::size_t to) const; // any in [from, to)
};

// The index of the segment a position lies in, of segments in text order (each with a start).
template <class Segments>
std::size_t SegmentIndex(const Segments& segments, std::size_t position)
{
    auto it = std::upper_bound(segments.begin(), segments.end(), position,
                               [](std::size_t pos, const auto& s) { return pos < s.start; });
    return static_cast<std::size_t>(it - segments.begin()) - 1;
}

// The same for edits, which come from right to left: the segment found last (hint) and a
// few to its left are tried before a binary search.
template <class Segments>
std::size_t SegmentNear(const Segments& segments, std::size_t position, std::size_t& hint)
{
    if (segments.empty())
        return SegmentIndex(segments, position);
    std::size_t i = std::min(hint, segments.size() - 1);
    for (int step = 0; step < 16; ++step) {
        if (segments[i].start <= position) {
            if (i + 1 == segments.size() || position < segments[i + 1].start)
                return hint = i;
            break;
        }
        if (i == 0)
            break;
        --i;
    }
    return hint = SegmentIndex(segments, position);
}

class StoryTextBase {
public:
    StoryTextBase() = default;
    StoryTextBase(StoryTextBase&&) noexcept = default;
    StoryTextBase& operator=(StoryTextBase&&) noexcept = default;
    virtual ~StoryTextBase();

    // The text as Word's Range.Text gives it (paragraph mark 13, cell end 13 7, ...).
    std::u16string Text();

    // Replaces every occurrence inside this text; answers the number of replacements.
    // compiled: the request's regular expression compiled already, when the caller keeps it.
    int ReplaceAll(const FindRequest& request, FindReport* report = nullptr,
                   std::shared_ptr<const Regex> compiled = nullptr);

    // Makes the text equal to newText by a minimal edit of the old text. What cannot
    // be deleted without breaking the document (cell and row ends, section breaks,
    // the final paragraph mark) stays.
    void SetText(const std::u16string& newText);

protected:
    // Reads the story; Layout() describes it until the next Apply.
    virtual void Read() = 0;
    virtual const StoryLayout& Layout() const = 0;
    // Whether the 12 at position ends a paragraph (a section break) rather than standing inside one.
    virtual bool EndsParagraph(std::size_t position) const = 0;
    // Whether the text ends with the story's own paragraph mark (whatever that mark reads).
    virtual bool EndsWithMark() const = 0;
    // Applies edits, ascending and apart, to the story as Layout() read it.
    virtual void Apply(const std::vector<TextEdit>& edits, Anchor anchor) = 0;

    // The story changed without Apply: it is read again when next needed.
    void Invalidate() { m_valid = false; }

private:
    void Build();
    const std::u16string& Folded();

    bool m_valid = false;
    std::u16string m_folded;
    bool m_foldedValid = false;
};

} // namespace stories
