/*
 * Opens an OpenDocument text package and presents its body, notes, comments, text boxes and
 * page-style headers and footers as Word-like stories, each a list of XML containers handed to
 * StoryText for reading, finding and replacing. Stories are found lazily and cached per type in
 * m_stories, the body's paragraphs in m_paragraphs, and the master pages in use in m_masters. Each
 * edit goes through Edited or SetParagraphText, which mark the XML part as changed and bump
 * m_generation and m_edits. Target objects compare m_generation to find their nodes again, and the
 * no-match cache compares m_edits. Revision recording is set up per call by Recorder, and a
 * changed tracking switch is written back only by SaveAs.
 */
#include "odf/Document.h"

#include "automation/Utf.h"
#include "files/FileName.h"
#include "stories/RegexFind.h"
#include "stories/SystemUser.h"
#include "stories/XmlWalk.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace odf {

using stories::Walk;

namespace {

// True only for element nodes with exactly this qualified name; text nodes and null nodes never
// match.
bool Is(pugi::xml_node node, const char* name)
{
    return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
}


// Drawing shapes that may carry text of their own (a frame's text is its text box).
bool IsShape(pugi::xml_node node)
{
    static const char* const kShapes[] = {"draw:custom-shape", "draw:rect",     "draw:ellipse", "draw:circle",
                                          "draw:line",         "draw:polyline", "draw:polygon", "draw:regular-polygon",
                                          "draw:path",         "draw:connector", "draw:measure", "draw:caption"};
    return std::any_of(std::begin(kShapes), std::end(kShapes), [&](const char* name) { return Is(node, name); });
}

// Strict ancestry: a node is not below itself, and every parent up to the document root is tried.
bool IsBelow(pugi::xml_node node, pugi::xml_node ancestor)
{
    for (pugi::xml_node up = node.parent(); up; up = up.parent())
        if (up == ancestor)
            return true;
    return false;
}

// Only direct children are looked at, so a shape counts only when its paragraphs or lists sit
// right inside it.
bool HoldsParagraphs(pugi::xml_node node)
{
    for (pugi::xml_node child : node.children())
        if (IsParagraph(child) || Is(child, "text:list"))
            return true;
    return false;
}

// The header and footer elements of a page style, by Word's story type.
struct HeaderFooterKind {
    int type;
    const char* name;
};
// FindStories looks up a header or footer story type here to get the element name it reads on each
// master page; each type appears once.
const HeaderFooterKind kHeaderFooters[] = {
    {word::wdEvenPagesHeaderStory, "style:header-left"}, {word::wdPrimaryHeaderStory, "style:header"},
    {word::wdEvenPagesFooterStory, "style:footer-left"}, {word::wdPrimaryFooterStory, "style:footer"},
    {word::wdFirstPageHeaderStory, "style:header-first"}, {word::wdFirstPageFooterStory, "style:footer-first"},
};
// Their order inside style:master-page.
const char* const kMasterOrder[]
    = {"style:header", "style:header-left", "style:header-first", "style:footer", "style:footer-left", "style:footer-first"};

// The nearest table around the node, or a null node. The search stops at a text box, note body or
// annotation, so a paragraph in a frame or note that sits inside a table counts as not in a table.
pugi::xml_node EnclosingTable(pugi::xml_node node)
{
    for (pugi::xml_node up = node.parent(); up; up = up.parent()) {
        if (Is(up, "table:table"))
            return up;
        if (Is(up, "draw:text-box") || Is(up, "text:note-body") || Is(up, "office:annotation"))
            break;
    }
    return {};
}

// What a range stands for, looked up again after edits that may have replaced its nodes.
class Target : public stories::RangeTarget {
public:
    // Story targets are found again by position in StoriesOf(type), and Paragraph targets by
    // position in Paragraphs(). Fixed targets keep their nodes and only take the new generation.
    enum class Kind { Story, Paragraph, Fixed };

    // The generation at construction marks the nodes as current until the next edit.
    Target(std::shared_ptr<Document> document, Kind kind, int ordinal, Story story)
        : m_document(std::move(document))
        , m_kind(kind)
        , m_ordinal(ordinal)
        , m_story(std::move(story))
        , m_generation(m_document->Generation())
    {
    }

