/*
 * Holds a story's XML nodes and the TextMap read from them behind an Impl pointer. Read must run
 * before Layout, EndsParagraph, EndsWithMark or Apply, since all of them use the map it fills.
 * Apply edits the nodes through that map, and Containers reflects any split paragraph ranges
 * afterwards.
 */
#include "odf/StoryText.h"

#include "odf/TextEditor.h"

namespace odf {

struct StoryText::Impl {
    StoryNodes story;
    TextMap map;

    Impl(std::vector<pugi::xml_node> containers, DocumentFacts& facts, Revisions* revisions)
        : story(std::move(containers), facts, revisions)
    {
    }
};

StoryText::StoryText(std::vector<pugi::xml_node> containers, DocumentFacts& facts, Revisions* revisions)
    : m_impl(std::make_unique<Impl>(std::move(containers), facts, revisions))
{
}

StoryText::~StoryText() = default;
StoryText::StoryText(StoryText&&) noexcept = default;
StoryText& StoryText::operator=(StoryText&&) noexcept = default;

const std::vector<pugi::xml_node>& StoryText::Containers() const
{
    return m_impl->story.containers;
}

void StoryText::Read()
{
    ReadText(m_impl->story, m_impl->map);
}

const stories::StoryLayout& StoryText::Layout() const
{
    return m_impl->map;
}

bool StoryText::EndsParagraph(std::size_t position) const
{
    const TextMap& map = m_impl->map;
    // True when the segment holding position, found by the map's SegmentAt, is a paragraph mark.
    return map.segments[map.SegmentAt(position)].kind == SegmentKind::Mark;
}

bool StoryText::EndsWithMark() const
{
    // An empty map answers false before back() is reached.
    return !m_impl->map.segments.empty() && m_impl->map.segments.back().kind == SegmentKind::Mark;
}

void StoryText::Apply(const std::vector<stories::TextEdit>& edits, stories::Anchor anchor)
{
    ApplyEdits(m_impl->story, m_impl->map, edits, anchor);
}

} // namespace odf
