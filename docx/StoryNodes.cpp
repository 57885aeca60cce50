#include "docx/StoryNodes.h"

#include <algorithm>

namespace docx {
namespace {

std::string PrefixOf(pugi::xml_node node)
{
    const std::string_view name = node.name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

} // namespace

WordNames::WordNames(const std::string& ns)
    : prefix(ns)
    , p(ns + "p")
    , pPr(ns + "pPr")
    , r(ns + "r")
    , rPr(ns + "rPr")
    , t(ns + "t")
    , tbl(ns + "tbl")
    , tr(ns + "tr")
    , tc(ns + "tc")
    , sdt(ns + "sdt")
    , sdtContent(ns + "sdtContent")
    , sdtPr(ns + "sdtPr")
    , id(ns + "id")
    , customXml(ns + "customXml")
    , hyperlink(ns + "hyperlink")
    , smartTag(ns + "smartTag")
    , ins(ns + "ins")
    , moveTo(ns + "moveTo")
    , dir(ns + "dir")
    , bdo(ns + "bdo")
    , fldSimple(ns + "fldSimple")
    , tab(ns + "tab")
    , ptab(ns + "ptab")
    , br(ns + "br")
    , cr(ns + "cr")
    , noBreakHyphen(ns + "noBreakHyphen")
    , softHyphen(ns + "softHyphen")
    , sym(ns + "sym")
    , footnoteReference(ns + "footnoteReference")
    , endnoteReference(ns + "endnoteReference")
    , footnoteRef(ns + "footnoteRef")
    , endnoteRef(ns + "endnoteRef")
    , commentReference(ns + "commentReference")
    , annotationRef(ns + "annotationRef")
    , fldChar(ns + "fldChar")
    , sectPr(ns + "sectPr")
    , pPrChange(ns + "pPrChange")
    , type(ns + "type")
    , fldCharType(ns + "fldCharType")
    , charAttr(ns + "char")
    , del(ns + "del")
    , delText(ns + "delText")
    , author(ns + "author")
    , date(ns + "date")
    , rPrChange(ns + "rPrChange")
    , instrText(ns + "instrText")
    , instr(ns + "instr")
    , drawing(ns + "drawing")
    , pict(ns + "pict")
    , object(ns + "object")
{
}

StoryNodes::StoryNodes(std::vector<pugi::xml_node> nodes, Revisions* documentRevisions)
    : containers(std::move(nodes))
    , w(containers.empty() ? std::string("w:") : PrefixOf(containers.front()))
    , revisions(documentRevisions)
{
    singleParagraphs = !containers.empty() && std::all_of(containers.begin(), containers.end(), [&](pugi::xml_node c) {
        return Is(c, w.p);
    });
}

std::string_view LocalName(pugi::xml_node node)
{
    std::string_view name = node.name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool IsAlternateContent(pugi::xml_node node)
{
    return LocalName(node) == "AlternateContent";
}

pugi::xml_node ChoiceOf(pugi::xml_node alternate)
{
    for (pugi::xml_node child = alternate.first_child(); child; child = child.next_sibling())
        if (LocalName(child) == "Choice")
            return child;
    return {};
}

bool IsRangeMarker(pugi::xml_node node)
{
    const std::string_view local = LocalName(node);
    return local == "proofErr" || local.ends_with("Start") || local.ends_with("End");
}

bool IsProperties(pugi::xml_node node)
{
    return LocalName(node).ends_with("Pr");
}

} // namespace docx