    // Returns at once while no edit has happened since the last lookup. After an edit, a target
    // whose position is now past the end throws; for example, ordinal 3 when only paragraphs 0 to
    // 2 remain.
    void Check() override
    {
        if (m_generation == m_document->Generation() && !m_story.containers.empty())
            return;
        if (m_kind == Kind::Story) {
            const auto& stories = m_document->StoriesOf(m_story.type);
            if (m_ordinal >= static_cast<int>(stories.size()))
                throw word::Error("The story of this range no longer exists in " + m_document->DisplayName() + ".");
            m_story = stories[static_cast<std::size_t>(m_ordinal)];
        } else if (m_kind == Kind::Paragraph) {
            const auto& paragraphs = m_document->Paragraphs();
            if (m_ordinal >= static_cast<int>(paragraphs.size()))
                throw word::Error("The paragraph of this range no longer exists in " + m_document->DisplayName() + ".");
            // A paragraph target always holds exactly one container, its paragraph.
            m_story.containers = {paragraphs[static_cast<std::size_t>(m_ordinal)]};
        }
        m_generation = m_document->Generation();
    }

    std::u16string Text() override
    {
        Check();
        return m_document->Text(m_story);
    }
    void SetText(const std::u16string& text) override
    {
        Check();
        // The containers are passed by reference so SetParagraphText can leave the target holding
        // the nodes that exist after the edit.
        if (m_kind == Kind::Paragraph)
            m_document->SetParagraphText(m_story.containers, text);
        else
            m_document->SetText(m_story, text);
    }
    int ReplaceAll(const stories::FindRequest& request, stories::FindReport& report) override
    {
        Check();
        return m_document->ReplaceAll(m_story, request, report);
    }
    bool Finds(const stories::FindRequest& request, stories::FindReport& report) override
    {
        Check();
        return m_document->Finds(m_story, request, report);
    }
    bool InTable() override
    {
        Check();
        // Story targets never count as in a table, even when they contain one.
        return m_kind == Kind::Paragraph && EnclosingTable(m_story.containers.front());
    }
    std::vector<std::shared_ptr<stories::TableTarget>> Tables() override;
    int StoryType() override { return m_story.type; }
    // Only Story targets of types numbered above wdCommentsStory (text frames, headers and
    // footers) can have several stories; the next one is the story at ordinal + 1, or null past
    // the last.
    std::shared_ptr<stories::RangeTarget> NextStory() override
    {
        if (m_kind != Kind::Story || m_story.type <= word::wdCommentsStory)
            return nullptr;
        Check();
        const auto& stories = m_document->StoriesOf(m_story.type);
        const std::size_t next = static_cast<std::size_t>(m_ordinal) + 1;
        if (next >= stories.size())
            return nullptr;
        return std::make_shared<Target>(m_document, Kind::Story, static_cast<int>(next), stories[next]);
    }

private:
    std::shared_ptr<Document> m_document;
    Kind m_kind;
    int m_ordinal;
    Story m_story;
    // The document generation at which m_story's nodes were last looked up.
    std::uint64_t m_generation;
};

// OpenDocument tables are never floating: they wrap no text, and none is made to.
class Table : public stories::TableTarget {
public:
    bool Wraps() override { return false; }
    // Asking for no wrapping is accepted and does nothing.
    void SetWraps(bool wrap) override
    {
        if (wrap)
            throw word::Error("Tables of OpenDocument texts cannot be made to float.");
    }
};

// A paragraph target reports at most its enclosing table. A story reports one table for each
// table:table that is a direct child of its containers, so tables nested in sections or cells are
// not counted. The Table objects carry no node and are all alike.
std::vector<std::shared_ptr<stories::TableTarget>> Target::Tables()
{
    Check();
    std::vector<std::shared_ptr<stories::TableTarget>> tables;
    if (m_kind == Kind::Paragraph) {
        if (EnclosingTable(m_story.containers.front()))
            tables.push_back(std::make_shared<Table>());
        return tables;
    }
    for (pugi::xml_node container : m_story.containers)
        for (auto it = container.children("table:table").begin(); it != container.children("table:table").end(); ++it)
            tables.push_back(std::make_shared<Table>());
    return tables;
}

} // namespace

// The document is held by shared_ptr because every target it hands out keeps it alive through
// shared_from_this; Load must run before any other call.
std::shared_ptr<Document> Document::Open(const std::filesystem::path& path, const Limits& limits)
{
    std::shared_ptr<Document> document(new Document(Package::Open(path, limits)));
    document->Load();
    return document;
}

