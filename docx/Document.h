#pragma once

// One open document as Word's object model sees it: stories, paragraphs,
// sections with their header and footer parts, frames and protection, on top of
// the package's parsed parts.

#include "docx/Package.h"
#include "docx/Revisions.h"
#include "docx/StoryText.h"
#include "stories/RegexFind.h"

#include <pugixml.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace docx {

struct Story {
    int type = 0; // Word's story type number
    std::string part;
    std::vector<pugi::xml_node> containers;
    // Fallback copies of a text box that every edit of the containers is applied to alike.
    std::vector<pugi::xml_node> mirrors;
};

struct FrameInfo {
    std::vector<pugi::xml_node> paragraphs; // framed paragraphs; empty for a floating table
    pugi::xml_node table; // the floating table, or the table holding the paragraphs
    bool dropCap = false;
    bool floatingTable = false;
};

enum class HeaderKind { Header, Footer };

class DocumentModel {
public:
    static std::shared_ptr<DocumentModel> Open(const std::filesystem::path& path, const Limits& limits);
    static std::shared_ptr<DocumentModel> Blank(const Limits& limits);

    Package& Pkg() { return *m_package; }
    const std::string& MainPart() const { return m_mainPart; }
    pugi::xml_node Body() const { return m_body; }
    std::u16string Name() const;
    std::string DisplayName() const; // the file name in quotes, for messages

    // Every instance of a story type, in the order NextStoryRange walks them; valid until the next edit.
    const std::vector<Story>& StoriesOf(int type);
    std::vector<int> StoryTypesPresent();
    Story MainStory() const;

    // The main story's paragraphs (tables included, text boxes excluded), cached. A paragraph
    // whose mark was deleted as a revision in this session is part of the next one.
    const std::vector<pugi::xml_node>& Paragraphs();
    // The w:p elements that make up the paragraph ending with p: p and those joined to it.
    std::vector<pugi::xml_node> ParagraphChain(pugi::xml_node p);
    const std::vector<FrameInfo>& Frames(); // valid until the next edit

    std::u16string Text(const Story& story);
    int ReplaceAll(const Story& story, const FindRequest& request, FindReport* report = nullptr);
    void SetText(const Story& story, const std::u16string& text);
    // A paragraph's own text assignment (chain: as ParagraphChain gives it): the paragraph
    // list survives unless it split.
    void SetParagraphText(const std::vector<pugi::xml_node>& chain, const std::u16string& text);

    // Whether changes are recorded as revisions: the document's setting when opened; a
    // change is written to its settings on save.
    bool TrackRevisions() const { return m_trackRevisions; }
    void SetTrackRevisions(bool on) { m_trackRevisions = on; }
    // The name revisions are signed with.
    void SetAuthor(const std::string& utf8) { m_revisions.author = utf8; }
    files::PendingSave SaveAs(const std::filesystem::path& path);

    // Bumped by every edit that may remove nodes; objects holding nodes look them up again.
    std::uint64_t Generation() const { return m_generation; }
    void Edited(const std::string& part);

    // The header or footer of page one; an empty part when it does not exist.
    struct PageOne {
        std::string refType; // "first" or "default"
        std::string part;
    };
    PageOne PageOneHeaderFooter(HeaderKind kind);
    PageOne HeaderFooterOfFirstSection(HeaderKind kind, const std::string& refType);
    std::string CreateHeaderFooter(HeaderKind kind, const std::string& refType);
    bool MainIsStrict();
    struct NewPart {
        std::string name;
        std::string relationshipId;
        pugi::xml_node root;
    };
    NewPart AddRelatedXmlPart(const char* pattern, const char* kind, const char* rootName);
    Story HeaderFooterStory(const std::string& part);

    int ProtectionType();
    void Unprotect();

    void DeleteFrame(const FrameInfo& frame);
    void SetTableWraps(pugi::xml_node table, bool wrap);

private:
    explicit DocumentModel(std::unique_ptr<Package> package);
    void Load();
    std::vector<pugi::xml_node> Sections() const;
    std::string RelatedPart(const std::string& typeSuffix);
    std::map<std::string, std::string> StoryPartsById();
    std::string HeaderFooterTarget(pugi::xml_node sectPr, HeaderKind kind, const std::string& refType,
                                   const std::map<std::string, std::string>& partsById);
    std::vector<Story> FindStories(int type);
    std::vector<FrameInfo> FindFrames();
    void FramesRemoved(std::vector<FrameInfo> before, pugi::xml_node within, bool wasValid);
    void JoinDropCap(const FrameInfo& frame, Revisions& revisions);
    std::vector<Story> TextFrameStories();
    void AppendTextFrames(const std::string& part, std::vector<Story>& out);
    pugi::xml_node SettingsProtection();
    // The document's revisions, recording (with fresh ids and the time) when changes are tracked.
    Revisions* Recorder();
    void WriteTrackRevisions();

    std::unique_ptr<Package> m_package;
    std::string m_mainPart;
    pugi::xml_node m_body;
    std::uint64_t m_generation = 0;
    std::vector<pugi::xml_node> m_paragraphs;
    bool m_paragraphsValid = false;
    std::vector<FrameInfo> m_frames;
    bool m_framesValid = false;
    std::map<int, std::pair<std::uint64_t, std::vector<Story>>> m_storyCache; // by type, with its version
    std::uint64_t m_partsAdded = 0; // story parts made (a header typed into): their boxes are stories
    using NoMatchKey = std::tuple<std::size_t, std::size_t, std::u16string, bool, bool, bool>;
    struct NoMatch {
        std::uint64_t edits = 0; // m_edits when it found nothing to replace
        int skipped = 0; // what it skipped then
    };
    std::map<NoMatchKey, NoMatch> m_noMatch;
    stories::RegexCache m_regexes;
    // The text of the story last searched without a match, kept until the next edit:
    // passes of different searches over one story (space collapsing) read it once.
    struct SearchedStory {
        std::size_t front = 0;
        std::size_t count = 0;
        std::uint64_t edits = 0;
        bool recording = false;
        StoryText text;
    };
    std::unique_ptr<SearchedStory> m_searched;
    std::uint64_t m_edits = 0; // every text change, also those that keep all nodes
    std::uint64_t m_mainEdits = 0; // those of the main part
    // The section list, walked again only after the main part changed.
    mutable std::vector<pugi::xml_node> m_sections;
    mutable std::uint64_t m_sectionsAt = ~std::uint64_t(0);
    Revisions m_revisions;
    bool m_trackRevisions = false;
};

} // namespace docx
