/*
 * Writes the fixture documents the object-census tests read: WordprocessingML packages built up in
 * a testsupport DocxSpec and written by WriteDocx, and RTF and flat OpenDocument written straight
 * to disk as text through WriteText. The anonymous-namespace helpers return XML or RTF fragments
 * that the public Write functions join in document order. AddPart, AddStyles, AddHeaders and
 * AddNotes only fill in the spec, so nothing reaches disk until WriteDocx runs after them. The
 * objects, shapes, lists and rich writers put largely the same text and objects into a .docx and
 * an .rtf, so the two can be checked against each other.
 */
#include "provider/tests/ObjectFixtures.h"

#include "tests/support/DocxWriter.h"

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

namespace officetest {

namespace fs = std::filesystem;
using testsupport::DocxSpec;
using testsupport::P;
using testsupport::Para;
using testsupport::R;

namespace {

// AddPart appends the part's type to this base, so "header" gives the relationship type
// ".../relationships/header".
const std::string kRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// AddPart completes this as prefix + type + "+xml"; for example "footer" gives
// "...wordprocessingml.footer+xml".
const std::string kContentTypes = "application/vnd.openxmlformats-officedocument.wordprocessingml.";

// A red pixel.
constexpr char kPngBytes[] = "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90\x77\x53\xDE"
                             "\0\0\0\x0CIDAT\x78\x9C\x63\xF8\xCF\xC0\0\0\x03\x01\x01\0\xC9\xFE\x92\xEF"
                             "\0\0\0\0IEND\xAE\x42\x60\x82";
// sizeof counts the literal's terminating zero, so 70 means 69 image bytes; the assert fails if a
// byte is added to or dropped from the table.
static_assert(sizeof kPngBytes == 70);
// The pointer-and-length constructor keeps the embedded zero bytes, where a C-string constructor
// would stop at the first one; the length leaves out the terminator.
const std::string kPng(kPngBytes, sizeof kPngBytes - 1);

// Wraps inner XML in a w:-prefixed root that carries the XML declaration and the testsupport
// namespace declarations. This lets header, footer, styles and numbering parts use the same
// prefixes as the body; Part("hdr", x) gives "<?xml ...?>\n<w:hdr ...>x</w:hdr>".
std::string Part(const std::string& root, const std::string& inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:" + root
           + testsupport::NamespaceDeclarations() + ">" + inner + "</w:" + root + ">";
}

// Stores the part under "word/" + name and adds a relationship whose target is the same name
// relative to word/, for example "media/red.png". With typed false the part gets an empty content
// type; only the image is added that way.
void AddPart(DocxSpec& spec, const std::string& id, const std::string& type, const std::string& name,
             const std::string& content, bool typed = true)
{
    // A second call with the same name replaces the earlier part, but the relationship below is
    // added again.
    spec.extraParts["word/" + name] = {content, typed ? kContentTypes + type + "+xml" : std::string()};
    spec.extraRelationships.emplace_back(id, kRelationships + type, name);
}

// Defines the default Normal style and Heading1 with outline level 0. Heading() refers to Heading1
// by style id, and the TOC field's \o "1-3" range covers outline levels 1 to 3. Any document that
// uses Heading or Index must call this first.
void AddStyles(DocxSpec& spec)
{
    AddPart(spec, "rIdStyles", "styles", "styles.xml",
            Part("styles",
                 "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
                 "</w:style><w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
                 "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:pPr><w:keepNext/>"
                 "<w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"32\"/></w:rPr></w:style>"));
}

std::string Heading(const std::string& text)
{
    // The paragraph names style id Heading1, which exists only once AddStyles has run on the same
    // spec.
    return P(R(text), "<w:pStyle w:val=\"Heading1\"/>");
}

std::string Field(const std::string& instruction, const std::string& result, const std::string& formData = {})
{
    // Builds a complex field from separate runs: begin, instruction, optional separate plus
    // result, then end. formData goes inside the begin fldChar, which is where form fields keep
    // their ffData. For example, Field("PAGE", "3") gives begin, " PAGE ", separate, a run "3",
    // end.
    std::string runs = "<w:r><w:fldChar w:fldCharType=\"begin\">" + formData
                       + "</w:fldChar></w:r>"
                         "<w:r><w:instrText xml:space=\"preserve\"> "
                       + instruction + " </w:instrText></w:r>";
    // With an empty result there is no separate run at all. The check box relies on this, since it
    // has no result text.
    if (!result.empty())
        runs += "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + R(result);
    return runs + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

std::string CheckBox(const std::string& name)
{
    // A form check box named by the caller, enabled and unchecked by default (default 0), with no
    // result runs.
    return Field("FORMCHECKBOX", {},
                 "<w:ffData><w:name w:val=\"" + name
                     + "\"/><w:enabled/><w:calcOnExit w:val=\"0\"/>"
                       "<w:checkBox><w:sizeAuto/><w:default w:val=\"0\"/></w:checkBox></w:ffData>");
}

std::string TextField(const std::string& name, const std::string& value)
{
    // A form text field whose result run holds the typed value, so that value appears in the
    // document's text.
    return Field("FORMTEXT", value,
                 "<w:ffData><w:name w:val=\"" + name
                     + "\"/><w:enabled/><w:calcOnExit w:val=\"0\"/><w:textInput/>"
                       "</w:ffData>");
}

std::string Picture(const std::string& id)
{
    // An inline picture 457200 EMU square, which is half an inch (914400 EMU per inch) and matches
    // the RTF picture's 720-twip goal size. The id goes into both docPr and cNvPr, so each picture
    // in a document needs its own id, as with 11 and 12. It embeds rIdImage, so the package must
    // also hold the image part under that relationship id.
    return "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
           "<wp:extent cx=\"457200\" cy=\"457200\"/><wp:docPr id=\""
           + id + "\" name=\"Picture " + id
           + "\"/>"
             "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
             "<pic:nvPicPr><pic:cNvPr id=\""
           + id
           + "\" name=\"red.png\"/><pic:cNvPicPr/></pic:nvPicPr>"
             "<pic:blipFill><a:blip r:embed=\"rIdImage\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
             "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"457200\" cy=\"457200\"/></a:xfrm>"
             "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>"
             "</wp:inline></w:drawing></w:r>";
}

// A shape anchored to its paragraph with text of its own; "rect" as a text box,
// with its legacy copy for readers without the 2010 shapes.
std::string Shape(const std::string& id, const std::string& geometry, const std::string& text)
{
    // One txbxContent feeds both the wps text box and the VML fallback, so both copies hold the
    // same paragraph.
    const std::string content = "<w:txbxContent>" + Para(text) + "</w:txbxContent>";
    // Only "rect" gets the txBox flag and a v:rect fallback; any other geometry, such as
    // "ellipse", falls back to a v:oval.
    const bool box = geometry == "rect";
    // The extent 1440000 x 720000 EMU is about 113.4 x 56.7 pt, which is why the fallback's style
    // says 113pt by 57pt.
    return "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing>"
           "<wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" simplePos=\"0\" relativeHeight=\"1\" "
           "behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/>"
           "<wp:positionH relativeFrom=\"column\"><wp:posOffset>0</wp:posOffset></wp:positionH>"
           "<wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>0</wp:posOffset></wp:positionV>"
           "<wp:extent cx=\"1440000\" cy=\"720000\"/><wp:wrapSquare wrapText=\"bothSides\"/>"
           "<wp:docPr id=\""
           + id + "\" name=\"Shape " + id
           + "\"/>"
             "<a:graphic><a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">"
             "<wps:wsp>"
           + std::string(box ? "<wps:cNvSpPr txBox=\"1\"/>" : "<wps:cNvSpPr/>")
           + "<wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1440000\" cy=\"720000\"/></a:xfrm>"
             "<a:prstGeom prst=\""
           + geometry + "\"><a:avLst/></a:prstGeom></wps:spPr><wps:txbx>" + content
           + "</wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>"
             "<mc:Fallback><w:pict><v:"
           + std::string(box ? "rect" : "oval") + " id=\"Shape" + id
           + "\" style=\"width:113pt;height:57pt\"><v:textbox>" + content + "</v:textbox></v:"
           + std::string(box ? "rect" : "oval") + "></w:pict></mc:Fallback></mc:AlternateContent></w:r>";
}

std::string SectionBreak(const std::string& header, const std::string& footer, const std::string& more = {})
{
    // The section properties name a default header and footer by relationship id and set a 12240 x
    // 15840 twip page, which is 8.5 x 11 inches. `more` goes after pgSz; SectionsBody passes the
    // two-column cols element through it.
    return "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"" + header
           + "\"/>"
             "<w:footerReference w:type=\"default\" r:id=\""
           + footer + "\"/><w:pgSz w:w=\"12240\" w:h=\"15840\"/>" + more + "</w:sectPr>";
}

// A heading with body text, then a two-column section between section breaks.
// Each section has a header and a footer of its
// own, as Word writes them; the last takes the package's default ones.
std::string SectionsBody()
{
    // A sectPr inside a paragraph closes the section that ends with that paragraph. So section one
    // uses rIdHeader3/rIdFooter3, section two has two columns and uses rIdHeader2/rIdFooter2, and
    // the body's last section falls back to spec.header and spec.footer. These relationship ids
    // exist only if AddHeaders ran with sections set.
    return Heading("Heading one") + Para("Body text after the heading, 12 apples.")
           + P(R("Last of section one."), SectionBreak("rIdHeader3", "rIdFooter3")) + Para("Column text one two three.")
           + P(R("More column text."),
               SectionBreak("rIdHeader2", "rIdFooter2", "<w:cols w:num=\"2\" w:space=\"720\"/>"))
           + Para("Back to one column.");
}

// spec.header and spec.footer serve the last section in every case. The four extra parts are added
// only when sections is set, and their ids must match the ones SectionBreak is given in
// SectionsBody.
void AddHeaders(DocxSpec& spec, bool sections)
{
    // Text after the page fields: the engine adds a footer's x into a field
    // result that ends it, where the office adds it after the field.
    spec.header = Para("Head  three 3 beta");
    spec.footer = P(R("Foot  three page ") + Field("PAGE", "3") + R(" end"));
    if (!sections)
        return;
    // Each header and footer text names its section's number ("one", "two", "three"), so a test
    // can tell which section a story came from. The double spaces are part of the expected text.
    AddPart(spec, "rIdHeader3", "header", "header3.xml", Part("hdr", Para("Head  one 1 beta")));
    AddPart(spec, "rIdFooter3", "footer", "footer3.xml",
            Part("ftr", P(R("Foot  one page ") + Field("PAGE", "1") + R(" end"))));
    AddPart(spec, "rIdHeader2", "header", "header2.xml", Part("hdr", Para("Head  two 2 tea")));
    AddPart(spec, "rIdFooter2", "footer", "footer2.xml", Part("ftr", Para("Foot  two 2 date")));
}

// A table of contents over the headings "Heading two" and "Heading one", as
// Word writes it: a field whose result is the entries.
std::string Index()
{
    // A tab run separates each entry's text from its page number.
    const std::string tab = "<w:r><w:tab/></w:r>";
    // The field begins in the first paragraph and ends in the second, so its result covers both
    // entry paragraphs. The entries are "Heading two" on page 1 and "Heading one" on page 2, in
    // the order the headings come in WriteObjectsDocx.
    return P("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> TOC \\o \"1-3\" "
             "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
             + R("Heading two") + tab + R("1"))
           + P(R("Heading one") + tab + R("2") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>");
}

std::string ResultField(const std::string& instruction, const std::string& result, const std::string& rPr = {})
{
    // Like Field but with no form data and always with a result. rPr formats only the result run;
    // WriteRichDocx uses it to underline the link text.
    return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> " + instruction
           + " </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + R(result, rPr)
           + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

// A footnote, an endnote and a comment of one paragraph each (ids 1, 1 and 0), after their references.
void AddNotes(DocxSpec& spec, const std::string& footnote, const std::string& endnote, const std::string& comment)
{
    // The ids are fixed and must match the body's references: footnote 1, endnote 1 and comment 0.
    // Each note opens with its reference mark in a superscript run, and the note text follows in a
    // separate run.
    const std::string superscript = "<w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>";
    spec.footnotes = "<w:footnote w:id=\"1\"><w:p><w:r>" + superscript + "<w:footnoteRef/></w:r>" + R(footnote)
                     + "</w:p></w:footnote>";
    spec.endnotes = "<w:endnote w:id=\"1\"><w:p><w:r>" + superscript + "<w:endnoteRef/></w:r>" + R(endnote)
                    + "</w:p></w:endnote>";
    // The comment carries a fixed author and initials "A", like the RTF comments' \atnauthor A.
    spec.comments = "<w:comment w:id=\"0\" w:author=\"A\" w:date=\"2020-01-01T00:00:00Z\" w:initials=\"A\"><w:p>"
                    "<w:r><w:annotationRef/></w:r>"
                    + R(comment) + "</w:p></w:comment>";
}

void WriteText(const fs::path& path, const std::string& text)
{
    // Binary mode keeps "\n" as a single byte on every platform, so the RTF and XML bytes are
    // exactly the ones written here.
    std::ofstream out(path, std::ios::binary);
    out << text;
    // A stream that failed to open or to write stays in a failed state, so this check reports both
    // cases.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

// In body order: a table of contents, a heading, a picture on its own and one inside text, two
// check boxes and a text field, a text box, a 2x2 table, an empty paragraph, a date field with a
// bookmark, then footnote, endnote and comment references. The end is either the three sections or
// just a heading and its body text. sections must also be passed to AddHeaders, since SectionsBody
// refers to the parts it adds.
void WriteObjectsDocx(const fs::path& path, bool sections)
{
    DocxSpec spec;
    AddStyles(spec);
    AddHeaders(spec, sections);
    // This registers the image under the rIdImage id that Picture embeds; typed false leaves its
    // content type empty.
    AddPart(spec, "rIdImage", "image", "media/red.png", kPng, false);
    // Every cell is 2000 twips wide, the same as each gridCol and as the 2000-twip cell steps in
    // the RTF rows.
    const std::string cellStart = "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>";
    const std::string superscript = "<w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>";
    // Three of the four table cells hold only an empty <w:p/>, and P("") adds an empty body
    // paragraph after the table. These are the empty paragraphs and cells the fixture provides.
    spec.body
        = Index() + Heading("Heading two") + Para("Before the picture.") + P(Picture("11")) + Para("After the picture.")
          + P(R("Text with ") + Picture("12") + R(" inside it."))
          + P(R("a ") + CheckBox("Check1") + R(" b ") + CheckBox("Check2") + R(" c ") + TextField("Text1", "typed 4")
              + R(" d"))
          + P(R("Box \xC2\xA7") + Shape("21", "rect", "Inside the box 3") + R("\xC2\xB6 after."))
          + "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/>"
            "<w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr>"
          + cellStart + "<w:p/></w:tc>" + cellStart + Para("cell text 5") + "</w:tc></w:tr><w:tr>" + cellStart
          + "<w:p/></w:tc>" + cellStart + "<w:p/></w:tc></w:tr></w:tbl>"
          + P("")
          // The office shows today's date: the year alone reads the same over midnight.
          + P(R("Date ") + Field("DATE \\@ \"yyyy\"", "2020") + R(" and ")
              + "<w:bookmarkStart w:id=\"5\" w:name=\"Mark\"/>" + R("marked") + "<w:bookmarkEnd w:id=\"5\"/>")
          + P(R("Note") + "<w:r>" + superscript + "<w:footnoteReference w:id=\"1\"/></w:r>" + R(" and end") + "<w:r>"
              + superscript + "<w:endnoteReference w:id=\"1\"/></w:r>" + R(" with ")
              + "<w:commentRangeStart w:id=\"0\"/>" + R("commented")
              + "<w:commentRangeEnd w:id=\"0\"/>"
                "<w:r><w:commentReference w:id=\"0\"/></w:r>")
          + (sections ? SectionsBody() : Heading("Heading one") + Para("Body text after the heading, 12 apples."));
    // The note and comment texts are the same as those in WriteObjectsRtf, leading spaces and
    // double spaces included.
    AddNotes(spec, " Footnote  5 beta.", " Endnote  6 tea.", "Remark  7 tea");
    testsupport::WriteDocx(path, spec);
}

// Holds only the TOC field. Its entries name headings that do not appear in this document;
// AddStyles still supplies the styles part.
void WriteIndexDocx(const fs::path& path)
{
    DocxSpec spec;
    AddStyles(spec);
    spec.body = Index();
    testsupport::WriteDocx(path, spec);
}

// Three sections like those of SectionsBody: \sbknone for the first, then \sbkpage, with the
// second set to two columns 720 twips apart. The header and footer texts here use single spaces
// and have no " end" after the page field, unlike the docx's.
void WriteSectionsRtf(const fs::path& path)
{
    // Each header and footer is one paragraph in its own group. They follow \sectd, so they belong
    // to the section just started.
    auto headers = [](const std::string& head, const std::string& foot) {
        return "{\\header\\pard\\plain " + head + "\\par}{\\footer\\pard\\plain " + foot + "\\par}";
    };
    // A PAGE field whose result is fixed to the given number, like the "1" and "3" results in the
    // docx footers.
    auto page = [](const std::string& number) { return "{\\field{\\*\\fldinst PAGE }{\\fldrslt " + number + "}}"; };
    WriteText(path, "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\n"
                    "{\\stylesheet{\\s0 Normal;}{\\s1\\sbasedon0\\snext0\\outlinelevel0\\b\\fs32 heading 1;}}\n"
                    "\\paperw12240\\paperh15840\\margl1440\\margr1440\n"
                    "\\sectd\\sbknone"
                        + headers("Head one 1 beta", "Foot one page " + page("1"))
                        + "\n"
                          "\\pard\\plain\\s1\\outlinelevel0\\b\\fs32 Heading one\\par\n"
                          "\\pard\\plain Body text after the heading, 12 apples.\\par\n"
                          "\\pard\\plain Last of section one.\\par\n"
                          "\\sect\\sectd\\sbkpage\\cols2\\colsx720"
                        + headers("Head two 2 tea", "Foot two 2 date")
                        + "\n"
                          "\\pard\\plain Column text one two three.\\par\n"
                          "\\pard\\plain More column text.\\par\n"
                          "\\sect\\sectd\\sbkpage"
                        + headers("Head three 3 beta", "Foot three page " + page("3"))
                        + "\n"
                          "\\pard\\plain Back to one column.\\par\n}\n");
}

namespace {

// RTF as Word writes it: a font table, a stylesheet with the styles the stories use,
// each paragraph's properties after \pard\plain.
const std::string kRtfStart
    = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\\deflang1033\\deflangfe1033\n"
      "{\\fonttbl{\\f0\\froman\\fcharset0\\fprq2 Times New Roman;}{\\f1\\froman\\fcharset2\\fprq2 Symbol;}}\n"
      "{\\colortbl;\\red0\\green0\\blue0;}\n"
      "{\\stylesheet{\\ql\\widctlpar\\f0\\fs24\\snext0 Normal;}"
      "{\\s1\\ql\\keepn\\widctlpar\\outlinelevel0\\b\\f0\\fs32\\sbasedon0\\snext0 heading 1;}"
      "{\\*\\cs10\\additive Default Paragraph Font;}"
      "{\\s15\\ql\\widctlpar\\tqc\\tx4320\\tqr\\tx8640\\f0\\fs24\\sbasedon0\\snext15 header;}"
      "{\\s16\\ql\\widctlpar\\tqc\\tx4320\\tqr\\tx8640\\f0\\fs24\\sbasedon0\\snext16 footer;}"
      "{\\*\\cs17\\additive\\super\\sbasedon10 footnote reference;}"
      "{\\s18\\ql\\widctlpar\\f0\\fs20\\sbasedon0\\snext18 footnote text;}"
      "{\\*\\cs19\\additive\\fs16\\sbasedon10 annotation reference;}"
      "{\\s20\\ql\\widctlpar\\f0\\fs20\\sbasedon0\\snext20 annotation text;}}\n"
      "{\\*\\generator Quillmend tests;}\n"
      "\\paperw12240\\paperh15840\\margl1440\\margr1440\\margt1440\\margb1440\\ftnbj\\aenddoc\\formshade\n";
// Resets the paragraph and sets the Normal properties again. The trailing space ends \fs24 and is
// consumed, so text that starts with a digit cannot run into the parameter: without it, "12
// apples" would give \fs2412.
const std::string kNormal = "\\pard\\plain\\ql\\widctlpar\\f0\\fs24 ";

// Header and footer paragraphs use styles s15 and s16 from kRtfStart's stylesheet, with their
// center (4320) and right (8640) tab stops repeated. Callers put this right after \sectd so the
// stories belong to that section.
std::string RtfHeaders(const std::string& header, const std::string& footer)
{
    return "{\\header\\pard\\plain\\s15\\ql\\widctlpar\\tqc\\tx4320\\tqr\\tx8640\\f0\\fs24 " + header
           + "\\par}\n{\\footer\\pard\\plain\\s16\\ql\\widctlpar\\tqc\\tx4320\\tqr\\tx8640\\f0\\fs24 " + footer
           + "\\par}\n";
}

std::string RtfField(const std::string& instruction, const std::string& result)
{
    // Instruction and result each sit in their own group. Callers pass "PAGE " with a trailing
    // space, as the instruction text is used exactly as given.
    return "{\\field{\\*\\fldinst {" + instruction + "}}{\\fldrslt {" + result + "}}}";
}

std::string RtfFormField(const std::string& type, const std::string& data, const std::string& name,
                         const std::string& result)
{
    // The \formfield destination sits inside the instruction after the field type, holding the ff
    // control words and the \ffname name. The result is inserted without a group, so a text result
    // must come wrapped in braces, as "{typed 4}" is.
    return "{\\field{\\*\\fldinst {" + type + " {\\*\\formfield{" + data + "{\\*\\ffname " + name
           + "}}}}}{\\fldrslt " + result + "}}";
}

// Hex-encodes every byte of kPng, high nibble first, in lowercase; byte 0x1A, for example, becomes
// "1a", so the 69 bytes become 138 digits. The \shppict copy carries the PNG, and the \nonshppict
// copy is a short metafile for readers without it. Both set a 720-twip goal size, half an inch, to
// match the docx picture.
std::string RtfPicture()
{
    static const char* const kDigits = "0123456789abcdef";
    std::string hex;
    for (const char c : kPng) {
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return "{\\*\\shppict{\\pict\\pngblip\\picw1\\pich1\\picwgoal720\\pichgoal720 " + hex
           + "}}{\\nonshppict{\\pict\\wmetafile8\\picw1\\pich1\\picwgoal720\\pichgoal720 0100}}";
}

// A shape anchored in its paragraph with text inside: 202 a text box (with the drawing
// object Word writes beside it for older readers), 3 an ellipse.
std::string RtfShape(int type, const std::string& text)
{
    // The shape box runs from 0 to 2268 by 0 to 1134 twips, which is 4 cm by 2 cm at 567 twips per
    // cm, the same size as the flat OpenDocument shapes. \shpbypara places it relative to its
    // paragraph, and \shptxt holds the text in a Normal paragraph.
    std::string shape = "{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright2268\\shpbottom1134\\shpfhdr0\\shpbxcolumn"
                        "\\shpbxignore\\shpbypara\\shpbyignore\\shpwr2\\shpwrk0\\shpfblwtxt0\\shpz0\\shplid1025"
                        "{\\sp{\\sn shapeType}{\\sv "
                        + std::to_string(type)
                        + "}}{\\sp{\\sn fFlipH}{\\sv 0}}{\\sp{\\sn fFlipV}{\\sv 0}}"
                          "{\\shptxt "
                        + kNormal + text + "\\par}}";
    // Only type 202 gets a \shprslt drawing-object copy of the text box. An ellipse (3) is written
    // with its \shpinst form alone.
    if (type == 202)
        shape += "{\\shprslt{\\*\\do\\dobxcolumn\\dobypara\\dodhgt8192\\dptxbx\\dptxlrtb{\\dptxbxtext " + kNormal
                 + text + "\\par}\\dpx0\\dpy0\\dpxsize2268\\dpysize1134\\dpfillfgcr255\\dpfillbgcr255\\dpfillpat1}}";
    // This closes the \shp group opened at the start of the string.
    return shape + "}";
}

} // namespace

// The RTF counterpart of WriteObjectsDocx with sections set, in the same order and with the same
// texts, written as one string in a single WriteText call.
void WriteObjectsRtf(const fs::path& path)
{
    // The heading paragraph names \s1 and repeats its properties inline, as RTF paragraphs carry
    // their formatting themselves.
    const std::string heading = "\\pard\\plain\\s1\\ql\\keepn\\widctlpar\\outlinelevel0\\b\\f0\\fs32 ";
    // Each row defines two cells whose right edges are at 2000 and 4000 twips, so each is 2000
    // wide, like the docx cells. The paragraph is marked \intbl, each cell ends with \cell and the
    // row with \row.
    const std::string row = "\\trowd\\trgaph108\\trleft-108\\cellx2000\\cellx4000\\pard\\plain\\intbl\\ql\\widctlpar"
                            "\\f0\\fs24 ";
    const std::string checkBox = "\\fftype1\\ffres25\\fftypetxt0\\ffhps20\\ffdefres0";
    // A note paragraph in the footnote text style (s18) that opens with its automatic reference
    // mark (\chftn) in the superscript reference style cs17.
    const std::string note = "\\pard\\plain\\s18\\ql\\widctlpar\\f0\\fs20 {\\cs17\\super\\chftn}";
    // In C++, "\\\\o" puts "\\o" into the file, which RTF reads as an escaped backslash followed
    // by o, giving the TOC instruction \o "1-3"; the DATE picture switch \@ is written the same
    // way. The second note carries \ftnalt, which makes it the endnote. Sections one and two end
    // with \sect instead of \par.
    WriteText(
        path,
        kRtfStart + "\\sectd\\sbknone\\pgwsxn12240\\pghsxn15840\\linex0\n"
            + RtfHeaders("Head  one 1 beta", "Foot  one page " + RtfField("PAGE ", "1") + " end") + kNormal
            + "{\\field\\fldedit{\\*\\fldinst {TOC \\\\o \"1-3\" }}{\\fldrslt {Heading two\\tab 1\\par Heading one\\tab "
              "2}}}\\par\n"
            + heading + "Heading two\\par\n" + kNormal + "Before the picture.\\par\n" + RtfPicture() + "\\par\n"
            + "After the picture.\\par\nText with " + RtfPicture() + " inside it.\\par\na "
            + RtfFormField("FORMCHECKBOX", checkBox, "Check1", "") + " b "
            + RtfFormField("FORMCHECKBOX", checkBox, "Check2", "") + " c "
            + RtfFormField("FORMTEXT", "\\fftype0\\fftypetxt0", "Text1", "{typed 4}") + " d\\par\nBox \\'a7"
            + RtfShape(202, "Inside the box 3") + "\\'b6 after.\\par\n" + row + "\\cell cell text 5\\cell \\row\n" + row
            + "\\cell \\cell \\row\n" + kNormal + "\\par\nDate " + RtfField("DATE \\\\@ \"yyyy\" ", "2020")
            + " and {\\*\\bkmkstart Mark}marked{\\*\\bkmkend Mark}\\par\nNote{\\cs17\\super\\chftn{\\footnote " + note
            + " Footnote  5 beta.}} and end{\\cs17\\super\\chftn{\\footnote\\ftnalt " + note
            + " Endnote  6 tea.}} with {\\*\\atrfstart 0}commented{\\*\\atrfend 0}{\\*\\atnid A}{\\*\\atnauthor A}"
              "{\\cs19\\fs16\\chatn{\\*\\annotation{\\*\\atnref 0}{\\*\\atndate 0}\\pard\\plain\\s20\\ql\\widctlpar"
              "\\f0\\fs20 {\\cs19\\fs16\\chatn}Remark  7 tea}}\\par\n"
            + heading + "Heading one\\par\n" + kNormal
            + "Body text after the heading, 12 apples.\\par\nLast of section one.\\sect\n"
              "\\sectd\\sbkpage\\pgwsxn12240\\pghsxn15840\\cols2\\colsx720\n"
            + RtfHeaders("Head  two 2 tea", "Foot  two 2 date") + kNormal
            + "Column text one two three.\\par\nMore column text.\\sect\n\\sectd\\sbkpage\\pgwsxn12240\\pghsxn15840\n"
            + RtfHeaders("Head  three 3 beta", "Foot  three page " + RtfField("PAGE ", "3") + " end") + kNormal
            + "Back to one column.\\par\n}\n");
}

// A paragraph-anchored ellipse (type 3) and a text box (202) with the same texts, header and
// footer as WriteShapesDocx and WriteShapesFlatOdt.
void WriteShapesRtf(const fs::path& path)
{
    WriteText(path, kRtfStart + "\\sectd\\linex0\n" + RtfHeaders("Shape head 1 beta", "Shape foot 2 tea") + kNormal
                        + "Before the shape.\\par\nShape " + RtfShape(3, "Inside the shape 8") + "here.\\par\nFrame "
                        + RtfShape(202, "Inside the frame 9") + "here.\\par\nAfter the shape.\\par\n}\n");
}

// Two numbering definitions: abstract 0 is decimal with the level text "%1.", and abstract 1 is a
// bullet in the Symbol font. Both use a 720-twip left indent with a 360-twip hanging first line.
// numId 1 maps to abstract 0 and numId 2 to abstract 1.
void WriteListsDocx(const fs::path& path)
{
    DocxSpec spec;
    AddPart(spec, "rIdNumbering", "numbering", "numbering.xml",
            Part("numbering",
                 "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
                 "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/><w:lvlJc w:val=\"left\"/>"
                 "<w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr></w:lvl></w:abstractNum>"
                 "<w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
                 "<w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"\xEF\x82\xB7\"/><w:lvlJc w:val=\"left\"/>"
                 "<w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr><w:rPr><w:rFonts w:ascii=\"Symbol\" "
                 "w:hAnsi=\"Symbol\"/></w:rPr></w:lvl></w:abstractNum>"
                 "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
                 "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>"));
    // Each item is at level 0 of the given numId; 1 gives the numbered list and 2 the bullets.
    auto item = [](int list, const std::string& text) {
        return P(R(text), "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"" + std::to_string(list) + "\"/></w:numPr>");
    };
    // Three numbered items, a plain paragraph, then two bullets. The RTF writer gives the same
    // texts, with the numbers "1." to "3." written out.
    spec.body = Para("Lists follow.") + item(1, "First item 1") + item(1, "Second  item 2") + item(1, "Third item")
                + Para("Between the lists.") + item(2, "Bullet alpha") + item(2, "Bullet  beta")
                + Para("After the lists.");
    testsupport::WriteDocx(path, spec);
}

// The RTF counterpart of WriteListsDocx: list 1 is decimal and list 2 a bullet in font f1 (Symbol
// in kRtfStart), each reached through its \ls override.
void WriteListsRtf(const fs::path& path)
{
    // Each \list gets a \listoverride with the same number (ls1, ls2), and the items refer to
    // those override numbers.
    const std::string table
        = "{\\*\\listtable{\\list\\listtemplateid1\\listsimple{\\listlevel\\levelnfc0\\levelnfcn0\\leveljc0\\leveljcn0"
          "\\levelfollow0\\levelstartat1\\levelspace0\\levelindent0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}"
          "\\fi-360\\li720\\lin720 }{\\listname ;}\\listid1}"
          "{\\list\\listtemplateid2\\listsimple{\\listlevel\\levelnfc23\\levelnfcn23\\leveljc0\\leveljcn0\\levelfollow0"
          "\\levelstartat1\\levelspace0\\levelindent0{\\leveltext\\'01\\u-3913 ?;}{\\levelnumbers;}\\f1\\fi-360\\li720"
          "\\lin720 }{\\listname ;}\\listid2}}\n"
          "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}"
          "{\\listoverride\\listid2\\listoverridecount0\\ls2}}\n";
    auto item = [](int list, const std::string& number, const std::string& text) {
        // Each item carries its marker three ways: as plain \listtext for readers that ignore
        // lists, in the older \pn paragraph numbering, and as the \ls/\ilvl list reference. number
        // is the text shown in \listtext, such as "2.", and is set in font f1 for the bullet list.
        return "{\\listtext\\pard\\plain" + std::string(list == 2 ? "\\f1" : "\\f0") + " " + number
               + "\\tab}\\pard\\plain\\ql\\fi-360\\li720\\widctlpar{\\*\\pn\\pnlvlbody\\ilvl0\\ls"
               + std::to_string(list) + "\\pnrnot0" + (list == 2 ? "\\pnf1\\pnbullet" : "\\pndec")
               + "\\pnstart1\\pnindent360{\\pntxta .}}\\ls" + std::to_string(list) + "\\ilvl0\\f0\\fs24 " + text
               + "\\par\n";
    };
    WriteText(path, kRtfStart + table + "\\sectd\\linex0\n" + kNormal + "Lists follow.\\par\n"
                        + item(1, "1.", "First item 1") + item(1, "2.", "Second  item 2") + item(1, "3.", "Third item")
                        + kNormal + "Between the lists.\\par\n" + item(2, "\\'b7", "Bullet alpha")
                        + item(2, "\\'b7", "Bullet  beta") + kNormal + "After the lists.\\par\n}\n");
}

// Formatted runs, a link and a form field (their results are text of the user's), a
// table with empty cells, notes, a comment, a text box, characters of
// other code pages and outside the BMP, and two sections with headers and footers
// of their own.
void WriteRichDocx(const fs::path& path)
{
    // The second section's header and footer are the spec defaults. The first section's come from
    // header9.xml and footer9.xml, named by rIdH1 and rIdF1 in its sectPr.
    testsupport::DocxSpec spec;
    const std::string superscript = "<w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>";
    const std::string cell = "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>";
    // Does what AddPart with Part does, written out inline: the part goes under word/ with a
    // header or footer content type, and gets a relationship of that kind.
    auto headerPart = [&](const std::string& id, const std::string& kind, const std::string& name,
                          const std::string& text) {
        const std::string root = kind == "header" ? "hdr" : "ftr";
        spec.extraParts["word/" + name]
            = {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:" + root
                   + testsupport::NamespaceDeclarations() + ">" + Para(text) + "</w:" + root + ">",
               "application/vnd.openxmlformats-officedocument.wordprocessingml." + kind + "+xml"};
        spec.extraRelationships.emplace_back(id, kRelationships + kind, name);
    };
    headerPart("rIdH1", "header", "header9.xml", "Head  1 \xC3\xA9");
    headerPart("rIdF1", "footer", "footer9.xml", "Foot  2!");
    spec.header = Para("Second  head");
    spec.footer = Para("Second  foot");
    // The break paragraph's sectPr names rIdH1 and rIdF1 and sets no page size. The table again
    // has two cells with text and two empty ones, and the FORMTEXT field carries no ffData, unlike
    // TextField's.
    spec.body
        = P(R("Alpha  beta, ") + R("Bold7", "<w:rPr><w:b/></w:rPr>") + R(" and") + "<w:r><w:tab/></w:r>"
            + R("gamma ") + R("Ital8", "<w:rPr><w:i/></w:rPr>") + R("."))
          + P(R("See ") + ResultField("HYPERLINK \"http://example.org/\"", "the  link 9", "<w:rPr><w:u w:val=\"single\"/></w:rPr>")
              + R("."))
          + P(R("Form: ") + ResultField("FORMTEXT", "typed 4") + R(" done"))
          + "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/>"
            "<w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr>"
          + cell + Para("c1 x") + "</w:tc>" + cell + Para("d\xC3\xA9j\xC3\xA0 9") + "</w:tc></w:tr><w:tr>" + cell
          + "<w:p/></w:tc>" + cell + "<w:p/></w:tc></w:tr></w:tbl>"
          + Para("Page 3") + P("")
          + P(R("See") + "<w:r>" + superscript + "<w:footnoteReference w:id=\"1\"/></w:r>" + R("   end; 100%!"))
          + P(R("And") + "<w:r>" + superscript + "<w:endnoteReference w:id=\"1\"/></w:r>" + R(" more"))
          + P(R("Say ") + "<w:commentRangeStart w:id=\"0\"/>" + R("commented")
              + "<w:commentRangeEnd w:id=\"0\"/><w:r><w:commentReference w:id=\"0\"/></w:r>" + R(" ok"))
          + P(R("Box:") + testsupport::FloatingTextBox("7", "In  box 4"))
          + Para("Gr\xC3\xBC\xC3\x9F" "e  \xCE\xA9mega \xF0\x9F\x98\x80 \xF0\x90\x8C\xB0 \xE6\x97\xA5\xE6\x9C\xAC "
                 "\xD0\x96\xD1\x83\xD0\xBA")
          + P(R("Last of one."), "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH1\"/>"
                                 "<w:footerReference w:type=\"default\" r:id=\"rIdF1\"/></w:sectPr>")
          + Para("Second  section here.");
    // These texts are the same as the notes and comment written inline in WriteRichRtf.
    AddNotes(spec, " Note  5.", " End  6 tea.", "Remark  7");
    testsupport::WriteDocx(path, spec);
}

// The RTF counterpart of WriteRichDocx. With tracked set, \revisions is added to the document's
// header, which switches on revision tracking. The text goes out through a temporary stream in one
// statement.
void WriteRichRtf(const fs::path& path, bool tracked)
{
    const std::string normal = "\\pard\\plain\\ql\\widctlpar\\f0\\fs24 ";
    const std::string row = "\\trowd\\trgaph108\\trleft-108\\cellx2000\\cellx4000\\pard\\plain\\intbl\\f0\\fs24 ";
    std::ofstream(path, std::ios::binary)
        << "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0" << (tracked ? "\\revisions" : "")
        << "{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}{\\f1\\fswiss\\fcharset204 Arial Cyr;}"
           "{\\f2\\fnil\\fcharset128 MS Mincho;}}\n{\\colortbl;\\red0\\green0\\blue255;}\n{\\*\\generator Quillmend tests;}\n"
           "{\\stylesheet{\\f0\\fs24 Normal;}{\\s15\\f0\\fs24 header;}}\n\\sectd\\linex0\n"
           "{\\header\\pard\\plain\\s15 Head  1 \\'e9\\par}{\\footer\\pard\\plain\\s15 Foot  2!\\par}\n"
        << normal << "Alpha  beta, {\\b Bold7} and\\tab gamma {\\i Ital8}.\\par\n"
        << "See {\\field{\\*\\fldinst { HYPERLINK \"http://example.org/\" }}{\\fldrslt {\\ul\\cf1 the  link 9}}}.\\par\n"
        << "Form: {\\field{\\*\\fldinst {FORMTEXT {\\*\\formfield{\\fftype0{\\*\\ffname Text1}}}}}{\\fldrslt {typed "
           "4}}} done\\par\n"
        << row << "c1 x\\cell d\\'e9j\\'e0 9\\cell\\row\n"
        << row << "\\cell\\cell\\row\n"
        << normal << "Page 3\\par\n\\par\n"
        << "See{\\super\\chftn{\\footnote\\pard\\plain\\fs20 {\\super\\chftn} Note  5.}}   end; 100%!\\par\n"
        << "And{\\super\\chftn{\\footnote\\ftnalt\\pard\\plain\\fs20 {\\super\\chftn} End  6 tea.}} more\\par\n"
        << "Say {\\*\\atrfstart 0}commented{\\*\\atrfend 0}{\\*\\atnid A}{\\*\\atnauthor A}"
           "{\\chatn{\\*\\annotation{\\*\\atnref 0}\\pard\\plain {\\chatn}Remark  7}} ok\\par\n"
        << "Box:{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright1440\\shpbottom720\\shpbypara\\shpwr2\\shpz0"
           "{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt "
        << normal << "In  box 4\\par}}{\\shprslt{\\*\\do\\dobxcolumn\\dobypara\\dptxbx{\\dptxbxtext " << normal
        << "In  box 4\\par}\\dpx0\\dpy0\\dpxsize1440\\dpysize720}}}\\par\n"
        << "Gr\\'fc\\'dfe  \\u937?mega \\u-10179?\\u-8704? \\u-10240?\\u-8400? {\\f2\\uc2 \\'93\\'fa\\'96\\'7b} "
           "{\\f1 \\'c6\\'f3\\'ea}\\par\n"
        << "Last of one.\\sect\n\\sectd\\linex0\n"
           "{\\header\\pard\\plain\\s15 Second  head\\par}{\\footer\\pard\\plain\\s15 Second  foot\\par}\n"
        << normal << "Second  section here.\\par\n}\n";
}

// A single-file OpenDocument text: the office:document root carries the mimetype, with one A4 page
// layout (21 x 29.7 cm) and a Standard master page that has the header and footer. The ellipse is
// a draw:custom-shape anchored to its paragraph, with its text before the geometry. The frame is
// anchored as a character and holds its text in a draw:text-box. The texts match WriteShapesDocx
// and WriteShapesRtf.
void WriteShapesFlatOdt(const fs::path& path)
{
    WriteText(
        path,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
        "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
        "office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
        "<office:automatic-styles><style:page-layout style:name=\"pm1\"><style:page-layout-properties "
        "fo:page-width=\"21cm\" fo:page-height=\"29.7cm\"/></style:page-layout></office:automatic-styles>"
        "<office:master-styles><style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\">"
        "<style:header><text:p>Shape head 1 beta</text:p></style:header>"
        "<style:footer><text:p>Shape foot 2 tea</text:p></style:footer></style:master-page></office:master-styles>"
        "<office:body><office:text>"
        "<text:p>Before the shape.</text:p>"
        "<text:p>Shape <draw:custom-shape text:anchor-type=\"paragraph\" draw:name=\"Ellipse 1\" svg:x=\"0cm\" "
        "svg:y=\"0cm\" svg:width=\"4cm\" svg:height=\"2cm\"><text:p>Inside the shape 8</text:p>"
        "<draw:enhanced-geometry svg:viewBox=\"0 0 21600 21600\" draw:type=\"ellipse\"/></draw:custom-shape>"
        "here.</text:p>"
        "<text:p>Frame <draw:frame text:anchor-type=\"char\" draw:name=\"Frame 1\" svg:width=\"4cm\" "
        "svg:height=\"2cm\"><draw:text-box><text:p>Inside the frame 9</text:p></draw:text-box></draw:frame>"
        "here.</text:p>"
        "<text:p>After the shape.</text:p>"
        "</office:text></office:body></office:document>\n");
}

// Shape 31 is an ellipse with a v:oval fallback, and 32 is a rect text box with a v:rect fallback.
// Their ids differ because each shape's docPr needs its own id.
void WriteShapesDocx(const fs::path& path)
{
    DocxSpec spec;
    spec.header = Para("Shape head 1 beta");
    spec.footer = Para("Shape foot 2 tea");
    spec.body = Para("Before the shape.") + P(R("Shape ") + Shape("31", "ellipse", "Inside the shape 8") + R("here."))
                + P(R("Frame ") + Shape("32", "rect", "Inside the frame 9") + R("here.")) + Para("After the shape.");
    testsupport::WriteDocx(path, spec);
}

} // namespace officetest