// Besides finding the body, records the names of every annotation end in content and styles for
// EndsElsewhere. The tracking state as opened is kept twice, so SaveAs can tell whether it
// changed.
void Document::Load()
{
    // A null node when the content has no office:body/office:text; later walks of it then find
    // nothing.
    m_body = m_package->Content().document_element().child("office:body").child("office:text");
    for (pugi::xml_document* part : {&m_package->Content(), &m_package->Styles()})
        Walk(*part, [&](pugi::xml_node node) {
            if (Is(node, "office:annotation-end"))
                m_annotationEnds.insert(node.attribute("office:name").value());
            return true;
        });
    m_revisions.SetBody(m_body);
    m_trackRevisions = m_trackedAsOpened = m_revisions.Tracking();
}

std::string Document::DisplayName() const
{
    return m_package->Quoted();
}

std::u16string Document::Name()
{
    return files::TextOfPath(m_package->Path().filename());
}

// Scans the settings for a non-empty RedlineProtectionKey item; once one is found, the callback
// returns false to end the walk. Only two answers come back: revisions only, or no protection.
int Document::ProtectionType()
{
    // Changes may be recorded only, and their recording be switched off only with a password.
    bool key = false;
    Walk(m_package->Settings(), [&](pugi::xml_node node) {
        if (Is(node, "config:config-item")
            && std::strcmp(node.attribute("config:name").value(), "RedlineProtectionKey") == 0 && *node.text().get())
            key = true;
        return !key;
    });
    return key ? word::wdAllowOnlyRevisions : word::wdNoProtection;
}

// Always throws: the error says whether the document is unprotected or protected by a password
// this code does not remove.
void Document::Unprotect()
{
    if (ProtectionType() == word::wdNoProtection)
        throw word::Error(DisplayName() + " is not protected.");
    throw word::Error(DisplayName()
                          + " is protected with a password; its protection cannot be removed without the password.",
                      word::ErrorKind::Protected);
}

// Stored as UTF-8 and used as the author of revisions recorded afterwards.
void Document::SetAuthor(const std::u16string& name)
{
    m_revisions.author = word::ToUtf8(name);
}

// Results are cached by style name, separately for the content and styles parts, because each part
// has its own automatic styles. For example, automatic P1 without a break, whose parent is a
// common style setting fo:break-before="page", gives breakBefore = '\f'. pageStyle comes only from
// the paragraph's own style.
const Document::StyleFacts& Document::FactsOf(pugi::xml_node paragraph) const
{
    // Paragraphs without a style name get the shared empty facts and are not cached.
    static const StyleFacts kNone;
    const char* name = paragraph.attribute("text:style-name").value();
    if (!*name)
        return kNone;
    // Header and footer paragraphs live in styles.xml, so their automatic styles are looked up
    // there.
    const bool inStyles = m_package->HasStyles() && paragraph.root() == m_package->Styles().root();
    auto& cache = inStyles ? m_stylesStyles : m_contentStyles;
    if (const auto known = cache.find(name); known != cache.end())
        return known->second;
    // The paragraph's own style first (an automatic one of its part), then the common
    // styles it derives from; the first that says decides.
    const pugi::xml_node automatic = inStyles
                                         ? m_package->Styles().document_element().child("office:automatic-styles")
                                         : m_package->Content().document_element().child("office:automatic-styles");
    const pugi::xml_node common = m_package->Styles().document_element().child("office:styles");
    auto find = [&](pugi::xml_node in, const std::string& style) {
        for (pugi::xml_node candidate : in.children("style:style"))
            if (style == candidate.attribute("style:name").value()
                && std::strcmp(candidate.attribute("style:family").value(), "paragraph") == 0)
                return candidate;
        return pugi::xml_node();
    };
    StyleFacts facts;
    bool breakKnown = false;
    bool first = true;
    std::set<std::string> seen;
    // Ends at a style without a parent, at a name already seen (a cycle), or before the 64th
    // style.
    for (std::string style = name; !style.empty() && seen.insert(style).second && seen.size() < 64;) {
        // Only the first step may be an automatic style; parents are always common styles.
        pugi::xml_node found = first ? find(automatic, style) : pugi::xml_node();
        if (!found)
            found = find(common, style);
        if (!found)
            break;
        if (first)
            facts.pageStyle = *found.attribute("style:master-page-name").value() != 0;
        // The nearest style that sets fo:break-before decides; a value other than page or column
        // (such as auto) gives 0 and hides any break further up.
        if (!breakKnown) {
            const pugi::xml_attribute before
                = found.child("style:paragraph-properties").attribute("fo:break-before");
            if (before) {
                breakKnown = true;
                facts.breakBefore = std::strcmp(before.value(), "page") == 0     ? u'\f'
                                    : std::strcmp(before.value(), "column") == 0 ? char16_t(14)
                                                                                  : 0;
            }
        }
        first = false;
        style = found.attribute("style:parent-style-name").value();
    }
    return cache.emplace(name, facts).first->second;
}

