// Writes the sample documents that ship beside the program.
//
//   make_samples <output folder>
//
// Each document shows several operations at work: paragraphs with bold and italic
// words, a header and a footer, a table, a footnote, a text box, runs of spaces,
// blank lines, digits and punctuation.

#include "tests/support/DocxWriter.h"

#include <filesystem>
#include <iostream>
#include <string>

namespace {

using testsupport::DocxSpec;
using testsupport::P;
using testsupport::R;

const char* const kRelStyles = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
const char* const kCtStyles = "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml";

std::string Styles()
{
    return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)")
           + R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
             R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:eastAsia="Calibri" w:cs="Calibri"/>)"
             R"(<w:sz w:val="22"/><w:szCs w:val="22"/><w:lang w:val="en-GB"/></w:rPr></w:rPrDefault>)"
             R"(<w:pPrDefault><w:pPr><w:spacing w:after="120" w:line="264" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>)"
             R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>)"
             R"(<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/>)"
             R"(<w:pPr><w:spacing w:after="240"/></w:pPr><w:rPr><w:b/><w:color w:val="1F3864"/><w:sz w:val="40"/><w:szCs w:val="40"/></w:rPr></w:style>)"
             R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/>)"
             R"(<w:pPr><w:keepNext/><w:spacing w:before="240" w:after="120"/><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:color w:val="2F5496"/><w:sz w:val="28"/><w:szCs w:val="28"/></w:rPr></w:style>)"
             R"(<w:style w:type="paragraph" w:styleId="Header"><w:name w:val="header"/><w:basedOn w:val="Normal"/><w:rPr><w:color w:val="595959"/><w:sz w:val="18"/></w:rPr></w:style>)"
             R"(<w:style w:type="paragraph" w:styleId="Footer"><w:name w:val="footer"/><w:basedOn w:val="Normal"/><w:rPr><w:color w:val="595959"/><w:sz w:val="18"/></w:rPr></w:style>)"
             R"(<w:style w:type="paragraph" w:styleId="FootnoteText"><w:name w:val="footnote text"/><w:basedOn w:val="Normal"/><w:pPr><w:spacing w:after="0"/></w:pPr><w:rPr><w:sz w:val="18"/></w:rPr></w:style>)"
             R"(<w:style w:type="character" w:styleId="FootnoteReference"><w:name w:val="footnote reference"/><w:rPr><w:vertAlign w:val="superscript"/></w:rPr></w:style>)"
             R"(</w:styles>)";
}

DocxSpec WithStyles(DocxSpec spec)
{
    spec.sectPrInner
        = R"(<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="708" w:footer="708" w:gutter="0"/>)";
    spec.extraParts["word/styles.xml"] = {Styles(), kCtStyles};
    spec.extraRelationships.emplace_back("rIdStyles", kRelStyles, "styles.xml");
    return spec;
}

std::string Title(const std::string& text)
{
    return P(R(text), R"(<w:pStyle w:val="Title"/>)");
}

std::string Heading(const std::string& text)
{
    return P(R(text), R"(<w:pStyle w:val="Heading1"/>)");
}

std::string Bold(const std::string& text)
{
    return R(text, "<w:b/>");
}

std::string Italic(const std::string& text)
{
    return R(text, "<w:i/>");
}

std::string Empty()
{
    return "<w:p/>";
}

std::string HeaderText(const std::string& text)
{
    return P(R(text), R"(<w:pStyle w:val="Header"/>)");
}

std::string FooterText(const std::string& text)
{
    return P(R(text), R"(<w:pStyle w:val="Footer"/>)");
}

std::string FootnoteReference(int id)
{
    return R"(<w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr><w:footnoteReference w:id=")"
           + std::to_string(id) + R"("/></w:r>)";
}

std::string Footnote(int id, const std::string& text)
{
    return R"(<w:footnote w:id=")" + std::to_string(id) + R"("><w:p><w:pPr><w:pStyle w:val="FootnoteText"/></w:pPr>)"
           + R"(<w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr><w:footnoteRef/></w:r>)" + R(" " + text)
           + "</w:p></w:footnote>";
}

std::string Cell(const std::string& runs, int width, bool shaded = false)
{
    return R"(<w:tc><w:tcPr><w:tcW w:w=")" + std::to_string(width) + R"(" w:type="dxa"/>)"
           + (shaded ? R"(<w:shd w:val="clear" w:color="auto" w:fill="D9E2F3"/>)" : "") + "</w:tcPr>" + P(runs)
           + "</w:tc>";
}

