#pragma once

// One open OpenDocument text as Word's object model sees it: its stories (the body,
// the headers and footers of every page style in use, notes, comments, text boxes
// and the text of drawing shapes), its paragraphs and the page-one header and
// footer, on top of the package's content.xml and styles.xml.

#include "odf/Package.h"
#include "odf/Revisions.h"
#include "odf/StoryText.h"
#include "stories/Engine.h"
#include "stories/RegexFind.h"

#include <pugixml.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace odf {

struct Story {
    int type = 0; // Word's story type number
    std::vector<pugi::xml_node> containers;
    bool inStyles = false; // a header or footer: in styles.xml
    bool recorded = true; // its edits may be tracked changes (the body's parts; not comments, headers, footers)
};

class Document : public stories::Model, public DocumentFacts, public std::enable_shared_from_this<Document> {
public:
    static std::shared_ptr<Document> Open(const std::filesystem::path& path, const Limits& limits);

    // stories::Model
    std::string DisplayName() const override;
    std::u16string Name() override;
    int ProtectionType() override;
    void Unprotect() override;
    std::vector<int> StoryTypesPresent() override;
    std::shared_ptr<stories::RangeTarget> Story(int type) override;
    int ParagraphCount() override { return static_cast<int>(Paragraphs().size()); }
    std::shared_ptr<stories::RangeTarget> Paragraph(int index) override;
    int FrameCount() override { return 0; } // no paragraph frames in OpenDocument: text boxes are stories
    std::shared_ptr<stories::FrameTarget> Frame(int) override { stories::NoSuchMember(); }
    std::shared_ptr<stories::RangeTarget> Shown(int seek) override;
    std::shared_ptr<stories::RangeTarget> MakeShown(int seek) override;
    files::PendingSave SaveAs(const std::filesystem::path& path) override;
    bool TrackRevisions() override { return m_trackRevisions; }
    void SetTrackRevisions(bool on) override { m_trackRevisions = on; }
    void SetAuthor(const std::u16string& name) override;

    // DocumentFacts
    char16_t BreakBefore(pugi::xml_node paragraph) const override;
    bool StartsPageStyle(pugi::xml_node paragraph) const override;
    bool EndsElsewhere(const char* annotationName) const override;
    void ClearBreakBefore(pugi::xml_node paragraph) override;

    // Every story of a type, in the order NextStoryRange walks them; valid until a story is made.
    const std::vector<odf::Story>& StoriesOf(int type);
    const std::vector<pugi::xml_node>& Paragraphs();
    std::uint64_t Generation() const { return m_generation; }

    std::u16string Text(const odf::Story& story);
    int ReplaceAll(const odf::Story& story, const stories::FindRequest& request, stories::FindReport& report);
    bool Finds(const odf::Story& story, const stories::FindRequest& request, stories::FindReport& report);
    void SetText(const odf::Story& story, const std::u16string& text);
    // A paragraph's own text assignment: the paragraph list survives unless it split.
    void SetParagraphText(std::vector<pugi::xml_node>& paragraph, const std::u16string& text);

private:
    explicit Document(std::unique_ptr<Package> package) : m_package(std::move(package)) {}
    void Load();
    void Edited(const odf::Story& story);
    Revisions* Recorder(const odf::Story& story);
    std::vector<odf::Story> FindStories(int type);
    const std::vector<pugi::xml_node>& MasterPagesInUse();
    void FindBodyStories(); // notes, comments and text frames, in one walk
    pugi::xml_node HeaderFooter(pugi::xml_node master, const char* name) const;
    pugi::xml_node ShownElement(int seek, const char** name);
    std::shared_ptr<stories::RangeTarget> StoryTarget(odf::Story story);

    struct StyleFacts {
        char16_t breakBefore = 0;
        bool pageStyle = false;
    };
    const StyleFacts& FactsOf(pugi::xml_node paragraph) const;

    std::unique_ptr<Package> m_package;
    pugi::xml_node m_body; // office:text
    std::set<std::string> m_annotationEnds;
    mutable std::unordered_map<std::string, StyleFacts> m_contentStyles, m_stylesStyles;
    std::uint64_t m_generation = 0;
    std::uint64_t m_edits = 0;
    std::vector<pugi::xml_node> m_paragraphs;
    bool m_paragraphsValid = false;
    std::map<int, std::vector<odf::Story>> m_stories; // by type, until a story is made
    std::vector<pugi::xml_node> m_masters; // the page styles in use, until one is given a header or footer
    bool m_mastersKnown = false;
    using NoMatchKey = std::tuple<std::size_t, std::size_t, std::u16string, bool, bool, bool>;
    struct NoMatch {
        std::uint64_t edits = 0;
        int skipped = 0;
    };
    std::map<NoMatchKey, NoMatch> m_noMatch;
    stories::RegexCache m_regexes;
    std::map<std::pair<std::string, bool>, std::string> m_unbroken; // a style and its part -> its copy without the break
    Revisions m_revisions;
    bool m_trackRevisions = false;
    bool m_trackedAsOpened = false;
};

} // namespace odf
