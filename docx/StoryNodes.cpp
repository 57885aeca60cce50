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

WordNames::WordNames(const std::string& prefix)
    : p(prefix + "p"), pPr(prefix + "pPr"), r(prefix + "r"), rPr(prefix + "rPr"), t(prefix + "t"),
      tbl(prefix + "tbl"), tr(prefix + "tr"), tc(prefix + "tc"), sdt(prefix + "sdt"),
      sdtContent(prefix + "sdtContent"), sdtPr(prefix + "sdtPr"), id(prefix + "id"), customXml(prefix + "customXml"), hyperlink(prefix + "hyperlink"),
      smartTag(prefix + "smartTag"), ins(prefix + "ins"), moveTo(prefix + "moveTo"), dir(prefix + "dir"),
      bdo(prefix + "bdo"), fldSimple(prefix + "fldSimple"), tab(prefix + "tab"), ptab(prefix + "ptab"),
      br(prefix + "br"), cr(prefix + "cr"), noBreakHyphen(prefix + "noBreakHyphen"),
      softHyphen(prefix + "softHyphen"), sym(prefix + "sym"), footnoteReference(prefix + "footnoteReference"),
      endnoteReference(prefix + "endnoteReference"), footnoteRef(prefix + "footnoteRef"),
      endnoteRef(prefix + "endnoteRef"), commentReference(prefix + "commentReference"),
      annotationRef(prefix + "annotationRef"), fldChar(prefix + "fldChar"), sectPr(prefix + "sectPr"),
      pPrChange(prefix + "pPrChange"), type(prefix + "type"), fldCharType(prefix + "fldCharType"),
      charAttr(prefix + "char")
{
}

StoryNodes::StoryNodes(std::vector<pugi::xml_node> nodes)
    : containers(std::move(nodes)), w(containers.empty() ? std::string("w:") : PrefixOf(containers.front()))
{
    singleParagraphs = !containers.empty() && std::all_of(containers.begin(), containers.end(),
                                                          [&](pugi::xml_node c) { return Is(c, w.p); });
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