std::string Table(const std::vector<std::vector<std::string>>& rows, const std::vector<int>& widths)
{
    std::string xml
        = R"(<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/><w:tblBorders>)"
          R"(<w:top w:val="single" w:sz="4" w:space="0" w:color="808080"/>)"
          R"(<w:left w:val="single" w:sz="4" w:space="0" w:color="808080"/>)"
          R"(<w:bottom w:val="single" w:sz="4" w:space="0" w:color="808080"/>)"
          R"(<w:right w:val="single" w:sz="4" w:space="0" w:color="808080"/>)"
          R"(<w:insideH w:val="single" w:sz="4" w:space="0" w:color="808080"/>)"
          R"(<w:insideV w:val="single" w:sz="4" w:space="0" w:color="808080"/>)"
          R"(</w:tblBorders><w:tblLook w:val="04A0" w:firstRow="1" w:lastRow="0" w:firstColumn="1" w:lastColumn="0" w:noHBand="0" w:noVBand="1"/></w:tblPr><w:tblGrid>)";
    for (int width : widths)
        xml += R"(<w:gridCol w:w=")" + std::to_string(width) + R"("/>)";
    xml += "</w:tblGrid>";
    for (size_t r = 0; r < rows.size(); ++r) {
        xml += "<w:tr>";
        for (size_t c = 0; c < rows[r].size(); ++c)
            xml += Cell(r == 0 ? Bold(rows[r][c]) : R(rows[r][c]), widths[c], r == 0);
        xml += "</w:tr>";
    }
    return xml + "</w:tbl>";
}

// A floating text box, with the VML twin that older readers use.
std::string TextBox(int id, const std::string& paragraphs)
{
    const std::string n = std::to_string(id);
    return R"(<w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing>)"
           R"(<wp:anchor distT="45720" distB="45720" distL="114300" distR="114300" simplePos="0" relativeHeight=")"
           + std::to_string(251659264 + id)
           + R"(" behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1"><wp:simplePos x="0" y="0"/>)"
             R"(<wp:positionH relativeFrom="column"><wp:posOffset>3474720</wp:posOffset></wp:positionH>)"
             R"(<wp:positionV relativeFrom="paragraph"><wp:posOffset>45720</wp:posOffset></wp:positionV>)"
             R"(<wp:extent cx="2286000" cy="1188720"/><wp:effectExtent l="0" t="0" r="0" b="0"/><wp:wrapSquare wrapText="bothSides"/>)"
             R"(<wp:docPr id=")"
           + n + R"(" name="Text Box )" + n
           + R"("/><wp:cNvGraphicFramePr/><a:graphic><a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">)"
             R"(<wps:wsp><wps:cNvSpPr txBox="1"/><wps:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="2286000" cy="1188720"/></a:xfrm>)"
             R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="FFF8DC"/></a:solidFill>)"
             R"(<a:ln w="9525"><a:solidFill><a:srgbClr val="808080"/></a:solidFill></a:ln></wps:spPr>)"
             R"(<wps:txbx><w:txbxContent>)"
           + paragraphs
           + R"(</w:txbxContent></wps:txbx><wps:bodyPr rot="0" vert="horz" wrap="square" lIns="91440" tIns="45720" rIns="91440" bIns="45720" anchor="t" anchorCtr="0"><a:noAutofit/></wps:bodyPr>)"
             R"(</wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict>)"
             R"(<v:shapetype id="_x0000_t202" coordsize="21600,21600" o:spt="202" path="m,l,21600r21600,l21600,xe">)"
             R"(<v:stroke joinstyle="miter"/><v:path gradientshapeok="t" o:connecttype="rect"/></v:shapetype>)"
             R"(<v:shape id="TextBox)"
           + n + R"(" o:spid="_x0000_s102)" + n
           + R"(" type="#_x0000_t202" style="position:absolute;margin-left:273.6pt;margin-top:3.6pt;width:180pt;height:93.6pt;z-index:251659264;mso-position-horizontal-relative:text;mso-position-vertical-relative:text" fillcolor="#fff8dc" strokecolor="gray">)"
             R"(<v:textbox><w:txbxContent>)"
           + paragraphs
           + R"(</w:txbxContent></v:textbox><w10:wrap type="square"/></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>)";
}

const char* const kFootnoteSettings = R"(<w:footnotePr><w:footnote w:id="-1"/><w:footnote w:id="0"/></w:footnotePr>)";

