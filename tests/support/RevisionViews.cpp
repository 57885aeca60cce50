#include "tests/support/RevisionViews.h"

#include "tests/support/DocxWriter.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace {

const char* const kMark = "\xC2\xB6"; // ¶

bool Named(pugi::xml_node node, const char* name)
{
    return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
}

bool Among(pugi::xml_node node, std::initializer_list<const char*> names)
{
    return std::any_of(names.begin(), names.end(), [&](const char* name) { return Named(node, name); });
}

// What one element stands for in the text, or nullptr.
const char* Character(pugi::xml_node node)
{
    if (Among(node, {"w:tab", "w:ptab"}))
        return "\t";
    if (Among(node, {"w:br", "w:cr"}))
        return "\v";
    if (Named(node, "w:noBreakHyphen"))
        return "\xE2\x80\x91";
    if (Named(node, "w:softHyphen"))
        return "\xC2\xAD";
    if (Named(node, "w:sym"))
        return "\xEF\xBF\xBC";
    if (Among(node, {"w:footnoteReference", "w:endnoteReference", "w:footnoteRef", "w:endnoteRef"}))
        return "\x02";
    if (Among(node, {"w:commentReference", "w:annotationRef"}))
        return "\x05";
    return nullptr;
}

bool IsRevision(pugi::xml_node node)
{
    return Among(node, {"w:ins", "w:del", "w:moveFrom", "w:moveTo", "w:rPrChange", "w:pPrChange", "w:tblPrChange",
                        "w:sectPrChange", "w:trPrChange", "w:tcPrChange", "w:tblGridChange", "w:numberingChange",
                        "w:cellIns", "w:cellDel", "w:cellMerge"});
}

// Properties as comparable text: element names and attributes, ids, authors and dates left out.
void Describe(pugi::xml_node node, std::string& out)
{
    out += node.name();
    std::vector<std::string> attributes;
    for (pugi::xml_attribute a : node.attributes()) {
        const std::string name = a.name();
        if (name != "w:id" && name != "w:author" && name != "w:date")
            attributes.push_back(name + "=" + a.value());
    }
    std::sort(attributes.begin(), attributes.end());
    for (const auto& a : attributes)
        out += " " + a;
    out += "(";
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element && !Named(child, "w:rPrChange"))
            Describe(child, out);
    out += ")";
}

// A run's formatting with every revision rejected: a recorded change gives the properties before it.
std::string RejectedFormat(pugi::xml_node run)
{
    pugi::xml_node rPr = run.child("w:rPr");
    if (pugi::xml_node change = rPr.child("w:rPrChange"))
        rPr = change.child("w:rPr");
    std::string out;
    for (pugi::xml_node child : rPr.children())
        if (child.type() == pugi::node_element && !Named(child, "w:rPrChange"))
            Describe(child, out);
    return out;
}

class PartReader {
public:
    PartReader(std::string part, DocumentViews& views) : m_part(std::move(part)), m_views(views) {}

    void Blocks(pugi::xml_node node, const std::string& story)
    {
        m_views.stories[story];
        for (pugi::xml_node child : node.children()) {
            if (Named(child, "w:p")) {
                Paragraph(child, story);
            } else if (Among(child, {"w:footnote", "w:endnote"})
                       && std::strcmp(child.attribute("w:type").as_string("normal"), "normal") != 0) {
                continue; // separators
            } else if (child.type() == pugi::node_element) {
                Blocks(child, story);
            }
        }
    }

private:
    struct Flags {
        bool deleted = false;
        bool inserted = false;
        bool fallback = false;
        pugi::xml_node run;
    };

    void Paragraph(pugi::xml_node p, const std::string& story)
    {
        StoryViews& out = m_views.stories[story];
        Inline(p, Flags{}, out);
        const pugi::xml_node rPr = p.child("w:pPr").child("w:rPr");
        const bool markInserted = rPr.child("w:ins") || rPr.child("w:moveTo");
        const bool markDeleted = rPr.child("w:del") || rPr.child("w:moveFrom");
        if (!markDeleted)
            out.accepted += kMark;
        if (!markInserted) {
            out.rejected += kMark;
            out.rejectedFormats.emplace_back();
        }
    }

    void Emit(const std::string& text, const Flags& flags, StoryViews& out)
    {
        if (flags.fallback)
            return;
        if (!flags.deleted)
            out.accepted += text;
        if (!flags.inserted) {
            out.rejected += text;
            const std::string format = flags.run ? RejectedFormat(flags.run) : std::string();
            for (std::size_t i = 0; i < text.size(); ++i)
                if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
                    out.rejectedFormats.push_back(format);
        }
    }