char16_t Document::BreakBefore(pugi::xml_node paragraph) const
{
    return FactsOf(paragraph).breakBefore;
}

bool Document::StartsPageStyle(pugi::xml_node paragraph) const
{
    return FactsOf(paragraph).pageStyle;
}

// Every paragraph with the same style in the same part gets the one style made on the first call,
// remembered in m_unbroken. The break is set to "auto" rather than removed, so FactsOf stops there
// instead of inheriting a parent's break.
void Document::ClearBreakBefore(pugi::xml_node paragraph)
{
    // A paragraph's own automatic style, or the common style it names, copied (or derived
    // from) as an automatic style without the break; the same one for every paragraph of a style.
    const bool inStyles = m_package->HasStyles() && paragraph.root() == m_package->Styles().root();
    const std::string name = paragraph.attribute("text:style-name").value();
    std::string& made = m_unbroken[{name, inStyles}];
    if (made.empty()) {
        pugi::xml_node automatic = (inStyles ? m_package->Styles() : m_package->Content())
                                       .document_element()
                                       .child("office:automatic-styles");
        // A part without automatic styles gets the element before its master styles, or else
        // before the body, or else at the end.
        if (!automatic) {
            pugi::xml_node root = (inStyles ? m_package->Styles() : m_package->Content()).document_element();
            const pugi::xml_node before = root.child("office:master-styles") ? root.child("office:master-styles")
                                                                             : root.child("office:body");
            automatic = before ? root.insert_child_before("office:automatic-styles", before)
                               : root.append_child("office:automatic-styles");
        }
        pugi::xml_node own;
        // When several automatic styles share the name, the last one is copied.
        for (pugi::xml_node style : automatic.children("style:style"))
            if (name == style.attribute("style:name").value())
                own = style;
        // Tries QmP1, QmP2 and so on until the name is not taken by an automatic style of this
        // part; with QmP1 taken, the result is QmP2.
        for (int n = 1; made.empty() || automatic.find_child_by_attribute("style:style", "style:name", made.c_str());
             ++n)
            made = "QmP" + std::to_string(n);
        pugi::xml_node copy;
        if (own) {
            copy = automatic.append_copy(own);
            copy.attribute("style:name").set_value(made.c_str());
        } else {
            copy = automatic.append_child("style:style");
            copy.append_attribute("style:name") = made.c_str();
            copy.append_attribute("style:family") = "paragraph";
            if (!name.empty())
                copy.append_attribute("style:parent-style-name") = name.c_str();
        }
        pugi::xml_node properties = copy.child("style:paragraph-properties");
        if (!properties)
            properties = copy.append_child("style:paragraph-properties");
        properties.remove_attribute("fo:break-before");
        properties.append_attribute("fo:break-before") = "auto";
    }
    // A paragraph without a style-name attribute gets one.
    if (!paragraph.attribute("text:style-name"))
        paragraph.append_attribute("text:style-name");
    paragraph.attribute("text:style-name").set_value(made.c_str());
}

// An empty name never ends elsewhere. The set is filled once at Load and is not updated by edits.
bool Document::EndsElsewhere(const char* annotationName) const
{
    return *annotationName && m_annotationEnds.count(annotationName) > 0;
}