DocxSpec WelcomeLetter()
{
    DocxSpec spec;
    spec.header = HeaderText("Quillmend sample 1 of 4   |   Welcome letter");
    spec.footer = FooterText("Sample document: change it as often as you like. Tel. 0161 496 0735.");
    spec.body = Title("Welcome to the Riverside Reading Circle") + P(R("12 March 2024")) + P(R("Dear   Ms.  Okafor,"))
                + Empty()
                + P(R("Thank you for joining the ") + Bold("Riverside Reading Circle") + R(". We meet on the ")
                    + Italic("first Thursday") + R(" of every month at 7:30 pm in Room 4B of the town library."))
                + P(R("This season we read 6 novels, 2 plays and 1 collection of short stories; the full list "
                      "is on the back of your membership card (No. 2024-0117)."))
                + Empty()
                + P(R("Please bring:   a notebook,   a pen,   and your   ") + Bold("best questions")
                    + R("!  Tea costs £1.50, biscuits are free."))
                + Empty()
                + P(R("If you cannot attend, write to ") + Italic("circle@example.org")
                    + R(" or call 0161 496 0735 (Mon\u2013Fri, 9\u201317 h)."))
                + P(R("With warm regards,")) + P(Bold("Harriet Lindqvist") + R(", Secretary"));
    return spec;
}

DocxSpec PriceList()
{
    DocxSpec spec;
    spec.header = HeaderText("Quillmend sample 2 of 4   |   Price list");
    spec.footer = FooterText("Prices include VAT at 20%. Valid until 31/12/2024.");
    spec.body = Title("Spring Price List")
                + P(R("All prices are in pounds sterling. Items marked ") + Bold("new") + R(" arrived this month.")
                    + FootnoteReference(1))
                + Table({{"Item", "Code", "Qty", "Price"},
                         {"Garden chair (new)", "GC-104", "12", "34.99"},
                         {"Folding  table", "FT-220", "5", "89.00"},
                         {"Parasol, blue", "PB-017", "8", "24.50"},
                         {"Cushion  set  of  4", "CS-004", "20", "19.95"}},
                        {3600, 1800, 1200, 1800})
                + Empty() + P(Italic("Order before 15 April") + R(" and save 10% on every order over £100."))
                + P(R("Questions?  Ask at the counter  \u2013  or phone 020 7946 0321."));
    spec.footnotes = Footnote(1, "Stock is limited: 1 per customer for items marked new.");
    spec.settingsInner = kFootnoteSettings;
    return spec;
}

DocxSpec FieldNotes()
{
    DocxSpec spec;
    spec.header = HeaderText("Quillmend sample 3 of 4   |   Field notes");
    spec.footer = FooterText("Recorded by the Saturday walking group, route 7.");
    spec.body = Title("Field Notes: Hallam Moor Walk")
                + P(TextBox(1, P(Bold("Route at a glance")) + P(R("Distance: 11.4 km")) + P(R("Climb: 320 m"))
                                   + P(R("Time:   about 3 h 45 min"))))
                + Heading("Morning")
                + P(R("We left the car park at 08:15. The path was ") + Italic("muddy")
                    + R(" after the rain, "
                        "and the stream at the second stile was ")
                    + Bold("high") + R(".") + FootnoteReference(1))
                + P(R("Birds seen:  curlew (3),  lapwing (5),  red grouse (2)   and one kestrel."))
                + Heading("Afternoon")
                + P(R("Lunch at the stone circle; the wind dropped to 10\u201315 mph. We took the lower path "
                      "back because the upper one is closed until 1 June."))
                + P(R("Total: 11.4 km, 320 m of climb, 14 walkers, 0 blisters (!)."));
    spec.footnotes = Footnote(1, "Use the footbridge 200 m upstream when the water covers the stepping stones.");
    spec.settingsInner = kFootnoteSettings;
    return spec;
}

DocxSpec ShortLines()
{
    DocxSpec spec;
    spec.header = HeaderText("Quillmend sample 4 of 4   |   Short lines");
    spec.footer = FooterText("One line per paragraph, with blank lines between the groups.");
    spec.body = Title("Packing List") + P(Bold("Clothes")) + P(R("2 pairs of socks")) + P(R("rain  jacket"))
                + P(R("warm hat")) + Empty() + P(Bold("Food")) + P(R("sandwiches (cheese &amp; pickle)"))
                + P(R("apples x3")) + P(R("flask of tea")) + Empty() + Empty() + P(Bold("Other"))
                + P(R("map,  compass,  whistle")) + P(Italic("first-aid kit")) + P(R("phone (charged to 100%)"));
    return spec;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_samples <output folder>\n";
        return 2;
    }
    const std::filesystem::path out(argv[1]);
    std::filesystem::create_directories(out);
    try {
        testsupport::WriteDocx(out / "WelcomeLetter.docx", WithStyles(WelcomeLetter()));
        testsupport::WriteDocx(out / "PriceList.docx", WithStyles(PriceList()));
        testsupport::WriteDocx(out / "FieldNotes.docx", WithStyles(FieldNotes()));
        testsupport::WriteDocx(out / "ShortLines.docx", WithStyles(ShortLines()));
    } catch (const std::exception& e) {
        std::cerr << "make_samples: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