    void Inline(pugi::xml_node node, const Flags& flags, StoryViews& out)
    {
        for (pugi::xml_node child : node.children()) {
            if (child.type() != pugi::node_element || Among(child, {"w:pPr", "w:rPr"}))
                continue;
            if (Named(child, "w:txbxContent")) {
                Blocks(child, m_part + "#box" + std::to_string(++m_boxes));
                continue;
            }
            // Field codes never change; they are read as text like any other.
            if (Among(child, {"w:t", "w:delText", "w:instrText", "w:delInstrText"})) {
                Emit(child.text().get(), flags, out);
                continue;
            }
            if (const char* c = Character(child)) {
                Emit(c, flags, out);
                continue;
            }
            Flags inner = flags;
            inner.deleted = flags.deleted || Among(child, {"w:del", "w:moveFrom"});
            inner.inserted = flags.inserted || Among(child, {"w:ins", "w:moveTo"});
            inner.fallback = flags.fallback || Named(child, "mc:Fallback");
            if (Named(child, "w:r"))
                inner.run = child;
            Inline(child, inner, out);
        }
    }

    std::string m_part;
    DocumentViews& m_views;
    int m_boxes = 0;
};

std::string Resolve(const std::string& target)
{
    return target.rfind('/', 0) == 0 ? target.substr(1) : "word/" + target;
}

} // namespace

DocumentViews ReadViews(const std::filesystem::path& docx)
{
    DocumentViews views;
    std::vector<std::string> parts{"word/document.xml"};
    pugi::xml_document rels;
    const std::string relsText = ReadZipEntry(docx, "word/_rels/document.xml.rels");
    rels.load_string(relsText.c_str());
    const auto names = ZipEntryNames(docx);
    for (pugi::xml_node rel : rels.document_element().children("Relationship")) {
        const std::string type = rel.attribute("Type").as_string();
        const std::string target = Resolve(rel.attribute("Target").as_string());
        const std::string kind = type.substr(type.rfind('/') + 1);
        if (std::string(rel.attribute("TargetMode").as_string()) == "External")
            continue;
        if (kind == "settings" && std::find(names.begin(), names.end(), target) != names.end()) {
            pugi::xml_document settings;
            const std::string text = ReadZipEntry(docx, target);
            settings.load_string(text.c_str());
            const pugi::xml_node track = settings.document_element().child("w:trackRevisions");
            const std::string val = track.attribute("w:val").as_string("true");
            views.tracksChanges = track && val != "false" && val != "0" && val != "off";
        }
        if ((kind == "header" || kind == "footer" || kind == "footnotes" || kind == "endnotes" || kind == "comments")
            && std::find(names.begin(), names.end(), target) != names.end())
            parts.push_back(target);
    }
    for (const std::string& part : parts) {
        pugi::xml_document xml;
        const std::string text = ReadZipEntry(docx, part);
        if (!xml.load_string(text.c_str(), pugi::parse_default | pugi::parse_ws_pcdata))
            throw std::runtime_error(part + " is not well-formed");
        PartReader(part, views).Blocks(xml.document_element(), part);
        for (pugi::xpath_node found : xml.select_nodes("//*[@w:id]")) {
            const pugi::xml_node node = found.node();
            const std::string id = node.attribute("w:id").as_string();
            ++views.idUses[id];
            if (IsRevision(node)) {
                views.revisionIds.push_back(id);
                ++views.revisionsBy[node.attribute("w:author").as_string()];
            }
        }
    }
    return views;
}

std::vector<std::string> TrackedFaults(const DocumentViews& original, const DocumentViews& untracked,
                                       const DocumentViews& tracked)
{
    std::vector<std::string> faults;
    auto story = [](const DocumentViews& views, const std::string& name) {
        const auto found = views.stories.find(name);
        return found == views.stories.end() ? StoryViews{} : found->second;
    };
    std::set<std::string> names;
    for (const auto* views : {&original, &untracked, &tracked})
        for (const auto& [name, unused] : views->stories)
            names.insert(name);
    for (const std::string& name : names) {
        const StoryViews before = story(original, name);
        const StoryViews plain = story(untracked, name);
        const StoryViews recorded = story(tracked, name);
        if (recorded.accepted != plain.accepted)
            faults.push_back(name + " accepted reads \"" + recorded.accepted + "\", untracked \"" + plain.accepted
                             + "\"");
        // A story the change made (a header typed into) rejects to empty paragraphs.
        const bool made = !original.stories.count(name);
        std::string emptied = recorded.rejected;
        for (auto at = emptied.find(kMark); at != std::string::npos; at = emptied.find(kMark))
            emptied.erase(at, std::strlen(kMark));
        if (made ? !emptied.empty() : recorded.rejected != before.rejected)
            faults.push_back(name + " rejected reads \"" + recorded.rejected + "\", original \"" + before.rejected
                             + "\"");
        else if (!made && recorded.rejectedFormats != before.rejectedFormats)
            faults.push_back(name + " rejected keeps the text of \"" + before.rejected + "\" but not its formatting");
    }
    for (const std::string& id : tracked.revisionIds) {
        const int uses = tracked.idUses.at(id);
        const auto before = original.idUses.find(id);
        if (uses > 1 && uses > (before == original.idUses.end() ? 0 : before->second))
            faults.push_back("revision id " + id + " used " + std::to_string(uses) + " times");
    }
    return faults;
}

} // namespace testsupport