// Cached until MakeShown resets m_mastersKnown. The first paragraph or table of the body
// contributes Standard (or the first master page) unless its style names a master page. Every
// later style that names one adds it too.
const std::vector<pugi::xml_node>& Document::MasterPagesInUse()
{
    if (m_mastersKnown)
        return m_masters;
    m_mastersKnown = true;
    const pugi::xml_node masters = m_package->Styles().document_element().child("office:master-styles");
    std::map<std::string, pugi::xml_node> byName;
    for (pugi::xml_node master : masters.children("style:master-page"))
        byName.emplace(master.attribute("style:name").value(), master);
    // Filled from the content's automatic styles, then the common styles; a common style with the
    // same name overwrites the entry.
    std::map<std::string, std::string> masterOf; // paragraph or table style -> master page
    auto collect = [&](pugi::xml_node styles) {
        for (pugi::xml_node style : styles.children("style:style"))
            if (*style.attribute("style:master-page-name").value())
                masterOf[style.attribute("style:name").value()] = style.attribute("style:master-page-name").value();
    };
    collect(m_package->Content().document_element().child("office:automatic-styles"));
    collect(m_package->Styles().document_element().child("office:styles"));
    std::vector<pugi::xml_node>& used = m_masters;
    used.clear();
    std::set<std::string> seen;
    auto use = [&](const std::string& name) {
        // A page style's next style is in use too once it is (a first page's).
        for (std::string at = name; !at.empty() && byName.count(at) && seen.insert(at).second;) {
            used.push_back(byName[at]);
            at = byName[at].attribute("style:next-style-name").value();
        }
    };
    bool first = true;
    Walk(m_body, [&](pugi::xml_node node) {
        if (Is(node, "text:tracked-changes") || Is(node, "office:forms"))
            return false;
        // An unstyled paragraph gets "" rather than null from value(), so it still counts as the
        // first element.
        const char* style = IsParagraph(node) ? node.attribute("text:style-name").value()
                            : Is(node, "table:table") ? node.attribute("table:style-name").value()
                                                       : nullptr;
        // Other nodes are walked into, except frames, whose paragraphs do not pick page styles.
        if (!style)
            return !Is(node, "draw:frame");
        const auto master = masterOf.find(style);
        if (first && master == masterOf.end())
            use(byName.count("Standard") ? "Standard" : (masters.child("style:master-page")
                                                              ? masters.child("style:master-page").attribute("style:name").value()
                                                              : ""));
        first = false;
        if (master != masterOf.end())
            use(master->second);
        // Goes on into tables, to reach the paragraphs in their cells, but not into paragraphs.
        return Is(node, "table:table");
    });
    // A body with no paragraph or table still uses Standard or the first master page.
    if (first && masters.child("style:master-page"))
        use(byName.count("Standard") ? "Standard" : masters.child("style:master-page").attribute("style:name").value());
    return used;
}

// A missing child is a null node whose display value is empty, so the result is null both when the
// element is missing and when it is hidden with style:display="false".
pugi::xml_node Document::HeaderFooter(pugi::xml_node master, const char* name) const
{
    const pugi::xml_node element = master.child(name);
    if (std::strcmp(element.attribute("style:display").value(), "false") == 0)
        return {};
    return element;
}

// The lookup is repeated after FindStories, because for note, comment and frame types
// FindBodyStories has already filled m_stories; emplace then leaves that entry alone. The returned
// reference points into the cache, which MakeShown clears.
const std::vector<Story>& Document::StoriesOf(int type)
{
    auto cached = m_stories.find(type);
    if (cached == m_stories.end()) {
        std::vector<odf::Story> found = FindStories(type);
        cached = m_stories.find(type);
        if (cached == m_stories.end())
            cached = m_stories.emplace(type, std::move(found)).first;
    }
    return cached->second;
}

// The main text is one story, the body. Each header or footer type gives one story per master page
// in use that shows that element. Unknown types give none.
std::vector<Story> Document::FindStories(int type)
{
    std::vector<odf::Story> stories;
    switch (type) {
    case word::wdMainTextStory: stories.push_back({type, {m_body}, false, true}); break;
    case word::wdFootnotesStory:
    case word::wdEndnotesStory:
    case word::wdCommentsStory:
    case word::wdTextFrameStory:
        FindBodyStories();
        // FindBodyStories fills all four of these types at once, and this type's entry is returned
        // as a copy.
        return m_stories[type];
    default: {
        const auto kind = std::find_if(std::begin(kHeaderFooters), std::end(kHeaderFooters),
                                       [&](const HeaderFooterKind& k) { return k.type == type; });
        if (kind == std::end(kHeaderFooters))
            break;
        for (pugi::xml_node master : MasterPagesInUse())
            if (const pugi::xml_node element = HeaderFooter(master, kind->name))
                stories.push_back({type, {element}, true, false});
        break;
    }
    }
    return stories;
}

