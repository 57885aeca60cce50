#pragma once

// A stretch of WordprocessingML content seen as Word's text, mapped back to the
// XML so that searches, replacements and text assignments change exactly the
// characters asked for and keep every run's formatting and every element the
// engine does not understand.

#include "automation/FindSettings.h"
#include "automation/WordAutomation.h"

#include <pugixml.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace docx {

class Regex;
class Revisions;

using word::FindRequest;

// What a replace-all met besides the replacements it counts.
struct FindReport {
    int skipped = 0; // matches left alone because they hold what no edit removes
    std::vector<word::FoundMatch> matches; // the first keepMatches, replaced and skipped, in text order
};

class StoryText {
public:
    // containers: block-level containers in document order whose children are
    // paragraphs, tables, content controls ... (w:body, w:hdr, w:ftr, w:footnote,
    // w:endnote, w:comment, w:txbxContent), or single paragraphs (w:p) for the
    // range of one paragraph. Text boxes nested inside are other stories and are
    // not part of this text. revisions: the document's; when it is recording, every
    // edit is recorded as revisions, and marks it deleted read as gone.
    explicit StoryText(std::vector<pugi::xml_node> containers, Revisions* revisions = nullptr);
    ~StoryText();
    StoryText(StoryText&&) noexcept;
    StoryText& operator=(StoryText&&) noexcept;

    // The text as Word's Range.Text gives it (paragraph mark 13, cell end 13 7, ...).
    std::u16string Text() const;

    // Replaces every occurrence inside this text; answers the number of replacements.
    // compiled: the request's regular expression compiled already, when the caller keeps it.
    int ReplaceAll(const FindRequest& request, FindReport* report = nullptr,
                   std::shared_ptr<const Regex> compiled = nullptr);

    // Makes the text equal to newText by a minimal edit of the old text. What cannot
    // be deleted without breaking the document (cell and row ends, section breaks,
    // the final paragraph mark) stays.
    void SetText(const std::u16string& newText);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace docx
