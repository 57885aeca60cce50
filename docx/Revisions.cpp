#include "docx/Revisions.h"

#include "docx/StoryNodes.h"
#include "stories/XmlWalk.h"

#include <climits>
#include <cstdlib>
#include <string_view>

namespace docx {

using stories::WalkAll;

void Revisions::KnowIds(pugi::xml_node root)
{
    // pugixml walks the tree itself and calls back once a node: cheaper than a walk that asks
    // the library for every step, and than an XPath query that builds a node set.
    struct Walker : pugi::xml_tree_walker {
        Revisions& revisions;
        explicit Walker(Revisions& r) : revisions(r) {}
        bool for_each(pugi::xml_node& node) override
        {
            for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
                const std::string_view name = a.name();
                if (name == "id" || name.ends_with(":id"))
                    revisions.KnowId(a.value());
            }
            return true;
        }
    } walker(*this);
    walker.for_each(root);
    root.traverse(walker);
}

void Revisions::KnowId(const char* text)
{
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != 0)
        return;
    m_used.insert(value);
    if (value > m_largest && value < INT_MAX)
        m_largest = value;
}

long long Revisions::NextId()
{
    if (!m_idsKnown) {
        m_idsKnown = true;
        if (learnIds)
            learnIds(*this);
        m_next = m_largest + 1;
    }
    // New ids count up from above the document's largest; Word reads them as 32-bit numbers,
    // so past that the gaps are used.
    if (m_next < INT_MAX)
        return m_next++;
    if (m_next == INT_MAX) {
        m_next = INT_MAX + 1LL;
        for (long long id = m_largest + 1; id < INT_MAX; ++id)
            m_used.insert(id);
    }
    while (m_used.count(m_gap) > 0)
        ++m_gap;
    m_used.insert(m_gap);
    return m_gap++;
}

void Revisions::Sign(pugi::xml_node revision, const std::string& prefix)
{
    const std::string id = prefix + "id";
    if (pugi::xml_attribute existing = revision.attribute(id.c_str()))
        existing.set_value(NextId());
    else
        revision.append_attribute(id.c_str()) = NextId();
    revision.remove_attribute((prefix + "author").c_str());
    revision.remove_attribute((prefix + "date").c_str());
    revision.append_attribute((prefix + "author").c_str()) = author.c_str();
    revision.append_attribute((prefix + "date").c_str()) = date.c_str();
}

void Revisions::Renumber(pugi::xml_node root, const std::string& prefix)
{
    const std::string id = prefix + "id";
    WalkAll(root, [&](pugi::xml_node node) {
        if (pugi::xml_attribute a = node.attribute(id.c_str()))
            a.set_value(NextId());
    });
}

bool IsMarkRevision(pugi::xml_node node)
{
    const std::string_view local = LocalName(node);
    return local == "ins" || local == "del" || local == "moveFrom" || local == "moveTo";
}

void RecordProperties(pugi::xml_node properties, Revisions& revisions, const std::string& prefix)
{
    const std::string_view kind = LocalName(properties);
    const std::string change = prefix + std::string(kind) + "Change";
    if (properties.child(change.c_str()))
        return;
    pugi::xml_node record = properties.append_child(change.c_str());
    revisions.Sign(record, prefix);
    pugi::xml_node before = record.append_child(properties.name());
    for (pugi::xml_node child = properties.first_child(); child != record; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        const std::string_view local = LocalName(child);
        // The previous paragraph properties hold only the paragraph's own settings.
        if (kind == "pPr" && (local == "rPr" || local == "sectPr"))
            continue;
        if (kind == "rPr" && IsMarkRevision(child))
            continue;
        revisions.Renumber(before.append_copy(child), prefix);
    }
}

void MarkParagraph(pugi::xml_node paragraph, bool inserted, Revisions& revisions, const std::string& prefix)
{
    const std::string pPrName = prefix + "pPr";
    const std::string rPrName = prefix + "rPr";
    pugi::xml_node pPr = paragraph.child(pPrName.c_str());
    if (!pPr)
        pPr = paragraph.prepend_child(pPrName.c_str());
    pugi::xml_node rPr = pPr.child(rPrName.c_str());
    if (!rPr) {
        pugi::xml_node after = pPr.child((prefix + "sectPr").c_str());
        if (!after)
            after = pPr.child((prefix + "pPrChange").c_str());
        rPr = after ? pPr.insert_child_before(rPrName.c_str(), after) : pPr.append_child(rPrName.c_str());
    }
    const std::string ins = prefix + "ins";
    const std::string del = prefix + "del";
    if (inserted) {
        if (!rPr.child(ins.c_str()))
            revisions.Sign(rPr.prepend_child(ins.c_str()), prefix);
        return;
    }
    if (rPr.child(del.c_str()))
        return;
    pugi::xml_node insertedMark = rPr.child(ins.c_str());
    revisions.Sign(insertedMark ? rPr.insert_child_after(del.c_str(), insertedMark) : rPr.prepend_child(del.c_str()),
                   prefix);
}

} // namespace docx