// Footnotes, endnotes and comments each become one story with a container per note body or
// annotation. Each text box, or shape holding paragraphs, becomes its own frame story. Notes and
// comments are taken from the body only; frames from headers and footers are marked as in the
// styles part and are not recorded.
void Document::FindBodyStories()
{
    odf::Story footnotes{word::wdFootnotesStory, {}, false, true};
    odf::Story endnotes{word::wdEndnotesStory, {}, false, true};
    odf::Story comments{word::wdCommentsStory, {}, false, false};
    std::vector<odf::Story> frames, inNotes;
    // The body's boxes and shapes, then the headers' and footers', then those in notes and comments.
    auto walk = [&](pugi::xml_node root, bool inStyles) {
        // A stack of the notes and comments that enclose the current node; a frame found while it
        // is non-empty belongs to a note or comment.
        std::vector<pugi::xml_node> open; // the notes and comments being walked through
        Walk(root, [&](pugi::xml_node node) {
            // Pops the notes and comments the walk has left, so the top is always an ancestor of
            // the current node.
            while (!open.empty() && !(node.parent() == open.back() || IsBelow(node, open.back())))
                open.pop_back();
            if (Is(node, "text:tracked-changes"))
                return false;
            if (!inStyles && Is(node, "office:annotation")) {
                comments.containers.push_back(node);
                open.push_back(node);
            } else if (!inStyles && Is(node, "text:note")) {
                // Any note class other than "endnote", including a missing one, counts as a
                // footnote.
                const bool foot = std::strcmp(node.attribute("text:note-class").value(), "endnote") != 0;
                (foot ? footnotes : endnotes).containers.push_back(node.child("text:note-body"));
                open.push_back(node);
            } else if (Is(node, "draw:text-box") || (IsShape(node) && HoldsParagraphs(node))) {
                (open.empty() ? frames : inNotes).push_back({word::wdTextFrameStory, {node}, inStyles, !inStyles});
            }
            return true;
        });
    };
    walk(m_body, false);
    for (pugi::xml_node master : MasterPagesInUse())
        for (const char* name : kMasterOrder)
            if (const pugi::xml_node element = HeaderFooter(master, name))
                walk(element, true);
    // Frames inside notes and comments come after all other frames.
    frames.insert(frames.end(), inNotes.begin(), inNotes.end());
    for (odf::Story* story : {&footnotes, &endnotes, &comments})
        m_stories[story->type] = story->containers.empty() ? std::vector<odf::Story>{} : std::vector<odf::Story>{*story};
    m_stories[word::wdTextFrameStory] = std::move(frames);
}

// Asks for every type from main text to first-page footer; each answer is computed once and
// cached.
std::vector<int> Document::StoryTypesPresent()
{
    std::vector<int> types;
    for (int type = word::wdMainTextStory; type <= word::wdFirstPageFooterStory; ++type)
        if (!StoriesOf(type).empty())
            types.push_back(type);
    return types;
}

// A Fixed target: it never finds its nodes again after edits.
std::shared_ptr<stories::RangeTarget> Document::StoryTarget(odf::Story story)
{
    return std::make_shared<Target>(shared_from_this(), Target::Kind::Fixed, 0, std::move(story));
}

// Always the first story of the type; the story is absent when none exists.
std::shared_ptr<stories::RangeTarget> Document::Story(int type)
{
    const auto& stories = StoriesOf(type);
    if (stories.empty())
        throw word::Error("The story of this range no longer exists in " + DisplayName() + ".");
    return std::make_shared<Target>(shared_from_this(), Target::Kind::Story, 0, stories.front());
}

// The body's top-level paragraphs in document order: the walk does not go into paragraphs, tracked
// changes, forms or frames. It does go into tables, lists and sections. The list is cached until
// Edited runs, or until SetParagraphText splits a paragraph.
const std::vector<pugi::xml_node>& Document::Paragraphs()
{
    if (m_paragraphsValid)
        return m_paragraphs;
    m_paragraphs.clear();
    Walk(m_body, [&](pugi::xml_node node) {
        if (IsParagraph(node)) {
            m_paragraphs.push_back(node);
            return false;
        }
        // An index's entries are the office's to compute.
        return !Is(node, "text:tracked-changes") && !Is(node, "text:index-body") && !Is(node, "office:forms")
               && !Is(node, "draw:frame");
    });
    m_paragraphsValid = true;
    return m_paragraphs;
}

