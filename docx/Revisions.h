#pragma once

// Edits recorded as revisions, as Word records them when a document tracks
// changes: who signs them and when, the annotation ids they take, and the
// paragraphs whose marks they deleted (read as joined with the next one, as an
// edit that is not recorded merges them).

#include <pugixml.hpp>

#include <functional>
#include <string>
#include <unordered_set>

namespace docx {

class Revisions {
public:
    bool recording = false;
    std::string author; // UTF-8
    std::string date; // UTC, "YYYY-MM-DDThh:mm:ssZ"

    // Called before the first id is handed out; it calls KnowIds for every story part.
    std::function<void(Revisions&)> learnIds;
    // Takes note of every w:id used below root; NextId never hands one of them out.
    void KnowIds(pugi::xml_node root);
    long long NextId();

    // Gives a revision element its id, author and date (prefix: the main namespace's, e.g. "w:").
    void Sign(pugi::xml_node revision, const std::string& prefix);
    // Gives every element below root (root included) that carries a w:id a new one: for
    // copies of properties that hold a formatting change.
    void Renumber(pugi::xml_node root, const std::string& prefix);

    bool Joined(pugi::xml_node paragraph) const
    {
        return !m_joined.empty() && m_joined.count(paragraph.internal_object()) > 0;
    }
    void Join(pugi::xml_node paragraph) { m_joined.insert(paragraph.internal_object()); }
    // A paragraph that leaves the document: its node may be reused.
    void Forget(pugi::xml_node paragraph) { m_joined.erase(paragraph.internal_object()); }

private:
    void KnowId(const char* text);

    std::unordered_set<long long> m_used; // the document's ids; new ones too once the gaps are used
    long long m_largest = -1; // of m_used, below INT_MAX
    long long m_next = -1;
    long long m_gap = 0;
    bool m_idsKnown = false;
    std::unordered_set<pugi::xml_node_struct*> m_joined;
};

// The revision markers of a paragraph mark (w:ins, w:del, w:moveFrom, w:moveTo inside w:pPr/w:rPr).
bool IsMarkRevision(pugi::xml_node node);

// Records properties as they are before a change (w:pPrChange, w:rPrChange, w:tblPrChange
// holding a copy), unless a change is already recorded: then its copy stays the original.
// properties: a w:pPr, w:rPr or w:tblPr.
void RecordProperties(pugi::xml_node properties, Revisions& revisions, const std::string& prefix = "w:");

// Marks a paragraph's mark inserted or deleted inside its w:pPr/w:rPr, creating what is
// missing; a mark already deleted stays as it is.
void MarkParagraph(pugi::xml_node paragraph, bool inserted, Revisions& revisions, const std::string& prefix = "w:");

} // namespace docx
