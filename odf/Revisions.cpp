/*
 * Looks after the body's text:tracked-changes element. It finds the element or makes it in its
 * place, and reads and sets its text:track-changes flag. It also appends signed changed regions
 * whose ids do not clash with those already in the document.
 */
#include "odf/Revisions.h"

#include <cstring>

namespace odf {

pugi::xml_node Revisions::Changes()
{
    pugi::xml_node changes = m_body.child("text:tracked-changes");
    if (changes)
        return changes;
    // Its place: after the forms, before the declarations and the text. Made for the changes
    // of a run that records them, it does not make the document record changes.
    const pugi::xml_node forms = m_body.child("office:forms");
    changes = forms ? m_body.insert_child_after("text:tracked-changes", forms)
                    : m_body.prepend_child("text:tracked-changes");
    changes.append_attribute("text:track-changes") = "false";
    return changes;
}

bool Revisions::Tracking() const
{
    const pugi::xml_node changes = m_body.child("text:tracked-changes");
    const pugi::xml_attribute track = changes.attribute("text:track-changes");
    // An element without the attribute counts as tracking; only an explicit "false" turns it off,
    // and with no element there is no tracking.
    return changes && (!track || std::strcmp(track.value(), "false") != 0);
}

void Revisions::SetTracking(bool on)
{
    pugi::xml_node changes = m_body.child("text:tracked-changes");
    if (!changes) {
        // Switching off with no element makes none, so an untracked document stays unchanged.
        if (!on)
            return;
        changes = Changes();
    }
    pugi::xml_attribute track = changes.attribute("text:track-changes");
    if (!track)
        track = changes.append_attribute("text:track-changes");
    track.set_value(on ? "true" : "false");
}

std::string Revisions::Add(const char* kind, pugi::xml_node& content)
{
    pugi::xml_node changes = Changes();
    // The ids of existing regions, both text:id and xml:id, are gathered once, on the first Add.
    if (!m_idsKnown) {
        m_idsKnown = true;
        for (pugi::xml_node region : changes.children("text:changed-region")) {
            m_ids.insert(region.attribute("text:id").value());
            m_ids.insert(region.attribute("xml:id").value());
        }
    }
    std::string id;
    // The counter keeps going past taken ids; e.g. when the document already holds ct1 and ct2,
    // the first new id is ct3.
    do
        id = "ct" + std::to_string(m_next++);
    while (m_ids.count(id));
    m_ids.insert(id);
    pugi::xml_node region = changes.append_child("text:changed-region");
    region.append_attribute("xml:id") = id.c_str();
    region.append_attribute("text:id") = id.c_str();
    // The caller gets the kind element; a deletion's content is appended after this change info.
    content = region.append_child(kind);
    pugi::xml_node info = content.append_child("office:change-info");
    info.append_child("dc:creator").text().set(author.c_str());
    info.append_child("dc:date").text().set(date.c_str());
    return id;
}

} // namespace odf
