#pragma once

// A stretch of WordprocessingML content seen as Word's text, mapped back to the
// XML so that searches, replacements and text assignments change exactly the
// characters asked for and keep every run's formatting and every element the
// engine does not understand. The search and the assignment's edits are the
// shared text model's (stories/StoryText.h); the reading and the editing of the
// XML are this engine's.

#include "stories/StoryText.h"

#include <pugixml.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace docx {

class Revisions;

using stories::FindReport;
using stories::FindRequest;
using stories::Regex;

class StoryText : public stories::StoryTextBase {
public:
    // containers: block-level containers in document order whose children are
    // paragraphs, tables, content controls ... (w:body, w:hdr, w:ftr, w:footnote,
    // w:endnote, w:comment, w:txbxContent), or single paragraphs (w:p) for the
    // range of one paragraph. Text boxes nested inside are other stories and are
    // not part of this text. revisions: the document's; when it is recording, every
    // edit is recorded as revisions, and marks it deleted read as gone.
    explicit StoryText(std::vector<pugi::xml_node> containers, Revisions* revisions = nullptr);
    ~StoryText() override;
    StoryText(StoryText&&) noexcept;
    StoryText& operator=(StoryText&&) noexcept;

private:
    void Read() override;
    const stories::StoryLayout& Layout() const override;
    bool EndsParagraph(std::size_t position) const override;
    bool EndsWithMark() const override;
    void Apply(const std::vector<stories::TextEdit>& edits, stories::Anchor anchor) override;

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace docx