// The paragraph is given by its position, so Check can find it again in a re-read list after
// edits.
std::shared_ptr<stories::RangeTarget> Document::Paragraph(int index)
{
    return std::make_shared<Target>(shared_from_this(), Target::Kind::Paragraph, index,
                                    odf::Story{word::wdMainTextStory,
                                               {Paragraphs()[static_cast<std::size_t>(index)]},
                                               false,
                                               true});
}

// Only the first master page in use is consulted. Name is set whenever one exists, even when the
// element it names is missing or hidden, so MakeShown can use it.
pugi::xml_node Document::ShownElement(int seek, const char** name)
{
    const std::vector<pugi::xml_node> masters = MasterPagesInUse();
    if (masters.empty()) {
        *name = nullptr;
        return {};
    }
    const pugi::xml_node master = masters.front();
    if (seek == word::wdSeekCurrentPageHeader || seek == word::wdSeekCurrentPageFooter) {
        const bool header = seek == word::wdSeekCurrentPageHeader;
        // Page one shows the first-page header when the page style has one.
        const char* first = header ? "style:header-first" : "style:footer-first";
        *name = HeaderFooter(master, first) ? first : header ? "style:header" : "style:footer";
    } else {
        // 1 to 6: primary, first-page and even header, then the same footers.
        static const char* const kSeeks[] = {"style:header",      "style:header-first", "style:header-left",
                                             "style:footer",      "style:footer-first", "style:footer-left"};
        *name = kSeeks[(seek - 1) % 6];
    }
    return HeaderFooter(master, *name);
}

// Null when the page style lacks or hides the element. Any header variant is reported as the
// primary header story, and any footer variant as the primary footer.
std::shared_ptr<stories::RangeTarget> Document::Shown(int seek)
{
    if (seek == word::wdSeekMainDocument)
        return StoryTarget({word::wdMainTextStory, {m_body}, false, true});
    const char* name = nullptr;
    const pugi::xml_node element = ShownElement(seek, &name);
    if (!element)
        return nullptr;
    // The 12-character prefix matches style:header, style:header-left and style:header-first.
    const bool header = std::strncmp(name, "style:header", 12) == 0;
    return StoryTarget({header ? word::wdPrimaryHeaderStory : word::wdPrimaryFooterStory, {element}, true, false});
}

// Builds the element ShownElement names on the first master page in use, with one empty paragraph.
// Any existing element of that name is removed first. The story, master and paragraph-target
// caches all become stale, so they are cleared or bumped.
std::shared_ptr<stories::RangeTarget> Document::MakeShown(int seek)
{
    const char* name = nullptr;
    ShownElement(seek, &name);
    const std::vector<pugi::xml_node> masters = MasterPagesInUse();
    if (!name || masters.empty())
        throw word::Error(DisplayName() + " has no page style to give a header or footer.");
    pugi::xml_node master = masters.front();
    // In its place among the page style's headers and footers.
    const auto at = std::find_if(std::begin(kMasterOrder), std::end(kMasterOrder),
                                 [&](const char* n) { return std::strcmp(n, name) == 0; });
    pugi::xml_node after;
    // For example, making style:footer on a master page with style:header and style:header-left
    // puts it after style:header-left; with no earlier element present, it becomes the first
    // child.
    for (auto it = std::begin(kMasterOrder); it != at; ++it)
        if (pugi::xml_node earlier = master.child(*it))
            after = earlier;
    master.remove_child(name); // one switched off by style:display
    pugi::xml_node element = after ? master.insert_child_after(name, after) : master.prepend_child(name);
    pugi::xml_node paragraph = element.append_child("text:p");
    const bool header = std::strncmp(name, "style:header", 12) == 0;
    const char* style = header ? "Header" : "Footer";
    // The paragraph gets the common Header or Footer style only when styles.xml defines one.
    for (pugi::xml_node candidate : m_package->Styles().document_element().child("office:styles").children("style:style"))
        if (std::strcmp(candidate.attribute("style:name").value(), style) == 0) {
            paragraph.append_attribute("text:style-name") = style;
            break;
        }
    m_package->StylesChanged();
    m_stories.clear();
    m_mastersKnown = false;
    ++m_generation;
    ++m_edits;
    return StoryTarget({header ? word::wdPrimaryHeaderStory : word::wdPrimaryFooterStory, {element}, true, false});
}

