#include "docx/StoryText.h"

#include "docx/Revisions.h"
#include "docx/TextEditor.h"
#include "docx/TextReader.h"

namespace docx {

struct StoryText::Impl {
    StoryNodes story;
    TextMap map;

    Impl(std::vector<pugi::xml_node> containers, Revisions* revisions) : story(std::move(containers), revisions) {}
};

StoryText::StoryText(std::vector<pugi::xml_node> containers, Revisions* revisions)
    : m_impl(std::make_unique<Impl>(std::move(containers), revisions))
{
}

StoryText::~StoryText() = default;
StoryText::StoryText(StoryText&&) noexcept = default;
StoryText& StoryText::operator=(StoryText&&) noexcept = default;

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
    return map.segments[map.SegmentAt(position)].kind == SegmentKind::Mark;
}

bool StoryText::EndsWithMark() const
{
    return m_impl->map.segments.back().kind == SegmentKind::Mark;
}

void StoryText::Apply(const std::vector<stories::TextEdit>& edits, stories::Anchor anchor)
{
    ApplyEdits(m_impl->story, m_impl->map, edits, anchor);
}

} // namespace docx
