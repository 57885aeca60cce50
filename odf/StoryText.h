#pragma once

// A stretch of OpenDocument text seen as Word's text: the shared text model's search
// and assignment (stories/StoryText.h) over this engine's reading and editing of it.

#include "odf/TextReader.h"
#include "stories/StoryText.h"

#include <pugixml.hpp>

#include <memory>
#include <vector>

namespace odf {

class StoryText : public stories::StoryTextBase {
public:
    // containers: as StoryNodes takes them. revisions: the document's; when it is
    // recording, every edit is recorded as tracked changes.
    StoryText(std::vector<pugi::xml_node> containers, DocumentFacts& facts, Revisions* revisions = nullptr);
    ~StoryText() override;
    StoryText(StoryText&&) noexcept;
    StoryText& operator=(StoryText&&) noexcept;

    // The containers as they are now (a paragraph range that split covers its new paragraphs).
    const std::vector<pugi::xml_node>& Containers() const;

private:
    void Read() override;
    const stories::StoryLayout& Layout() const override;
    bool EndsParagraph(std::size_t position) const override;
    bool EndsWithMark() const override;
    void Apply(const std::vector<stories::TextEdit>& edits, stories::Anchor anchor) override;

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace odf