// Returns the one Revisions object every time, set to record only when tracking is on and the
// story is one whose edits are recorded. The date is refreshed on each call.
Revisions* Document::Recorder(const odf::Story& story)
{
    m_revisions.recording = m_trackRevisions && story.recorded;
    if (m_revisions.recording)
        m_revisions.date = stories::UtcNow();
    return &m_revisions;
}

// The generation makes targets find their nodes again, and the edit count makes cached no-match
// results stale.
void Document::Edited(const odf::Story& story)
{
    if (story.inStyles)
        m_package->StylesChanged();
    else
        m_package->ContentChanged();
    ++m_generation;
    ++m_edits;
    m_paragraphsValid = false;
}

std::u16string Document::Text(const odf::Story& story)
{
    return StoryText(story.containers, *this).Text();
}

// A search with no match is cached by the story's first container, its container count and the
// request options, and stays valid until m_edits changes. A cache hit adds the earlier skipped
// count to the report. When matches are to be kept and some were skipped, the search runs again.
int Document::ReplaceAll(const odf::Story& story, const stories::FindRequest& request, stories::FindReport& report)
{
    const auto compiled = request.regex ? m_regexes.Compiled(request.text, request.matchCase) : nullptr;
    // A search that found nothing finds nothing again until something is edited (space collapsing repeats it).
    const NoMatchKey key{story.containers.empty() ? std::size_t{0} : story.containers.front().hash_value(),
                         story.containers.size(),
                         request.text,
                         request.matchCase,
                         request.matchWholeWord,
                         request.regex};
    const bool keeping = request.keepMatches > 0;
    // The cached skipped count is the difference in report.skipped made by the run that found
    // nothing.
    if (const auto known = m_noMatch.find(key);
        known != m_noMatch.end() && known->second.edits == m_edits && !(keeping && known->second.skipped > 0)) {
        report.skipped += known->second.skipped;
        return 0;
    }
    const int skippedBefore = report.skipped;
    const int count = StoryText(story.containers, *this, Recorder(story)).ReplaceAll(request, &report, compiled);
    if (count > 0)
        Edited(story);
    else
        m_noMatch[key] = {m_edits, report.skipped - skippedBefore};
    return count;
}

// Runs without a recorder and marks nothing as edited.
bool Document::Finds(const odf::Story& story, const stories::FindRequest& request, stories::FindReport& report)
{
    // A search that changes nothing (a match replaced by itself is found too).
    return StoryText(story.containers, *this).Finds(request, &report);
}

// Text that is already equal is left alone, so nothing is marked changed and no revision is
// recorded.
void Document::SetText(const odf::Story& story, const std::u16string& text)
{
    StoryText storyText(story.containers, *this, Recorder(story));
    if (storyText.Text() == text)
        return;
    storyText.SetText(text);
    Edited(story);
}

// Unlike Edited, this keeps the generation unless the paragraph split, so other paragraph targets
// keep their nodes. The caller's containers are replaced with the nodes after the edit.
void Document::SetParagraphText(std::vector<pugi::xml_node>& paragraph, const std::u16string& text)
{
    StoryText storyText(paragraph, *this, Recorder({word::wdMainTextStory, paragraph, false, true}));
    if (storyText.Text() == text)
        return;
    storyText.SetText(text);
    m_package->ContentChanged();
    ++m_edits;
    paragraph = storyText.Containers();
    const auto mark = text.find(word::kParagraphMark);
    // A paragraph mark before the last character means a split: for text a, mark, b, the mark is
    // at 1 and 2 < 3. A mark at the very end alone does not count.
    if (mark != std::u16string::npos && mark + 1 < text.size()) {
        // The paragraph split: the list of paragraphs is read again.
        m_paragraphsValid = false;
        ++m_generation;
    }
}

// The tracking setting is written into the content only when it differs from the state as opened
// or last saved.
files::PendingSave Document::SaveAs(const std::filesystem::path& path)
{
    if (m_trackRevisions != m_trackedAsOpened) {
        m_revisions.SetTracking(m_trackRevisions);
        m_package->ContentChanged();
        m_trackedAsOpened = m_trackRevisions;
    }
    return m_package->SaveAs(path);
}

} // namespace odf
