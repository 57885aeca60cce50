#pragma once

// One open RTF document as Word's object model sees it: its stories (the main
// text, every section's headers and footers, notes, comments, text boxes and
// shapes' text), the main text's paragraphs, protection and tracked changes, on
// top of the file's bytes. An edit of a story's text changes only the bytes of
// the text it changes (Splices); everything else is written back as it was read.

#include "rtf/Layout.h"
#include "rtf/Splices.h"
#include "stories/DocumentFile.h"
#include "stories/StoryText.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rtf {

using stories::Anchor;
using stories::FindReport;
using stories::FindRequest;
using stories::TextEdit;

class StoryText;

class Document {
public:
    static std::shared_ptr<Document> Open(const std::filesystem::path& path, const stories::Limits& limits);
    static std::shared_ptr<Document> Blank(const stories::Limits& limits);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    std::string DisplayName() const; // the file name in quotes, for messages
    std::u16string Name() const;
    // Bumped by every edit; what holds a place in the text looks it up again.
    std::uint64_t Generation() const { return m_generation; }

    // The listed stories of a type (indices of Stories()), in the order NextStoryRange walks them.
    std::vector<int> StoriesOf(int type) const;
    std::vector<int> StoryTypesPresent() const;
    const Story& StoryAt(int story) const { return m_layout.stories[static_cast<std::size_t>(story)]; }

    // A whole story's text, search and assignment.
    std::u16string Text(int story);
    int ReplaceAll(int story, const FindRequest& request, FindReport& report);
    bool Finds(int story, const FindRequest& request, FindReport& report);
    void SetText(int story, const std::u16string& text);

    // The main text's paragraphs (table row ends are none): how many, and where paragraph
    // `index` lies among the main story's.
    int ParagraphCount();
    std::size_t ParagraphPosition(int index);
    // A stretch of the main story's paragraphs, [first, first + count): its text (a section
    // break read as a mark), assignment and search. SetParagraphs answers the count after it.
    std::u16string ParagraphsText(std::size_t first, std::size_t count);
    std::size_t SetParagraphs(std::size_t first, std::size_t count, const std::u16string& text);
    int ReplaceInParagraphs(std::size_t first, std::size_t& count, const FindRequest& request, FindReport& report);
    bool FindsInParagraphs(std::size_t first, std::size_t count, const FindRequest& request, FindReport& report);
    bool ParagraphInTable(std::size_t position) const;

    // The header or footer a seek view shows: the first section's of page one (seek 9, 10), or
    // of a type (1-6); -1 when it has none. MakeHeaderFooter makes it.
    int HeaderFooter(int seek) const;
    int MakeHeaderFooter(int seek);

    int ProtectionType() const;
    void Unprotect();

    bool TrackRevisions() const { return m_track; }
    void SetTrackRevisions(bool on) { m_track = on; }
    void SetAuthor(const std::u16string& name);
    files::PendingSave SaveAs(const std::filesystem::path& path);

    // Applies edits (ascending and apart; positions from the start of paragraph `first`) to
    // the paragraphs [first, first + count) of a story (count npos: to its end), keeping what
    // no edit removes (and the stretch's last character with keepLast). Answers the count
    // of paragraphs the stretch has afterwards.
    std::size_t ApplyEdits(int story, std::size_t first, std::size_t count, const std::vector<TextEdit>& edits,
                           bool keepLast);
    // Where a character stands in the file: its first byte, or the place its bytes were put in at.
    std::uint32_t Offset(const CharRef& ref) const;

private:
    Document() = default;
    void Load();
    StoryText& WholeStory(int story);
    void Edited(int story, bool paragraphsChanged);
    // Who signs the revisions, as \revauth numbers them (the revision table made or grown).
    int AuthorIndex();
    std::uint32_t RevisionTime() const;
    int HeaderType(int seek) const;

    stories::DocumentFile m_file;
    std::string m_rebuilt; // the file with a header or footer made in it, read again
    std::string_view m_bytes; // what the layout was read from: the file's bytes, or m_rebuilt
    Layout m_layout;
    std::unique_ptr<Splices> m_splices;
    std::vector<std::unique_ptr<StoryText>> m_stories; // by story, made when first searched
    std::vector<std::uint32_t> m_paragraphs; // the main story's paragraphs that are no row ends
    bool m_paragraphsValid = false;
    std::vector<std::uint8_t> m_trackedItems; // items that lie in a recorded insertion
    std::uint64_t m_generation = 1;
    bool m_track = false;
    bool m_unprotected = false;
    bool m_broken = false; // an edit stopped halfway (out of memory): nothing may be saved
    std::string m_author; // its bytes in the revision table
    int m_authorIndex = -1;
};

} // namespace rtf
