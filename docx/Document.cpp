#include "docx/Document.h"

#include "automation/WordAutomation.h"
#include "docx/Error.h"
#include "stories/RegexFind.h"
#include "stories/SystemUser.h"
#include "stories/XmlWalk.h"
#include "files/FileName.h"
#include "docx/StoryNodes.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <utility>

namespace docx {

using stories::Walk;

namespace {

const char* const kRelTransitional = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const char* const kRelStrict = "http://purl.oclc.org/ooxml/officeDocument/relationships/";
const char* const kNsW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const char* const kNsWStrict = "http://purl.oclc.org/ooxml/wordprocessingml/main";
const char* const kNsR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const kNsRStrict = "http://purl.oclc.org/ooxml/officeDocument/relationships";

bool Is(pugi::xml_node node, const char* name)
{
    return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool OnValue(const char* value)
{
    return std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0 || std::strcmp(value, "on") == 0;
}

// A toggle element such as w:titlePg: present and not switched off.
bool Toggle(pugi::xml_node element)
{
    if (!element)
        return false;
    const pugi::xml_attribute val = element.attribute("w:val");
    return !val || OnValue(val.value());
}


std::vector<pugi::xml_node> Descendants(pugi::xml_node root, const char* name)
{
    std::vector<pugi::xml_node> found;
    Walk(root, [&](pugi::xml_node node) {
        if (Is(node, name))
            found.push_back(node);
        return true;
    });
    return found;
}

std::vector<std::pair<std::string, std::string>> SortedAttributes(pugi::xml_node element)
{
    std::vector<std::pair<std::string, std::string>> attributes;
    for (pugi::xml_attribute a : element.attributes())
        attributes.emplace_back(a.name(), a.value());
    std::sort(attributes.begin(), attributes.end());
    return attributes;
}

pugi::xml_node InnermostTable(pugi::xml_node node)
{
    for (pugi::xml_node up = node.parent(); up; up = up.parent()) {
        if (Is(up, "w:tbl"))
            return up;
        if (Is(up, "w:txbxContent"))
            break;
    }
    return {};
}

// The id of the header or footer reference, whatever prefix the relationships namespace uses.
std::string ReferenceId(pugi::xml_node reference)
{
    if (const pugi::xml_attribute id = reference.attribute("r:id"))
        return id.value();
    for (pugi::xml_attribute a : reference.attributes()) {
        if (EndsWith(a.name(), ":id"))
            return a.value();
    }
    return {};
}

// Word writes the main namespace as "w:"; a few producers bind another prefix or make it the
// default. The tree is brought to "w:" once, so every lookup can use Word's own names.
void UseWordPrefix(pugi::xml_document& xml)
{
    pugi::xml_node root = xml.document_element();
    std::string prefix;
    bool byDefault = false;
    std::string uri;
    for (pugi::xml_attribute a : root.attributes()) {
        const std::string name = a.name();
        const bool main = std::strcmp(a.value(), kNsW) == 0 || std::strcmp(a.value(), kNsWStrict) == 0;
        if (!main)
            continue;
        if (name == "xmlns:w")
            return;
        if (name == "xmlns") {
            byDefault = true;
            uri = a.value();
        } else if (name.rfind("xmlns:", 0) == 0 && prefix.empty()) {
            prefix = name.substr(6) + ":";
            uri = a.value();
        }
    }
    if ((prefix.empty() && !byDefault) || root.attribute("xmlns:w"))
        return; // "w" bound to something else: leave the part as it is
    auto rename = [&](const char* name) -> std::string {
        if (!prefix.empty() && std::strncmp(name, prefix.c_str(), prefix.size()) == 0)
            return "w:" + std::string(name + prefix.size());
        return {};
    };
    root.append_attribute("xmlns:w") = uri.c_str();
    auto visit = [&](pugi::xml_node node) {
        std::string renamed = rename(node.name());
        if (renamed.empty() && byDefault && !std::strchr(node.name(), ':'))
            renamed = "w:" + std::string(node.name());
        if (!renamed.empty())
            node.set_name(renamed.c_str());
        for (pugi::xml_attribute a : node.attributes()) {
            const std::string attribute = rename(a.name());
            if (!attribute.empty())
                a.set_name(attribute.c_str());
        }
        return true;
    };
    visit(root);
    Walk(root, visit);
}

} // namespace

DocumentModel::DocumentModel(std::unique_ptr<Package> package) : m_package(std::move(package)) {}

std::shared_ptr<DocumentModel> DocumentModel::Open(const std::filesystem::path& path, const Limits& limits)
{
    std::shared_ptr<DocumentModel> model(new DocumentModel(Package::Open(path, limits)));
    model->Load();
    return model;
}

std::shared_ptr<DocumentModel> DocumentModel::Blank(const Limits& limits)
{
    std::shared_ptr<DocumentModel> model(new DocumentModel(Package::Blank(limits)));
    model->Load();
    return model;
}

void DocumentModel::Load()
{
    m_mainPart = m_package->MainPartName();
    UseWordPrefix(m_package->Xml(m_mainPart));
    pugi::xml_node root = m_package->Xml(m_mainPart).document_element();
    m_body = root.child("w:body");
    if (!m_body)
        throw Error(DisplayName() + " cannot be opened: its main part holds no document body.",
                    word::ErrorKind::Damaged);
    // Every story part is read now, so that a damaged one fails the opening and not a later edit.
    // The styles are read only when a new header or footer looks for its style.
    for (const Relationship& rel : m_package->Relationships(m_mainPart)) {
        if (rel.external || rel.targetPart.empty() || !m_package->HasPart(rel.targetPart))
            continue;
        for (const char* kind : {"/header", "/footer", "/footnotes", "/endnotes", "/comments", "/settings"}) {
            if (EndsWith(rel.type, kind)) {
                UseWordPrefix(m_package->Xml(rel.targetPart));
                break;
            }
        }
    }
    const std::string settings = RelatedPart("settings");
    if (!settings.empty())
        m_trackRevisions = Toggle(m_package->Xml(settings).document_element().child("w:trackRevisions"));
    m_package->ForgetUnparsed();
    // New ids stay unique among every annotation of every story part.
    m_revisions.learnIds = [this](Revisions& revisions) {
        revisions.KnowIds(m_package->Xml(m_mainPart).document_element());
        for (const Relationship& rel : m_package->Relationships(m_mainPart)) {
            if (rel.external || rel.targetPart.empty() || !m_package->HasPart(rel.targetPart))
                continue;
            for (const char* kind : {"/header", "/footer", "/footnotes", "/endnotes", "/comments"}) {
                if (EndsWith(rel.type, kind)) {
                    revisions.KnowIds(m_package->Xml(rel.targetPart).document_element());
                    break;
                }
            }
        }
    };
}

std::u16string DocumentModel::Name() const
{
    return files::TextOfPath(m_package->Path().filename());
}

std::string DocumentModel::DisplayName() const
{
    return "\"" + files::ShownPath(m_package->Path().filename()) + "\"";
}

std::string DocumentModel::RelatedPart(const std::string& typeSuffix)
{
    for (const Relationship& rel : m_package->Relationships(m_mainPart)) {
        if (!rel.external && EndsWith(rel.type, "/" + typeSuffix) && m_package->HasPart(rel.targetPart))
            return rel.targetPart;
    }
    return {};
}

std::vector<pugi::xml_node> DocumentModel::Sections() const
{
    if (m_sectionsAt == m_mainEdits)
        return m_sections;
    std::vector<pugi::xml_node>& sections = m_sections;
    sections.clear();
    Walk(m_body, [&](pugi::xml_node node) {
        if (Is(node, "w:p")) {
            if (pugi::xml_node sectPr = node.child("w:pPr").child("w:sectPr"))
                sections.push_back(sectPr);
            return false;
        }
        if (Is(node, "w:sectPr")) {
            if (node.parent() == m_body)
                sections.push_back(node);
            return false;
        }
        return !Is(node, "w:tbl") && !Is(node, "mc:Fallback");
    });
    m_sectionsAt = m_mainEdits;
    return sections;
}

std::map<std::string, std::string> DocumentModel::StoryPartsById()
{
    std::map<std::string, std::string> parts;
    for (const Relationship& rel : m_package->Relationships(m_mainPart)) {
        if (!rel.external && m_package->HasPart(rel.targetPart))
            parts.emplace(rel.id, rel.targetPart);
    }
    return parts;
}

std::string DocumentModel::HeaderFooterTarget(pugi::xml_node sectPr, HeaderKind kind, const std::string& refType,
                                              const std::map<std::string, std::string>& partsById)
{
    const char* element = kind == HeaderKind::Header ? "w:headerReference" : "w:footerReference";
    for (pugi::xml_node reference : sectPr.children(element)) {
        const std::string type = reference.attribute("w:type").as_string("default");
        if (type != refType)
            continue;
        const auto part = partsById.find(ReferenceId(reference));
        if (part != partsById.end())
            return part->second;
    }
    return {};
}

Story DocumentModel::MainStory() const
{
    return Story{word::wdMainTextStory, m_mainPart, {m_body}, {}};
}

Story DocumentModel::HeaderFooterStory(const std::string& part)
{
    const bool header = Is(m_package->Xml(part).document_element(), "w:hdr");
    return Story{header ? word::wdPrimaryHeaderStory : word::wdPrimaryFooterStory,
                 part,
                 {m_package->Xml(part).document_element()},
                 {}};
}

const std::vector<Story>& DocumentModel::StoriesOf(int type)
{
    // Story lists change only when a part is added (a header typed into): no text edit adds or
    // removes a section break, a text box or a note (what moves keeps its nodes). Loops over
    // every story stay linear, and none goes through every node again after each edit.
    const std::uint64_t version = type == word::wdMainTextStory ? 0 : m_partsAdded;
    auto cached = m_storyCache.find(type);
    if (cached != m_storyCache.end() && cached->second.first == version)
        return cached->second.second;
    std::vector<Story> stories = FindStories(type);
    if (cached == m_storyCache.end())
        cached = m_storyCache.emplace(type, std::make_pair(version, std::vector<Story>())).first;
    cached->second = {version, std::move(stories)};
    return cached->second.second;
}

std::vector<Story> DocumentModel::FindStories(int type)
{
    std::vector<Story> stories;
    auto notes = [&](const char* relSuffix, const char* element) {
        const std::string part = RelatedPart(relSuffix);
        if (part.empty())
            return;
        Story story{type, part, {}, {}};
        for (pugi::xml_node note : m_package->Xml(part).document_element().children(element)) {
            const std::string noteType = note.attribute("w:type").as_string("normal");
            if (noteType == "normal")
                story.containers.push_back(note);
        }
        if (!story.containers.empty())
            stories.push_back(std::move(story));
    };
    switch (type) {
    case word::wdMainTextStory: stories.push_back(MainStory()); break;
    case word::wdFootnotesStory: notes("footnotes", "w:footnote"); break;
    case word::wdEndnotesStory: notes("endnotes", "w:endnote"); break;
    case word::wdCommentsStory: notes("comments", "w:comment"); break;
    case word::wdTextFrameStory: stories = TextFrameStories(); break;
    case word::wdEvenPagesHeaderStory:
    case word::wdPrimaryHeaderStory:
    case word::wdEvenPagesFooterStory:
    case word::wdPrimaryFooterStory:
    case word::wdFirstPageHeaderStory:
    case word::wdFirstPageFooterStory: {
        const bool header = type == word::wdEvenPagesHeaderStory || type == word::wdPrimaryHeaderStory
                            || type == word::wdFirstPageHeaderStory;
        const std::string refType
            = type == word::wdEvenPagesHeaderStory || type == word::wdEvenPagesFooterStory
                  ? "even"
                  : (type == word::wdFirstPageHeaderStory || type == word::wdFirstPageFooterStory ? "first"
                                                                                                  : "default");
        std::set<std::string> seen;
        const auto partsById = StoryPartsById();
        for (pugi::xml_node sectPr : Sections()) {
            const std::string part
                = HeaderFooterTarget(sectPr, header ? HeaderKind::Header : HeaderKind::Footer, refType, partsById);
            if (part.empty() || !seen.insert(part).second)
                continue;
            stories.push_back(Story{type, part, {m_package->Xml(part).document_element()}, {}});
        }
        break;
    }
    default: break;
    }
    return stories;
}

std::vector<int> DocumentModel::StoryTypesPresent()
{
    std::vector<int> types;
    for (int type = word::wdMainTextStory; type <= word::wdFirstPageFooterStory; ++type) {
        if (!StoriesOf(type).empty())
            types.push_back(type);
    }
    return types;
}

std::vector<Story> DocumentModel::TextFrameStories()
{
    std::vector<Story> stories;
    AppendTextFrames(m_mainPart, stories);
    std::set<std::string> seen{m_mainPart};
    for (int type = word::wdEvenPagesHeaderStory; type <= word::wdFirstPageFooterStory; ++type) {
        for (const Story& story : StoriesOf(type)) {
            if (seen.insert(story.part).second)
                AppendTextFrames(story.part, stories);
        }
    }
    for (const char* kind : {"footnotes", "endnotes", "comments"}) {
        const std::string part = RelatedPart(kind);
        if (!part.empty() && seen.insert(part).second)
            AppendTextFrames(part, stories);
    }
    return stories;
}

void DocumentModel::AppendTextFrames(const std::string& part, std::vector<Story>& out)
{
    // No edit adds a text box: a part read without one needs no walk.
    if (!m_package->MayHoldTextBoxes(part))
        return;
    pugi::xml_node root = m_package->Xml(part).document_element();
    std::vector<pugi::xml_node> boxes;
    std::map<pugi::xml_node, pugi::xml_node> fallbackOf; // Choice copy -> Fallback copy
    std::set<pugi::xml_node> isFallback;
    Walk(root, [&](pugi::xml_node node) {
        if (Is(node, "w:txbxContent")) {
            boxes.push_back(node);
        } else if (Is(node, "mc:AlternateContent")) {
            const pugi::xml_node choice = node.child("mc:Choice");
            const pugi::xml_node fallback = node.child("mc:Fallback");
            if (choice && fallback) {
                const auto chosen = Descendants(choice, "w:txbxContent");
                const auto copies = Descendants(fallback, "w:txbxContent");
                if (chosen.size() == copies.size()) {
                    for (std::size_t i = 0; i < chosen.size(); ++i) {
                        fallbackOf[chosen[i]] = copies[i];
                        isFallback.insert(copies[i]);
                    }
                }
            }
        }
        return true;
    });

    // Linked VML boxes: mso-next-textbox:#id names the shape the text flows on to.
    std::map<std::string, pugi::xml_node> boxOfShape;
    std::map<pugi::xml_node, std::string> nextShape;
    for (pugi::xml_node box : boxes) {
        if (isFallback.count(box) || !Is(box.parent(), "v:textbox"))
            continue;
        const pugi::xml_node textbox = box.parent();
        const std::string shapeId = textbox.parent().attribute("id").as_string();
        if (!shapeId.empty())
            boxOfShape.emplace(shapeId, box);
        const std::string style = textbox.attribute("style").as_string();
        const auto at = style.find("mso-next-textbox:");
        if (at != std::string::npos) {
            std::string next = style.substr(at + std::strlen("mso-next-textbox:"));
            next = next.substr(0, next.find(';'));
            next.erase(std::remove(next.begin(), next.end(), ' '), next.end());
            if (!next.empty() && next.front() == '#')
                next.erase(0, 1);
            if (!next.empty()) {
                nextShape[box] = next;
            }
        }
    }

    std::set<pugi::xml_node> pointedAt; // boxes the text flows into from another box
    for (const auto& [from, to] : nextShape) {
        const auto target = boxOfShape.find(to);
        if (target != boxOfShape.end() && target->second != from)
            pointedAt.insert(target->second);
    }
    std::set<pugi::xml_node> used;
    auto chainFrom = [&](pugi::xml_node box) {
        Story story{word::wdTextFrameStory, part, {}, {}};
        for (pugi::xml_node link = box; link && used.insert(link).second;) {
            story.containers.push_back(link);
            if (const auto mirror = fallbackOf.find(link); mirror != fallbackOf.end())
                story.mirrors.push_back(mirror->second);
            const auto next = nextShape.find(link);
            const auto target = next != nextShape.end() ? boxOfShape.find(next->second) : boxOfShape.end();
            link = target != boxOfShape.end() ? target->second : pugi::xml_node();
        }
        out.push_back(std::move(story));
    };
    for (pugi::xml_node box : boxes) {
        if (!isFallback.count(box) && !used.count(box) && !pointedAt.count(box))
            chainFrom(box);
    }
    // What is left are chains that loop back on themselves; each is still one story.
    for (pugi::xml_node box : boxes) {
        if (!isFallback.count(box) && !used.count(box))
            chainFrom(box);
    }
}

const std::vector<pugi::xml_node>& DocumentModel::Paragraphs()
{
    if (m_paragraphsValid)
        return m_paragraphs;
    m_paragraphs.clear();
    Walk(m_body, [&](pugi::xml_node node) {
        if (Is(node, "w:p")) {
            if (!m_revisions.Joined(node))
                m_paragraphs.push_back(node);
            return false;
        }
        return !Is(node, "w:txbxContent") && !Is(node, "mc:Fallback") && !Is(node, "w:sectPr");
    });
    m_paragraphsValid = true;
    return m_paragraphs;
}

std::vector<pugi::xml_node> DocumentModel::ParagraphChain(pugi::xml_node p)
{
    std::vector<pugi::xml_node> chain{p};
    for (pugi::xml_node previous = p.previous_sibling(); previous; previous = previous.previous_sibling()) {
        if (previous.type() != pugi::node_element || IsRangeMarker(previous))
            continue;
        if (!Is(previous, "w:p") || !m_revisions.Joined(previous))
            break;
        chain.push_back(previous);
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

const std::vector<FrameInfo>& DocumentModel::Frames()
{
    if (!m_framesValid) {
        m_frames = FindFrames();
        m_framesValid = true;
    }
    return m_frames;
}

void DocumentModel::FramesRemoved(std::vector<FrameInfo> before, pugi::xml_node within, bool wasValid)
{
    // The frame-removal loop asks for the count after every removal; the rest of the list still holds.
    if (!wasValid)
        return;
    auto descends = [&](const FrameInfo& frame) {
        for (pugi::xml_node up = frame.floatingTable ? frame.table : frame.paragraphs.front(); up; up = up.parent()) {
            if (up == within)
                return true;
        }
        return false;
    };
    // A table nested in the one made in-line keeps its own position.
    auto removed = [&](const FrameInfo& frame) { return frame.floatingTable ? frame.table == within : true; };
    // Frames are in document order, so those inside one element follow each other.
    const auto first = std::find_if(before.begin(), before.end(), descends);
    const auto last = std::find_if_not(first, before.end(), descends);
    before.erase(std::remove_if(first, last, removed), last);
    m_frames = std::move(before);
    m_framesValid = true;
}

std::vector<FrameInfo> DocumentModel::FindFrames()
{
    std::vector<FrameInfo> frames;
    pugi::xml_node previousParagraph;
    Walk(m_body, [&](pugi::xml_node node) {
        if (Is(node, "w:tbl")) {
            if (node.child("w:tblPr").child("w:tblpPr")) {
                FrameInfo frame;
                frame.table = node;
                frame.floatingTable = true;
                frames.push_back(frame);
            }
            return true;
        }
        if (Is(node, "w:p")) {
            const pugi::xml_node framePr = node.child("w:pPr").child("w:framePr");
            if (framePr) {
                const bool continues
                    = !frames.empty() && !frames.back().floatingTable
                      && frames.back().paragraphs.back() == previousParagraph
                      && SortedAttributes(frames.back().paragraphs.back().child("w:pPr").child("w:framePr"))
                             == SortedAttributes(framePr);
                if (continues) {
                    frames.back().paragraphs.push_back(node);
                } else {
                    FrameInfo frame;
                    frame.paragraphs.push_back(node);
                    frame.table = InnermostTable(node);
                    const std::string dropCap = framePr.attribute("w:dropCap").as_string("none");
                    frame.dropCap = dropCap == "drop" || dropCap == "margin";
                    frames.push_back(frame);
                }
            }
            previousParagraph = node;
            return false;
        }
        return !Is(node, "w:txbxContent") && !Is(node, "mc:Fallback") && !Is(node, "w:sectPr");
    });
    return frames;
}

std::u16string DocumentModel::Text(const Story& story)
{
    return StoryText(story.containers, &m_revisions).Text();
}

Revisions* DocumentModel::Recorder()
{
    m_revisions.recording = m_trackRevisions;
    if (m_trackRevisions)
        m_revisions.date = stories::UtcNow();
    return &m_revisions;
}

int DocumentModel::ReplaceAll(const Story& story, const FindRequest& request, FindReport* report)
{
    const std::shared_ptr<const Regex> compiled
        = request.regex ? m_regexes.Compiled(request.text, request.matchCase) : nullptr;
    // A search that found nothing finds nothing again until something is edited (space collapsing repeats it).
    NoMatchKey key{story.containers.empty() ? std::size_t{0} : story.containers.front().hash_value(),
                   story.containers.size(),
                   request.text,
                   request.matchCase,
                   request.matchWholeWord,
                   request.regex};
    const bool keeping = report && request.keepMatches > 0;
    if (const auto known = m_noMatch.find(key);
        known != m_noMatch.end() && known->second.edits == m_edits && !(keeping && known->second.skipped > 0)) {
        if (report)
            report->skipped += known->second.skipped;
        return 0;
    }
    FindReport own;
    FindReport& seen = report ? *report : own;
    const int skippedBefore = seen.skipped;
    Revisions* revisions = Recorder();
    const std::size_t front = std::get<0>(key);
    if (!m_searched || m_searched->front != front || m_searched->count != story.containers.size()
        || m_searched->edits != m_edits || m_searched->recording != m_trackRevisions)
        m_searched.reset(new SearchedStory{front, story.containers.size(), m_edits, m_trackRevisions,
                                           StoryText(story.containers, revisions)});
    const int count = m_searched->text.ReplaceAll(request, &seen, compiled);
    int mirrored = 0;
    if (!story.mirrors.empty())
        mirrored = StoryText(story.mirrors, revisions).ReplaceAll(request, nullptr, compiled);
    if (count > 0 || mirrored > 0) {
        m_searched.reset();
        Edited(story.part);
    } else {
        m_noMatch[key] = {m_edits, seen.skipped - skippedBefore};
    }
    return count;
}

void DocumentModel::SetText(const Story& story, const std::u16string& text)
{
    Revisions* revisions = Recorder();
    StoryText storyText(story.containers, revisions);
    if (storyText.Text() == text)
        return;
    storyText.SetText(text);
    if (!story.mirrors.empty())
        StoryText(story.mirrors, revisions).SetText(text);
    Edited(story.part);
}

void DocumentModel::SetParagraphText(const std::vector<pugi::xml_node>& chain, const std::u16string& text)
{
    StoryText storyText(chain, Recorder());
    if (storyText.Text() == text)
        return;
    storyText.SetText(text);
    m_package->MarkChanged(m_mainPart);
    ++m_edits;
    ++m_mainEdits;
    m_framesValid = false;
    const auto mark = text.find(word::kParagraphMark);
    if (mark != std::u16string::npos && mark + 1 < text.size()) {
        // The paragraph split: objects found in it may sit in the new paragraphs now.
        m_paragraphsValid = false;
        ++m_generation;
    }
}

void DocumentModel::Edited(const std::string& part)
{
    m_package->MarkChanged(part);
    ++m_generation;
    ++m_edits;
    if (part == m_mainPart) {
        m_paragraphsValid = false;
        m_framesValid = false;
        ++m_mainEdits;
    }
}

DocumentModel::PageOne DocumentModel::HeaderFooterOfFirstSection(HeaderKind kind, const std::string& refType)
{
    const auto sections = Sections();
    if (sections.empty())
        return {refType, {}};
    return {refType, HeaderFooterTarget(sections.front(), kind, refType, StoryPartsById())};
}

DocumentModel::PageOne DocumentModel::PageOneHeaderFooter(HeaderKind kind)
{
    const auto sections = Sections();
    const bool titlePage = !sections.empty() && Toggle(sections.front().child("w:titlePg"));
    return HeaderFooterOfFirstSection(kind, titlePage ? "first" : "default");
}

bool DocumentModel::MainIsStrict()
{
    pugi::xml_node root = m_package->Xml(m_mainPart).document_element();
    return std::strcmp(root.attribute("xmlns:w").as_string(), kNsWStrict) == 0;
}

// A new WordprocessingML part named after pattern, holding just its root element,
// in the namespace flavour (strict or transitional) of the main part, which relates
// to it with a relationship of the given kind.
DocumentModel::NewPart DocumentModel::AddRelatedXmlPart(const char* pattern, const char* kind, const char* rootName)
{
    const std::string part = m_package->UnusedPartName(pattern);
    m_package->AddXmlPart(part, std::string("application/vnd.openxmlformats-officedocument.wordprocessingml.") + kind
                                    + "+xml");
    pugi::xml_document& xml = m_package->Xml(part);
    xml.remove_children();
    pugi::xml_node declaration = xml.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    declaration.append_attribute("standalone") = "yes";
    pugi::xml_node root = xml.append_child(rootName);
    root.append_attribute("xmlns:w") = MainIsStrict() ? kNsWStrict : kNsW;

    bool strictRels = false;
    for (const Relationship& rel : m_package->Relationships(m_mainPart))
        strictRels = strictRels || rel.type.rfind(kRelStrict, 0) == 0;
    const std::string folder = m_mainPart.substr(0, m_mainPart.rfind('/') + 1);
    const std::string target = part.compare(0, folder.size(), folder) == 0 ? part.substr(folder.size()) : "/" + part;
    const std::string id = m_package->AddRelationship(
        m_mainPart, std::string(strictRels ? kRelStrict : kRelTransitional) + kind, target);
    return {part, id, root};
}

std::string DocumentModel::CreateHeaderFooter(HeaderKind kind, const std::string& refType)
{
    const bool header = kind == HeaderKind::Header;
    const NewPart made = AddRelatedXmlPart(header ? "word/header%d.xml" : "word/footer%d.xml",
                                           header ? "header" : "footer", header ? "w:hdr" : "w:ftr");
    const std::string& part = made.name;
    const std::string& id = made.relationshipId;
    const bool strict = MainIsStrict();
    pugi::xml_node story = made.root;
    story.append_attribute("xmlns:r") = strict ? kNsRStrict : kNsR;
    pugi::xml_node paragraph = story.append_child("w:p");

    // Word's own style for the new story, when the document defines it.
    const std::string styleId = header ? "Header" : "Footer";
    const std::string stylesPart = RelatedPart("styles");
    if (!stylesPart.empty()) {
        UseWordPrefix(m_package->Xml(stylesPart));
        for (pugi::xml_node style : m_package->Xml(stylesPart).document_element().children("w:style")) {
            if (styleId == style.attribute("w:styleId").as_string()) {
                paragraph.append_child("w:pPr").append_child("w:pStyle").append_attribute("w:val") = styleId.c_str();
                break;
            }
        }
    }
    m_package->MarkChanged(part);

    pugi::xml_node root = m_package->Xml(m_mainPart).document_element();
    if (!root.attribute("xmlns:r"))
        root.append_attribute("xmlns:r") = strict ? kNsRStrict : kNsR;
    auto sections = Sections();
    pugi::xml_node sectPr = sections.empty() ? m_body.append_child("w:sectPr") : sections.front();
    const char* name = header ? "w:headerReference" : "w:footerReference";
    // A reference whose part is missing is replaced, never doubled.
    for (pugi::xml_node stale = sectPr.child(name); stale;) {
        const pugi::xml_node next = stale.next_sibling(name);
        if (refType == stale.attribute("w:type").as_string("default"))
            sectPr.remove_child(stale);
        stale = next;
    }
    pugi::xml_node before = sectPr.first_child();
    while (before && (Is(before, "w:headerReference") || Is(before, "w:footerReference")))
        before = before.next_sibling();
    pugi::xml_node reference = before ? sectPr.insert_child_before(name, before) : sectPr.append_child(name);
    reference.append_attribute("w:type") = refType.c_str();
    reference.append_attribute("r:id") = id.c_str();
    ++m_partsAdded;
    Edited(m_mainPart);
    return part;
}

pugi::xml_node DocumentModel::SettingsProtection()
{
    const std::string part = RelatedPart("settings");
    if (part.empty())
        return {};
    return m_package->Xml(part).document_element().child("w:documentProtection");
}

int DocumentModel::ProtectionType()
{
    const pugi::xml_node protection = SettingsProtection();
    if (!protection || !OnValue(protection.attribute("w:enforcement").as_string()))
        return word::wdNoProtection;
    const std::string edit = protection.attribute("w:edit").as_string();
    if (edit == "readOnly")
        return word::wdAllowOnlyReading;
    if (edit == "comments")
        return word::wdAllowOnlyComments;
    if (edit == "trackedChanges")
        return word::wdAllowOnlyRevisions;
    if (edit == "forms")
        return word::wdAllowOnlyFormFields;
    return word::wdNoProtection;
}

void DocumentModel::Unprotect()
{
    if (ProtectionType() == word::wdNoProtection)
        throw Error(DisplayName() + " is not protected.");
    pugi::xml_node protection = SettingsProtection();
    const bool hashed = *protection.attribute("w:hash").as_string() || *protection.attribute("w:hashValue").as_string();
    if (hashed)
        throw Error(DisplayName()
                        + " is protected with a password; its protection cannot be removed without the password.",
                    word::ErrorKind::Protected);
    protection.attribute("w:enforcement").set_value("0");
    m_package->MarkChanged(RelatedPart("settings"));
}

void DocumentModel::SetTableWraps(pugi::xml_node table, bool wrap)
{
    pugi::xml_node tblPr = table.child("w:tblPr");
    if (wrap) {
        if (tblPr.child("w:tblpPr"))
            return;
        if (!tblPr)
            tblPr = table.prepend_child("w:tblPr");
        pugi::xml_node style = tblPr.child("w:tblStyle");
        pugi::xml_node position = style ? tblPr.insert_child_after("w:tblpPr", style) : tblPr.prepend_child("w:tblpPr");
        position.append_attribute("w:leftFromText") = "180";
        position.append_attribute("w:rightFromText") = "180";
        position.append_attribute("w:vertAnchor") = "text";
        position.append_attribute("w:tblpY") = "1";
    } else {
        Revisions& revisions = *Recorder();
        if (revisions.recording && (tblPr.child("w:tblpPr") || tblPr.child("w:tblOverlap")))
            RecordProperties(tblPr, revisions);
        bool changed = tblPr.remove_child("w:tblpPr");
        changed = tblPr.remove_child("w:tblOverlap") || changed;
        // A paragraph frame cannot float out of an in-line table cell either.
        Walk(table, [&](pugi::xml_node node) {
            if (Is(node, "w:p")) {
                pugi::xml_node pPr = node.child("w:pPr");
                if (revisions.recording && pPr.child("w:framePr"))
                    RecordProperties(pPr, revisions);
                changed = pPr.remove_child("w:framePr") || changed;
                return false;
            }
            return !Is(node, "w:txbxContent");
        });
        if (!changed)
            return;
    }
    const bool framesValid = m_framesValid;
    auto frames = std::move(m_frames);
    Edited(m_mainPart);
    if (!wrap)
        FramesRemoved(std::move(frames), table, framesValid);
}

void DocumentModel::DeleteFrame(const FrameInfo& frame)
{
    if (frame.floatingTable) {
        SetTableWraps(frame.table, false);
        return;
    }
    const bool framesValid = m_framesValid && !frame.dropCap;
    auto frames = std::move(m_frames);
    const pugi::xml_node first = frame.paragraphs.front();
    Revisions& revisions = *Recorder();
    for (pugi::xml_node paragraph : frame.paragraphs) {
        pugi::xml_node pPr = paragraph.child("w:pPr");
        if (revisions.recording && pPr.child("w:framePr"))
            RecordProperties(pPr, revisions);
        pPr.remove_child("w:framePr");
    }
    if (frame.dropCap && revisions.recording) {
        JoinDropCap(frame, revisions);
    } else if (frame.dropCap) {
        // The drop cap's letters go back to the start of the paragraph they began.
        pugi::xml_node dropped = frame.paragraphs.back();
        pugi::xml_node next = dropped.next_sibling();
        while (next && !Is(next, "w:p") && !Is(next, "w:tbl") && !Is(next, "w:sdt"))
            next = next.next_sibling();
        const bool endsSection = std::any_of(frame.paragraphs.begin(), frame.paragraphs.end(), [](pugi::xml_node p) {
            return static_cast<bool>(p.child("w:pPr").child("w:sectPr"));
        });
        if (Is(next, "w:p") && !endsSection) {
            pugi::xml_node anchor = next.first_child();
            while (Is(anchor, "w:pPr"))
                anchor = anchor.next_sibling();
            for (pugi::xml_node paragraph : frame.paragraphs) {
                std::vector<pugi::xml_node> moving;
                for (pugi::xml_node child : paragraph.children()) {
                    if (!Is(child, "w:pPr"))
                        moving.push_back(child);
                }
                for (pugi::xml_node child : moving) {
                    pugi::xml_node moved = anchor ? next.insert_move_before(child, anchor) : next.append_move(child);
                    // The drop cap's size and lowering belonged to the frame, not to the letter.
                    Walk(moved, [](pugi::xml_node node) {
                        if (Is(node, "w:rPr")) {
                            node.remove_child("w:sz");
                            node.remove_child("w:szCs");
                            node.remove_child("w:position");
                            return false;
                        }
                        return true;
                    });
                }
            }
            for (pugi::xml_node paragraph : frame.paragraphs) {
                m_revisions.Forget(paragraph);
                paragraph.parent().remove_child(paragraph);
            }
        }
    }
    Edited(m_mainPart);
    FramesRemoved(std::move(frames), first, framesValid);
}

} // namespace docx

namespace docx {

void DocumentModel::JoinDropCap(const FrameInfo& frame, Revisions& revisions)
{
    // Recorded, the letters stay where they are and the drop cap's marks are deleted: once
    // accepted they begin the word again, once rejected the drop cap is back.
    for (pugi::xml_node paragraph : frame.paragraphs) {
        if (paragraph.child("w:pPr").child("w:sectPr"))
            return;
        pugi::xml_node next = paragraph.next_sibling();
        while (next && (next.type() != pugi::node_element || IsRangeMarker(next)))
            next = next.next_sibling();
        if (!Is(next, "w:p"))
            return;
    }
    for (pugi::xml_node paragraph : frame.paragraphs) {
        for (pugi::xml_node child : paragraph.children()) {
            if (Is(child, "w:pPr"))
                continue;
            // The drop cap's size and lowering belonged to the frame, not to the letter.
            Walk(child, [&](pugi::xml_node node) {
                if (Is(node, "w:rPr")) {
                    if (node.child("w:sz") || node.child("w:szCs") || node.child("w:position")) {
                        RecordProperties(node, revisions);
                        node.remove_child("w:sz");
                        node.remove_child("w:szCs");
                        node.remove_child("w:position");
                    }
                    return false;
                }
                return true;
            });
        }
        MarkParagraph(paragraph, false, revisions);
        revisions.Join(paragraph);
    }
}

files::PendingSave DocumentModel::SaveAs(const std::filesystem::path& path)
{
    WriteTrackRevisions();
    return m_package->SaveAs(path);
}

void DocumentModel::WriteTrackRevisions()
{
    std::string part = RelatedPart("settings");
    pugi::xml_node settings = part.empty() ? pugi::xml_node() : m_package->Xml(part).document_element();
    if (Toggle(settings.child("w:trackRevisions")) == m_trackRevisions)
        return;
    if (part.empty()) {
        const NewPart made = AddRelatedXmlPart("word/settings%d.xml", "settings", "w:settings");
        part = made.name;
        settings = made.root;
    }
    while (settings.remove_child("w:trackRevisions")) {
    }
    if (m_trackRevisions) {
        // Its place among the settings: after the ones the schema puts before it.
        static const char* const kBefore[] = {"writeProtection",
                                              "view",
                                              "zoom",
                                              "removePersonalInformation",
                                              "removeDateAndTime",
                                              "doNotDisplayPageBoundaries",
                                              "displayBackgroundShape",
                                              "printPostScriptOverText",
                                              "printFractionalCharacterWidth",
                                              "printFormsData",
                                              "embedTrueTypeFonts",
                                              "embedSystemFonts",
                                              "saveSubsetFonts",
                                              "saveFormsData",
                                              "mirrorMargins",
                                              "alignBordersAndEdges",
                                              "bordersDoNotSurroundHeader",
                                              "bordersDoNotSurroundFooter",
                                              "gutterAtTop",
                                              "hideSpellingErrors",
                                              "hideGrammaticalErrors",
                                              "activeWritingStyle",
                                              "proofState",
                                              "formsDesign",
                                              "attachedTemplate",
                                              "linkStyles",
                                              "stylePaneFormatFilter",
                                              "stylePaneSortMethod",
                                              "documentType",
                                              "mailMerge",
                                              "revisionView"};
        pugi::xml_node after;
        for (pugi::xml_node child : settings.children()) {
            if (child.type() != pugi::node_element)
                continue;
            const std::string_view local = LocalName(child);
            if (std::any_of(std::begin(kBefore), std::end(kBefore), [&](const char* name) { return local == name; }))
                after = child;
        }
        if (after)
            settings.insert_child_after("w:trackRevisions", after);
        else
            settings.prepend_child("w:trackRevisions");
    }
    m_package->MarkChanged(part);
}

} // namespace docx
