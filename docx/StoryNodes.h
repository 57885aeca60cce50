#pragma once

// The XML behind a story's text: the containers it is read from and the names
// their elements use, shared by the text's reader and its editor.

#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace docx {

// Element names of the main namespace, with whatever prefix the part uses.
struct WordNames {
    explicit WordNames(const std::string& ns);

    std::string prefix, p, pPr, r, rPr, t, tbl, tr, tc, sdt, sdtContent, sdtPr, id, customXml, hyperlink, smartTag, ins,
        moveTo, dir, bdo, fldSimple, tab, ptab, br, cr, noBreakHyphen, softHyphen, sym, footnoteReference,
        endnoteReference, footnoteRef, endnoteRef, commentReference, annotationRef, fldChar, sectPr, pPrChange, type,
        fldCharType, charAttr, del, delText, author, date, rPrChange, instrText, instr, drawing, pict, object;
};

class Revisions;

struct StoryNodes {
    // containers: as StoryText takes them. The names follow the first one's prefix.
    explicit StoryNodes(std::vector<pugi::xml_node> nodes, Revisions* documentRevisions = nullptr);

    std::vector<pugi::xml_node> containers;
    WordNames w;
    bool singleParagraphs = false; // every container is a w:p: the range of one paragraph
    Revisions* revisions = nullptr; // the document's; edits are recorded when it is recording
};

// Inline rather than strcmp: names are a few bytes long, most differ right after the prefix,
// and this is asked of every element a story's text is read from.
inline bool Is(pugi::xml_node node, const std::string& name)
{
    const char* a = node.name();
    for (const char* b = name.c_str(); *a == *b; ++a, ++b)
        if (*a == 0)
            return true;
    return false;
}

std::string_view LocalName(pugi::xml_node node);
bool IsAlternateContent(pugi::xml_node node);
// mc:AlternateContent is read through its first Choice, as Word does.
pugi::xml_node ChoiceOf(pugi::xml_node alternate);
// Markers between paragraphs that hold no text (bookmarks, comment ranges, proofing).
bool IsRangeMarker(pugi::xml_node node);
bool IsProperties(pugi::xml_node node);

} // namespace docx
