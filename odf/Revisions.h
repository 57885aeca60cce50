#pragma once

// Edits recorded as OpenDocument tracked changes: what an edit removes leaves the
// text, as in an edit that is not recorded, and goes into a deletion of the body's
// text:tracked-changes with a text:change mark where it stood; what it adds is put
// between text:change-start and text:change-end marks of an insertion. So the text
// reads the same either way, LibreOffice's accept-all keeps it and its reject-all
// gives back the original. Each change is signed with its author and date.

#include <pugixml.hpp>

#include <string>
#include <unordered_set>

namespace odf {

class Revisions {
public:
    bool recording = false;
    std::string author; // UTF-8
    std::string date; // UTC, "YYYY-MM-DDThh:mm:ssZ"

    // The document's office:text, which holds the changes.
    void SetBody(pugi::xml_node body) { m_body = body; }
    // Whether the document holds tracked changes or asks to record them.
    bool Tracking() const;
    void SetTracking(bool on);

    // A new change of kind ("text:insertion", "text:deletion"), signed; answers its id, and
    // in content the kind's element, where a deletion's content goes after its change info.
    std::string Add(const char* kind, pugi::xml_node& content);

private:
    pugi::xml_node Changes(); // text:tracked-changes, made where it belongs when missing

    pugi::xml_node m_body;
    std::unordered_set<std::string> m_ids;
    bool m_idsKnown = false;
    unsigned long long m_next = 1;
};

} // namespace odf
