/*
 * Tests StoryText, which reads a WordprocessingML story or paragraph as one UTF-16 string where
 * control characters stand for marks, cell ends, breaks and references, and edits that XML through
 * ReplaceAll (literal, caret-code or regex find and replace) and SetText (assigning a whole new
 * text). Each test builds a body with the R, Para and Field helpers inside a Doc, runs one edit,
 * then checks the text read back, the run layout from Doc::Runs, or XPath facts. Passing a
 * Revisions object with recording on makes the same edits come out as w:ins and w:del revisions.
 * The generated tests feed random stories from StoryGenerator through RandomEdit, which predicts
 * the result with plain string operations, and RevisionView checks that accepting or rejecting the
 * recorded revisions gives the edited or the original text.
 */
#include "docx/StoryText.h"

#include "docx/Error.h"
#include "automation/TextDiff.h"
#include "automation/WordAutomation.h"
#include "automation/Utf.h"
#include "docx/Revisions.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <functional>
#include <set>
#include <sstream>
#include <string>

namespace {

using docx::FindRequest;
using docx::StoryText;

// A story's text with its control characters drawn visibly: ¶ paragraph mark,
// ¤ cell/row end 7, → tab, ↵ line break, § page or section break, {n} others.
std::string Visible(const std::u16string& text)
{
    std::u16string out;
    for (char16_t c : text) {
        switch (c) {
        case 13: out += u"¶"; break;
        case 7: out += u"¤"; break;
        case 9: out += u"→"; break;
        case 11: out += u"↵"; break;
        case 12: out += u"§"; break;
        default:
            // Any control below 32 not matched above, and the no-break space 160, is drawn as its
            // decimal value in braces, so 30 becomes "{30}"; this is how the tests spell hyphens,
            // column breaks (14) and references.
            if (c < 32 || c == 160) {
                // The braced number is pure ASCII, so each byte widens to one char16_t unchanged.
                for (char ch : "{" + std::to_string(c) + "}")
                    out += static_cast<char16_t>(ch);
            } else {
                out += c;
            }
        }
    }
    // The result is UTF-8 so that EXPECT_EQ can compare it with the plain string literals of the
    // cases and print it readably on failure.
    return word::ToUtf8(out);
}

std::u16string U(const std::string& utf8)
{
    return word::ToUtf16(utf8);
}

// Declared on the root element so the w, mc and wps prefixes used in every test body resolve.
const char* kNamespaces = "xmlns:w='http://schemas.openxmlformats.org/wordprocessingml/2006/main' "
                          "xmlns:mc='http://schemas.openxmlformats.org/markup-compatibility/2006' "
                          "xmlns:wps='http://schemas.microsoft.com/office/word/2010/wordprocessingShape'";

// Owns the parsed document; StoryText objects made from Body() hold pugi handles into it, so a Doc
// must outlive every story built over it.
struct Doc {
    pugi::xml_document xml;
    explicit Doc(const std::string& bodyInner)
    {
        const std::string source
            = std::string("<w:document ") + kNamespaces + "><w:body>" + bodyInner + "</w:body></w:document>";
        // parse_ws_pcdata keeps text nodes that are only whitespace, without which a run such as
        // R(" ") or R("  ") would lose its text on parsing and the space tests would see nothing
        // to match.
        const auto result = xml.load_string(source.c_str(), pugi::parse_default | pugi::parse_ws_pcdata);
        // EXPECT rather than ASSERT because a constructor cannot return from the test; a failed
        // parse leaves an empty document and the checks that follow fail on their own.
        EXPECT_TRUE(result) << result.description();
    }
    pugi::xml_node Body() const { return xml.child("w:document").child("w:body"); }
    // A story over the single body node, so it covers every paragraph and table in the body.
    StoryText Story() const { return StoryText({Body()}); }
    std::string Xml() const
    {
        std::ostringstream out;
        // format_raw prints without indentation or added whitespace, so substring searches on the
        // output see the XML exactly as it is stored; pugi writes attributes with double quotes.
        Body().print(out, "", pugi::format_raw);
        return out.str();
    }
    // Each run as "props:text" where props are the local names inside w:rPr.
    std::string Runs() const
    {
        std::string out;
        // The descendant search visits runs in document order, including runs nested in
        // hyperlinks, insertions, deletions and fields.
        for (pugi::xpath_node r : Body().select_nodes(".//w:r")) {
            std::string props;
            for (pugi::xml_node c : r.node().child("w:rPr").children())
                props += std::string(props.empty() ? "" : "+") + (c.name() + 2);
            std::u16string text;
            for (pugi::xml_node c : r.node().children()) {
                const std::string name = c.name();
                if (name == "w:t")
                    text += word::ToUtf16(c.child_value());
                else if (name == "w:tab")
                    text += u'\t';
                else if (name == "w:br")
                    text += std::string(c.attribute("w:type").value()) == "page" ? u'\f' : u'\v';
                else if (name != "w:rPr")
                    text += U("<" + name.substr(2) + ">");
            }
            // A bold run holding "Say " gives "[b:Say ]"; a run with no w:rPr gives an empty props
            // part, as in "[:c]".
            out += "[" + props + ":" + Visible(text) + "]";
        }
        return out;
    }
};

// xml:space='preserve' keeps leading and trailing spaces of the run's text, which the
// space-matching cases depend on.
std::string R(const std::string& text, const std::string& props = "")
{
    return "<w:r>" + (props.empty() ? "" : "<w:rPr>" + props + "</w:rPr>") + "<w:t xml:space='preserve'>" + text
           + "</w:t></w:r>";
}

std::string Para(const std::string& runs, const std::string& pPr = "")
{
    return "<w:p>" + (pPr.empty() ? "" : "<w:pPr>" + pPr + "</w:pPr>") + runs + "</w:p>";
}

// Fills the request's first four fields in order (find text, replacement, case match, whole word);
// later fields such as regex and keepMatches keep their defaults.
FindRequest Find(const std::string& text, const std::string& replacement, bool matchCase = true, bool wholeWord = false)
{
    return {U(text), U(replacement), matchCase, wholeWord};
}

// ---- reading ---------------------------------------------------------------

struct TextCase {
    const char* name;
    std::string body;
    std::string text;
};

TEST(StoryTextRead, EveryConstructReadsAsWordGivesIt)
{
    // A complex field whose code is PAGE and whose result is the one run "7"; the reading case
    // below expects only "7" to appear.
    const std::string field
        = "<w:r><w:fldChar w:fldCharType='begin'/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r>"
          "<w:r><w:fldChar w:fldCharType='separate'/></w:r>"
          + R("7") + "<w:r><w:fldChar w:fldCharType='end'/></w:r>";
    // Among these expectations: an empty w:p is a lone mark; w:cr reads as a line break; a column
    // break reads as 14 and w:ptab as a tab; a section paragraph ends with § instead of ¶; the
    // last paragraph of a cell ends with ¶¤ and each row end adds another ¶¤, so the table case
    // reads a¶¤, ¶, b¶¤, row end ¶¤, c¶¤, row end ¶¤, then the final ¶; deletions, moveFrom, field
    // codes, text boxes and the Fallback branch are left out; note references read as 2 and
    // comment references as 5.
    const TextCase cases[] = {
        {"paragraphs", Para(R("ab")) + "<w:p/>" + Para(R("c")), "ab¶¶c¶"},
        {"breaks and tabs",
         Para("<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:cr/><w:br w:type='page'/>"
              "<w:br w:type='column'/><w:ptab w:alignment='right'/></w:r>"),
         "a→b↵c↵§{14}→¶"},
        {"hyphens and no-break space",
         Para("<w:r><w:t>a</w:t><w:noBreakHyphen/><w:t>b</w:t><w:softHyphen/><w:t>c\xC2\xA0"
              "d</w:t></w:r>"),
         "a{30}b{31}c{160}d¶"},
        {"section break replaces the mark", Para(R("one"), "<w:sectPr/>") + Para(R("two")), "one§two¶"},
        {"table cells and rows",
         "<w:tbl><w:tr><w:tc>" + Para(R("a")) + "</w:tc><w:tc><w:p/>" + Para(R("b")) + "</w:tc></w:tr><w:tr><w:tc>"
             + Para(R("c")) + "</w:tc></w:tr></w:tbl><w:p/>",
         "a¶¤¶b¶¤¶¤c¶¤¶¤¶"},
        {"nested table",
         "<w:tbl><w:tr><w:tc><w:tbl><w:tr><w:tc>" + Para(R("in")) + "</w:tc></w:tr></w:tbl>" + Para(R("out"))
             + "</w:tc></w:tr></w:tbl><w:p/>",
         "in¶¤¶¤out¶¤¶¤¶"},
        {"complex field shows its result", Para(R("p") + field + R(".")), "p7.¶"},
        {"field nested in a field code",
         Para("<w:r><w:fldChar w:fldCharType='begin'/></w:r><w:r><w:instrText>IF </w:instrText></w:r>" + field
              + "<w:r><w:fldChar w:fldCharType='separate'/></w:r>" + R("yes")
              + "<w:r><w:fldChar w:fldCharType='end'/></w:r>"),
         "yes¶"},
        {"simple field", Para("<w:fldSimple w:instr=' DATE '>" + R("today") + "</w:fldSimple>"), "today¶"},
        {"tracked changes",
         Para(R("a") + "<w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:ins>" + R("new")
              + "</w:ins><w:moveFrom>" + R("old") + "</w:moveFrom><w:moveTo>" + R("moved") + "</w:moveTo>"),
         "anewmoved¶"},
        {"links, controls, tags, bookmarks",
         "<w:sdt><w:sdtContent>"
             + Para("<w:bookmarkStart w:id='0' w:name='b'/><w:hyperlink r:id='x' "
                    "xmlns:r='urn:r'>"
                    + R("link") + "</w:hyperlink><w:smartTag>" + R("tag") + "</w:smartTag><w:sdt><w:sdtContent>"
                    + R("ctl") + "</w:sdtContent></w:sdt><w:customXml>" + R("cx")
                    + "</w:customXml><w:bookmarkEnd w:id='0'/>")
             + "</w:sdtContent></w:sdt>",
         "linktagctlcx¶"},
        {"pictures and text boxes are not text",
         Para(R("a") + "<w:r><w:drawing><wps:txbx><w:txbxContent>" + Para(R("box"))
              + "</w:txbxContent></wps:txbx></w:drawing></w:r><w:r><w:pict><w:txbxContent>" + Para(R("vml"))
              + "</w:txbxContent></w:pict></w:r>" + R("b")),
         "ab¶"},
        {"alternate content reads the choice",
         Para("<w:r><mc:AlternateContent><mc:Choice Requires='wps'><w:t>new</w:t></mc:Choice>"
              "<mc:Fallback><w:t>old</w:t></mc:Fallback></mc:AlternateContent></w:r>"),
         "new¶"},
        {"note and comment references",
         Para(R("a") + "<w:r><w:footnoteReference w:id='1'/></w:r><w:r><w:endnoteReference w:id='2'/></w:r>"
              + "<w:r><w:commentReference w:id='0'/></w:r>"),
         "a{2}{2}{5}¶"},
        {"text in pieces", Para("<w:r><w:t>a<![CDATA[<b>]]>c</w:t></w:r>"), "a<b>c¶"},
        {"symbol", Para("<w:r><w:sym w:font='Wingdings' w:char='F04A'/></w:r>"), "\xEF\x81\x8A¶"},
    };
    for (const TextCase& c : cases) {
        Doc doc(c.body);
        // The case name is streamed into the failure message so a failing row can be told apart in
        // the loop.
        EXPECT_EQ(Visible(doc.Story().Text()), c.text) << c.name;
    }
}

// A StoryText over one paragraph reads just that paragraph's text and its mark as ¶: the cell
// paragraph reads without the cell-end 7, and the section paragraph without §.
TEST(StoryTextRead, ParagraphRangeIsItsTextAndOneMark)
{
    Doc doc("<w:tbl><w:tr><w:tc>" + Para(R("cell")) + "</w:tc></w:tr></w:tbl>" + Para(R("last"), "<w:sectPr/>"));
    const auto paragraphs = doc.Body().select_nodes(".//w:p");
    ASSERT_EQ(paragraphs.size(), 2u);
    EXPECT_EQ(Visible(StoryText({paragraphs[0].node()}).Text()), "cell¶");
    EXPECT_EQ(Visible(StoryText({paragraphs[1].node()}).Text()), "last¶");
}

TEST(StoryTextRead, OtherPrefixForTheMainNamespace)
{
    pugi::xml_document xml;
    // The main namespace is bound to the prefix x instead of w, so these expectations hold only if
    // elements are recognised by namespace rather than by the literal "w:" prefix.
    ASSERT_TRUE(xml.load_string("<x:body xmlns:x='http://schemas.openxmlformats.org/wordprocessingml/2006/main'>"
                                "<x:p><x:r><x:t>hi</x:t><x:tab/></x:r></x:p></x:body>"));
    StoryText story({xml.first_child()});
    EXPECT_EQ(Visible(story.Text()), "hi→¶");
    // ^t finds the tab and ^l writes a line break, which must be written with the document's own
    // prefix to read back as ↵.
    EXPECT_EQ(story.ReplaceAll(Find("^t", "^l")), 1);
    EXPECT_EQ(Visible(story.Text()), "hi↵¶");
}

// ---- replace-all -----------------------------------------------------------

struct ReplaceCase {
    const char* name;
    std::string body;
    FindRequest request;
    int count;
    std::string text;
};

TEST(StoryTextReplace, ReplacesAsWordDoes)
{
    const std::string abc = Para(R("Cat cat CAT concat"));
    // Expected counts trace the matching rules: case-insensitive "cat" hits all four including
    // inside "concat", whole words drops that one to 3; "aaaaa" with "aa" matches at 0 and 2 only,
    // leaving "bba"; " a  b " plus "c d" hold five spaces; 101 spaces searched for 100 give one
    // match and leave one space beside the single-space replacement; a match that would take in a
    // note reference is not replaced, so "a^2b" counts 0.
    const ReplaceCase cases[] = {
        {"case-sensitive", abc, Find("cat", "dog"), 2, "Cat dog CAT condog¶"},
        {"case-insensitive inserts the replacement as given", abc, Find("cat", "dog", false), 4, "dog dog dog condog¶"},
        {"whole words only", abc, Find("cat", "dog", false, true), 3, "dog dog dog concat¶"},
        {"case-insensitive beyond ASCII", Para(R("\xC3\x89lan \xC3\xA9lan \xD0\x94om")),
         Find("\xC3\xA9lan \xC3\xA9lan \xD0\xB4om", "x", false), 1, "x¶"},
        {"whole word next to accented letters", Para(R("caf\xC3\xA9 cafe")), Find("caf", "x", true, true), 0,
         "caf\xC3\xA9 cafe¶"},
        {"found text", abc, Find("cat", "[^&]"), 2, "Cat [cat] CAT con[cat]¶"},
        {"no occurrence", abc, Find("bird", "x"), 0, "Cat cat CAT concat¶"},
        {"inserted text is not searched again", Para(R("aa")), Find("a", "ba"), 2, "baba¶"},
        {"left to right without overlap", Para(R("aaaaa")), Find("aa", "b"), 2, "bba¶"},
        {"match across runs", Para(R("he", "<w:b/>") + R("ll") + R("o", "<w:i/>")), Find("hello", "bye"), 1, "bye¶"},
        {"remove spaces", Para(R(" a  b ")) + Para(R("c d")), Find(" ", ""), 5, "ab¶cd¶"},
        {"space runs collapse", Para(R("a" + std::string(101, ' ') + "b")), Find(std::string(100, ' '), " "), 1,
         "a  b¶"},
        {"tab to line break", Para("<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r>"), Find("^t", "^l"), 1, "a↵b¶"},
        {"text to special characters", Para(R("a-b")), Find("-", "^t^m^~^-^s"), 1, "a→§{30}{31}{160}b¶"},
        {"field result only",
         Para("<w:r><w:fldChar w:fldCharType='begin'/></w:r><w:r><w:instrText>HYPERLINK x</w:instrText></w:r>"
              "<w:r><w:fldChar w:fldCharType='separate'/></w:r>"
              + R("x") + "<w:r><w:fldChar w:fldCharType='end'/></w:r>"
              + "<w:del><w:r><w:delText>x</w:delText></w:r></w:del>"),
         Find("x", "y"), 1, "y¶"},
        {"text in pieces", Para("<w:r><w:t>a<![CDATA[b]]>c</w:t></w:r>"), Find("abc", "x"), 1, "x¶"},
        {"references stay", Para(R("a") + "<w:r><w:footnoteReference w:id='1'/></w:r>" + R("b")), Find("a^2b", "x"), 0,
         "a{2}b¶"},
    };
    for (const ReplaceCase& c : cases) {
        Doc doc(c.body);
        StoryText story = doc.Story();
        EXPECT_EQ(story.ReplaceAll(c.request), c.count) << c.name;
        EXPECT_EQ(Visible(story.Text()), c.text) << c.name;
        // Reading through a fresh StoryText checks that the XML itself holds the result, not only
        // state kept inside the edited story object.
        EXPECT_EQ(Visible(doc.Story().Text()), c.text) << c.name << " (read afresh)";
    }
}

// The replacement takes the formatting of the match's first character (italic from "wo"), and the
// underline and strike runs that held only matched text are gone from the output.
TEST(StoryTextReplace, WordSplitOverThreeRunsTakesFirstCharactersFormatting)
{
    Doc doc(Para(R("Say ", "<w:b/>") + R("wo", "<w:i/>") + R("r", "<w:u w:val='single'/>") + R("ld", "<w:strike/>")
                 + R(" now", "<w:b/>")));
    EXPECT_EQ(doc.Story().ReplaceAll(Find("world", "Earth")), 1);
    EXPECT_EQ(doc.Runs(), "[b:Say ][i:Earth][b: now]");
    // The untouched leading run must still be written with xml:space="preserve", so its trailing
    // space survives being saved and reparsed.
    EXPECT_NE(doc.Xml().find("<w:t xml:space=\"preserve\">Say </w:t>"), std::string::npos) << doc.Xml();
}

TEST(StoryTextReplace, RunsEmptiedButHoldingOtherContentStay)
{
    // The first run loses all its text but still holds a drawing, so it must stay, as
    // "[:<drawing>]" shows.
    Doc doc(Para("<w:r><w:t>ab</w:t><w:drawing/></w:r>" + R("c")));
    EXPECT_EQ(doc.Story().ReplaceAll(Find("ab", "")), 1);
    EXPECT_EQ(doc.Runs(), "[:<drawing>][:c]");
}

// Of nine paragraph marks only four go: those of "one", "two", "a" (not the last in its cell) and
// "x"; the mark before the table, the cell ends, the section mark and the story's last mark stay.
TEST(StoryTextReplace, ParagraphMarksGoButNotTheLastOrTableStructure)
{
    const std::string body = Para(R("one"), "<w:jc w:val='center'/>") + Para(R("two"), "<w:jc w:val='right'/>")
                             + Para(R("before table")) + "<w:tbl><w:tr><w:tc>" + Para(R("a")) + Para(R("b"))
                             + "</w:tc><w:tc>" + Para(R("c")) + "</w:tc></w:tr></w:tbl>"
                             + Para(R("sect"), "<w:sectPr/>") + Para(R("x")) + Para(R("end"));
    // Four spellings of the paragraph mark: the ^p code, a literal CR, and its decimal code with
    // and without a leading zero; each must give the same result.
    for (const std::string find : {"^p", "\r", "^13", "^013"}) {
        Doc doc(body);
        StoryText story = doc.Story();
        EXPECT_EQ(story.ReplaceAll(Find(find, "")), 4) << Visible(U(find));
        EXPECT_EQ(Visible(story.Text()), "onetwobefore table¶ab¶¤c¶¤¶¤sect§xend¶") << Visible(U(find));
        const auto first = doc.Body().first_child();
        // The merged first paragraph keeps the first paragraph's own properties, here center
        // alignment.
        EXPECT_STREQ(first.child("w:pPr").child("w:jc").attribute("w:val").value(), "center");
        EXPECT_EQ(doc.Body().select_nodes("w:tbl/w:tr/w:tc").size(), 2u);
        EXPECT_EQ(doc.Body().select_nodes(".//w:sectPr").size(), 1u);
    }
}

// Marks go from the last to the first, so each merge lands in a paragraph that
// already took the merges after it.
TEST(StoryTextReplace, AChainOfMergesTakesTheFirstParagraphsProperties)
{
    struct Case {
        std::vector<std::string> pPrs; // of the paragraphs, in order; the last one ends the story
        // An empty string means the merged paragraph must carry no w:jc at all, which STREQ checks
        // against the empty value pugi returns for a missing attribute.
        const char* merged; // w:jc of the merged paragraph, "" for none
    };
    const Case cases[] = {
        {{"", "<w:jc w:val='center'/>", "", ""}, ""},
        {{"<w:jc w:val='right'/>", "", "<w:jc w:val='center'/>", ""}, "right"},
        {{"", "", "<w:jc w:val='both'/>", "<w:jc w:val='center'/>"}, ""},
        {{"<w:jc w:val='left'/>", "", "", "", "", ""}, "left"},
    };
    for (const Case& c : cases) {
        std::string body;
        for (std::size_t i = 0; i < c.pPrs.size(); ++i)
            body += Para(R("p" + std::to_string(i)), c.pPrs[i]);
        Doc doc(body + Para(R("end")));
        // Every paragraph before "end" loses its mark, so the count equals the number of listed
        // properties and one paragraph remains.
        EXPECT_EQ(doc.Story().ReplaceAll(Find("^p", "")), static_cast<int>(c.pPrs.size()));
        const auto merged = doc.Body().first_child();
        EXPECT_STREQ(merged.child("w:pPr").child("w:jc").attribute("w:val").value(), c.merged);
        EXPECT_EQ(doc.Body().select_nodes("w:p").size(), 1u);
        // The only w:pPr left is the first paragraph's, so when the first paragraph had none the
        // merged one has none either, even if later ones had properties.
        EXPECT_EQ(doc.Body().select_nodes(".//w:pPr").size(), *c.merged ? 1u : 0u);
    }
}

TEST(StoryTextReplace, MergingIntoASectionBreakKeepsTheBreak)
{
    Doc doc(Para(R("a"), "<w:jc w:val='center'/>") + Para(R("b"), "<w:sectPr><w:type w:val='nextPage'/></w:sectPr>")
            + Para(R("c")));
    // Removing "a" with its mark merges the first paragraph into the section paragraph; it keeps
    // the first paragraph's alignment and the section properties of the paragraph it joined.
    EXPECT_EQ(doc.Story().ReplaceAll(Find("a^p", "")), 1);
    EXPECT_EQ(Visible(doc.Story().Text()), "b§c¶");
    const auto first = doc.Body().first_child();
    EXPECT_TRUE(first.child("w:pPr").child("w:jc"));
    EXPECT_TRUE(first.child("w:pPr").child("w:sectPr").child("w:type"));
}

TEST(StoryTextReplace, ParagraphMarkInReplacementSplits)
{
    for (const std::string mark : {"^p", "^13", "\r"}) {
        // The paragraph being split holds both alignment and section properties, and its only run
        // is bold.
        Doc doc(Para(R("one, two", "<w:b/>"), "<w:jc w:val='center'/><w:sectPr/>") + Para(R("three")));
        StoryText story = doc.Story();
        EXPECT_EQ(story.ReplaceAll(Find(", ", mark)), 1);
        EXPECT_EQ(Visible(story.Text()), "one¶two§three¶");
        const auto ps = doc.Body().select_nodes("w:p");
        ASSERT_EQ(ps.size(), 3u);
        // After the split the first piece keeps the alignment, the section properties move to the
        // second piece, which now ends where the old paragraph ended, and both pieces keep the
        // bold run formatting.
        EXPECT_TRUE(ps[0].node().child("w:pPr").child("w:jc"));
        EXPECT_FALSE(ps[0].node().child("w:pPr").child("w:sectPr"));
        EXPECT_TRUE(ps[1].node().child("w:pPr").child("w:sectPr"));
        EXPECT_EQ(doc.Runs(), "[b:one][b:two][:three]");
    }
}

TEST(StoryTextReplace, SplitInsideAHyperlinkKeepsBothHalvesLinked)
{
    // Splitting inside a hyperlink must leave one hyperlink with the same anchor in each new
    // paragraph, each holding an italic run.
    Doc doc(Para("<w:hyperlink w:anchor='x'>" + R("ab", "<w:i/>") + "</w:hyperlink>"));
    EXPECT_EQ(doc.Story().ReplaceAll(Find("b", "^pb")), 1);
    EXPECT_EQ(Visible(doc.Story().Text()), "a¶b¶");
    EXPECT_EQ(doc.Body().select_nodes("w:p/w:hyperlink[@w:anchor='x']/w:r/w:rPr/w:i").size(), 2u);
}

TEST(StoryTextReplace, CaretCodes)
{
    struct CodeCase {
        std::string find;
        std::string expected;
    };
    // One run holding a literal caret, tab, line break, page break, column break, both hyphens, a
    // no-break space, two dashes and "A", so each code below must find exactly one of them.
    const std::string body = Para("<w:r><w:t>a^b</w:t><w:tab/><w:br/><w:br w:type='page'/><w:br w:type='column'/>"
                                  "<w:noBreakHyphen/><w:softHyphen/><w:t>\xC2\xA0\xE2\x80\x94\xE2\x80\x93"
                                  "A</w:t></w:r>");
    // ^^ finds the caret itself; ^n finds the column break (14); ^~ and ^- the non-breaking and
    // soft hyphens; ^s the no-break space; ^+ and ^= the two dashes; a decimal code with or
    // without a leading zero finds "A"; ^0151 and ^u8211 pick the dashes by number; ^9 finds the
    // tab like ^t.
    const CodeCase cases[] = {
        {"^^", "a#b→↵§{14}{30}{31}{160}—–A¶"},    {"^t", "a^b#↵§{14}{30}{31}{160}—–A¶"},
        {"^l", "a^b→#§{14}{30}{31}{160}—–A¶"},    {"^m", "a^b→↵#{14}{30}{31}{160}—–A¶"},
        {"^n", "a^b→↵§#{30}{31}{160}—–A¶"},       {"^~", "a^b→↵§{14}#{31}{160}—–A¶"},
        {"^-", "a^b→↵§{14}{30}#{160}—–A¶"},       {"^s", "a^b→↵§{14}{30}{31}#—–A¶"},
        {"^+", "a^b→↵§{14}{30}{31}{160}#–A¶"},    {"^=", "a^b→↵§{14}{30}{31}{160}—#A¶"},
        {"^65", "a^b→↵§{14}{30}{31}{160}—–#¶"},   {"^065", "a^b→↵§{14}{30}{31}{160}—–#¶"},
        {"^0151", "a^b→↵§{14}{30}{31}{160}#–A¶"}, {"^u8211", "a^b→↵§{14}{30}{31}{160}—#A¶"},
        {"^9", "a^b#↵§{14}{30}{31}{160}—–A¶"},
    };
    for (const CodeCase& c : cases) {
        Doc doc(body);
        StoryText story = doc.Story();
        EXPECT_EQ(story.ReplaceAll(Find(c.find, "#")), 1) << c.find;
        EXPECT_EQ(Visible(story.Text()), c.expected) << c.find;
    }
    // Replacement-only codes.
    Doc doc(Para(R("x")));
    // Codes allowed only in a replacement: ^% and ^v give the characters drawn as § and ¶ (no new
    // paragraph appears), ^^ a caret and ^& the found text, so "x" becomes "§¶^x".
    EXPECT_EQ(doc.Story().ReplaceAll(Find("x", "^%^v^^^&")), 1);
    EXPECT_EQ(Visible(doc.Story().Text()), "§¶^x¶");
}

TEST(StoryTextReplace, UnknownOrUnusableCaretCodesFailNamingTheCode)
{
    struct Bad {
        std::string find;
        std::string replacement;
        std::string named;
    };
    // Each case must throw an error whose message quotes the offending code: an unknown letter, a
    // trailing lone caret, ^& or ^? in the find text, replacement-only misuse such as ^c, ^z or
    // ^0, and a number too large.
    const Bad cases[]
        = {{"^q", "x", "\"^q\""}, {"a^", "x", "\"^\""},  {"^&", "x", "\"^&\""},     {"^?", "x", "\"^?\""},
           {"a", "^c", "\"^c\""}, {"a", "^z", "\"^z\""}, {"^999", "x", "\"^999\""}, {"a", "^0", "\"^0\""}};
    for (const Bad& c : cases) {
        Doc doc(Para(R("a")));
        try {
            doc.Story().ReplaceAll(Find(c.find, c.replacement));
            ADD_FAILURE() << c.find << " / " << c.replacement << " did not fail";
        } catch (const word::Error& error) { // the search rules are the automation layer's
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
        }
        // A failed request must leave the story exactly as it was.
        EXPECT_EQ(Visible(doc.Story().Text()), "a¶");
    }
}

TEST(StoryTextReplace, FieldStructureAndTrackedDeletionsUntouched)
{
    // "cat" occurs in the field code, the field result, a tracked deletion and plain text; only
    // the result and the plain text count.
    Doc doc(Para("<w:r><w:fldChar w:fldCharType='begin'/></w:r><w:r><w:instrText> HYPERLINK cat </w:instrText></w:r>"
                 "<w:r><w:fldChar w:fldCharType='separate'/></w:r>"
                 + R("cat")
                 + "<w:r><w:fldChar w:fldCharType='end'/></w:r><w:del><w:r><w:delText>cat</w:delText></w:r></w:del>"
                 + R(" cat")));
    EXPECT_EQ(doc.Story().ReplaceAll(Find("cat", "")), 2);
    EXPECT_EQ(Visible(doc.Story().Text()), " ¶");
    // The three field characters, the instruction text and the deleted text must all survive
    // unchanged.
    EXPECT_EQ(doc.Body().select_nodes(".//w:fldChar").size(), 3u);
    EXPECT_STREQ(doc.Body().select_node(".//w:instrText").node().child_value(), " HYPERLINK cat ");
    EXPECT_STREQ(doc.Body().select_node(".//w:delText").node().child_value(), "cat");
}

// A complex field whose instruction is padded with spaces and whose result is a single plain run.
std::string Field(const std::string& instruction, const std::string& result)
{
    return "<w:r><w:fldChar w:fldCharType='begin'/></w:r><w:r><w:instrText xml:space='preserve'> " + instruction
           + " </w:instrText></w:r><w:r><w:fldChar w:fldCharType='separate'/></w:r>" + R(result)
           + "<w:r><w:fldChar w:fldCharType='end'/></w:r>";
}

// A form check box field with begin and end but no separate part, so it has no result text.
const std::string kCheckBox
    = "<w:r><w:fldChar w:fldCharType='begin'><w:ffData><w:checkBox/></w:ffData></w:fldChar></w:r>"
      "<w:r><w:instrText> FORMCHECKBOX </w:instrText></w:r>"
      "<w:r><w:fldChar w:fldCharType='end'/></w:r>";

// A field's result that the word processor makes (a date, a page number, a reference)
// is read but never changed, and a link's text is ordinary text; no match crosses an
// object (a field's end, a picture, a form field) that stands between two characters.
TEST(StoryTextReplace, KeptFieldResultsAndObjects)
{
    struct Case {
        const char* name;
        std::string body;
        FindRequest request;
        int count;
        std::string text;
    } cases[] = {
        {"date digits kept", Para(R("On ") + Field("DATE \\@ \"yyyy\"", "2020") + R(" 7.")), Find("2", ""), 0,
         "On 2020 7.¶"},
        {"simple field kept", Para(R("p") + "<w:fldSimple w:instr=' PAGE '>" + R("12") + "</w:fldSimple>"),
         Find("1", "x"), 0, "p12¶"},
        {"a link's text changes", Para(Field("HYPERLINK \"http://a.org\"", "see 2")), Find("2", "two"), 1, "see two¶"},
        {"into a field", Para(R("Title: ") + Field("TITLE", "Tea")), Find(": T", "-"), 0, "Title: Tea¶"},
        {"across a check box", Para(R("Yes ") + kCheckBox + R(" No")), Find("  ", " "), 0, "Yes  No¶"},
        {"beside a check box", Para(R("Yes  ") + kCheckBox + R(" No")), Find("  ", " "), 1, "Yes  No¶"},
        {"across a picture", Para(R("ab") + "<w:r><w:drawing/></w:r>" + R("cd")), Find("bc", "x"), 0, "abcd¶"},
        {"pattern on each side of a picture",
         Para(R("ab") + "<w:r><w:drawing/></w:r>" + R("cd")),
         {u"\\w+", u"<$&>", true, false, true},
         2,
         "<ab><cd>¶"},
        {"no line end before a picture",
         Para(R("ab") + "<w:r><w:drawing/></w:r>" + R("cd")),
         {u"b$", u"x", true, false, true},
         0,
         "abcd¶"},
        {"replaced by itself", Para(R("cat")), Find("cat", "cat"), 0, "cat¶"},
    };
    for (const Case& c : cases) {
        Doc doc(c.body);
        EXPECT_EQ(doc.Story().ReplaceAll(c.request), c.count) << c.name;
        EXPECT_EQ(Visible(doc.Story().Text()), c.text) << c.name;
        // The number of field characters and simple fields after the edit must equal that of a
        // freshly parsed copy of the same body.
        EXPECT_EQ(doc.Body().select_nodes(".//w:fldChar").size() + doc.Body().select_nodes(".//w:fldSimple").size(),
                  Doc(c.body).Body().select_nodes(".//w:fldChar").size()
                      + Doc(c.body).Body().select_nodes(".//w:fldSimple").size())
            << c.name;
    }
}

// A text assignment keeps a kept result as it was: its characters stay, nothing is
// typed into it, and text added beside a field goes outside it, before its begin or
// after its end, whatever the field.
TEST(StoryTextAssign, FieldsKeepTheirResults)
{
    struct Case {
        const char* name;
        std::string body;
        std::string newText;
        std::string text;
        std::string fieldText; // the text of the first field's result, as the runs hold it
    } cases[] = {
        {"digits of a date", Para(R("On ") + Field("DATE", "2020") + R(" 7.")), "On .", "On 2020.¶", "2020"},
        {"after a field that ends the story", Para(R("Page ") + Field("PAGE", "3")), "Page 3 end", "Page 3 end¶", "3"},
        {"after a link", Para(Field("HYPERLINK \"http://a.org\"", "link")), "link;", "link;¶", "link"},
        {"before a field that starts it", Para(Field("PAGE", "3") + R(" of 9")), "[3 of 9", "[3 of 9¶", "3"},
        {"nothing inside", Para(R("Title: ") + Field("TITLE", "Tea")), "Titl#e: T#ea", "Titl#e: Tea¶", "Tea"},
    };
    for (const Case& c : cases) {
        Doc doc(c.body);
        // The new text ends with a CR, so the story's last mark is kept as given.
        doc.Story().SetText(U(c.newText) + u"\r");
        EXPECT_EQ(Visible(doc.Story().Text()), c.text) << c.name;
        std::string result;
        bool inResult = false;
        // A union of two XPath paths is not guaranteed to be in document order, so sort() is
        // needed before walking it.
        pugi::xpath_node_set nodes = doc.Body().select_nodes(".//w:fldChar | .//w:t");
        nodes.sort();
        // Collects the w:t text between the first field's separate and its end, which must still
        // be the original result.
        for (pugi::xpath_node node : nodes) {
            const std::string type = node.node().attribute("w:fldCharType").value();
            if (type == "separate")
                inResult = true;
            else if (type == "end")
                break;
            else if (inResult)
                result += node.node().child_value();
        }
        EXPECT_EQ(result, c.fieldText) << c.name << ": " << doc.Xml();
    }
}

// An index (Word's TOC field) holds whole paragraphs: their marks stay too.
TEST(StoryTextReplace, AnIndexKeepsItsParagraphs)
{
    Doc doc(Para("<w:r><w:fldChar w:fldCharType='begin'/></w:r><w:r><w:instrText> TOC \\o </w:instrText></w:r>"
                 "<w:r><w:fldChar w:fldCharType='separate'/></w:r>"
                 + R("One 1"))
            + Para(R("Two 2") + "<w:r><w:fldChar w:fldCharType='end'/></w:r>") + Para(R("After 3")));
    EXPECT_EQ(doc.Story().ReplaceAll(Find("^p", "")), 1);
    EXPECT_EQ(Visible(doc.Story().Text()), "One 1¶Two 2After 3¶");
}

TEST(StoryTextReplace, ControlCharactersXmlCannotHoldAreDropped)
{
    Doc doc(Para(R("a")));
    // The explicit length 5 takes exactly b, 1, 7, c and U+FFFF; the test expects 1, 7 and U+FFFF
    // to be left out of the written text, leaving "bc".
    EXPECT_EQ(doc.Story().ReplaceAll({u"a",
                                      std::u16string(u"b\x01\x07"
                                                     "c\uFFFF",
                                                     5),
                                      true, false}),
              1);
    EXPECT_EQ(Visible(doc.Story().Text()), "bc¶");
}

// ---- regular expressions ---------------------------------------------------

FindRequest Pattern(const std::string& pattern, const std::string& replacement)
{
    // A literal request with the regex flag set, so the find text is a pattern and the replacement
    // takes $ groups.
    FindRequest request = Find(pattern, replacement);
    request.regex = true;
    return request;
}

TEST(StoryTextRegex, ReplacesOverTheVisibleText)
{
    const std::string names = Para(R("Smith, John and Doe, Jane"));
    const std::string table = "<w:tbl><w:tr><w:tc>" + Para(R("Total 1")) + "</w:tc><w:tc>" + Para(R("Total 2"))
                              + "</w:tc></w:tr></w:tbl>" + Para(R("end"));
    // Regex rules expected here: $2 $1 swap groups, $& is the whole match and $$ a dollar, caret
    // codes still work in the replacement, an unmatched optional group is empty, ^ and $ hold at
    // each paragraph, . stops at a mark while \r matches it, empty matches are ignored, \w and \b
    // span all scripts, (?i) sets case, and a match containing a cell end or a note reference is
    // not replaced.
    const ReplaceCase cases[] = {
        {"escaped literal", Para(R("Acme Corp. and Acme Corps")), Pattern("Acme Corp\\.", "Zenith Ltd"), 1,
         "Zenith Ltd and Acme Corps¶"},
        {"groups swap", names, Pattern("(\\w+), (\\w+)", "$2 $1"), 2, "John Smith and Jane Doe¶"},
        {"whole match, dollar and caret codes", Para(R("a1 b2")), Pattern("\\d", "[$&$$^t]"), 2, "a[1$→] b[2$→]¶"},
        {"caret & is the whole match too", Para(R("ab")), Pattern("b", "^&^&"), 1, "abb¶"},
        {"a group that took no part is empty", Para(R("ab")), Pattern("a(x)?b", "<$1>"), 1, "<>¶"},
        {"across runs", Para(R("he", "<w:b/>") + R("ll") + R("o", "<w:i/>")), Pattern("h.+o", "bye"), 1, "bye¶"},
        {"^ and $ at each paragraph", Para(R("ab")) + Para(R("ab")), Pattern("^a|b$", "#"), 4, "##¶##¶"},
        {". stops at a mark", Para(R("ab")) + Para(R("cd")), Pattern("b.*", "#"), 1, "a#¶cd¶"},
        {"\\r joins paragraphs", Para(R("ab")) + Para(R("cd")), Pattern("b\\rc", "-"), 1, "a-d¶"},
        {"empty matches are not replaced", Para(R("abc")), Pattern("x*", "#"), 0, "abc¶"},
        {"words of every script", Para(R("Jos\xC3\xA9 \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD")), Pattern("\\b\\w+\\b", "N"),
         2, "N N¶"},
        {"case as the pattern says", Para(R("Cat cat")), Pattern("(?i)CAT", "dog"), 2, "dog dog¶"},
        {"inserted text is not searched again", Para(R("aa")), Pattern("a", "ba"), 2, "baba¶"},
        {"a match holding a cell end is left alone", table, Pattern("Total[\\s\\S]*2", "x"), 0,
         "Total 1¶¤Total 2¶¤¶¤end¶"},
        {"a match within a cell is replaced", table, Pattern("Total (\\d)", "T$1"), 2, "T1¶¤T2¶¤¶¤end¶"},
        {"a note reference stays", Para(R("a") + "<w:r><w:footnoteReference w:id='1'/></w:r>" + R("b")),
         Pattern("a.b", "x"), 0, "a{2}b¶"},
    };
    for (const ReplaceCase& c : cases) {
        Doc doc(c.body);
        StoryText story = doc.Story();
        EXPECT_EQ(story.ReplaceAll(c.request), c.count) << c.name;
        EXPECT_EQ(Visible(story.Text()), c.text) << c.name;
        EXPECT_EQ(Visible(doc.Story().Text()), c.text) << c.name << " (read afresh)";
    }
}

// With groups swapped, the inserted text takes the formatting of the first matched character,
// italic from "wo", not that of where each group came from.
TEST(StoryTextRegex, GroupsAcrossRunsTakeTheFirstMatchedCharactersFormatting)
{
    Doc doc(Para(R("Say ", "<w:b/>") + R("wo", "<w:i/>") + R("r", "<w:u w:val='single'/>") + R("ld", "<w:strike/>")
                 + R(" now", "<w:b/>")));
    EXPECT_EQ(doc.Story().ReplaceAll(Pattern("(wo)(rld)", "$2-$1")), 1);
    EXPECT_EQ(doc.Runs(), "[b:Say ][i:rld-wo][b: now]");
}

TEST(StoryTextRegex, FaultsAreNamedAndChangeNothing)
{
    struct Bad {
        std::string pattern;
        std::string replacement;
        std::string named;
    };
    // Each case must throw with a message containing the given words: a parse error, a group
    // reference beyond the pattern's groups, a bad $ sequence, an unknown caret code, and a
    // runaway pattern.
    const Bad cases[] = {
        {"(a", "x", "missing closing parenthesis"},
        {"a", "$1", "\"$1\", but the regular expression has no groups"},
        {"(a)(b)", "$3", "has 2 groups"},
        {"a", "$x", "\"$x\""},
        {"a", "cost $", "\"$\""},
        {"a", "^q", "\"^q\""},
        // Backtracking without end is stopped by the match limit, not waited for.
        {"(a+)+$", "x", "needs too much work"},
    };
    for (const Bad& c : cases) {
        // Forty a's followed by "!" make (a+)+$ fail only after trying exponentially many splits,
        // which is what trips the match limit.
        Doc doc(Para(R(std::string(40, 'a') + "!")));
        try {
            doc.Story().ReplaceAll(Pattern(c.pattern, c.replacement));
            ADD_FAILURE() << c.pattern << " / " << c.replacement << " did not fail";
        } catch (const std::runtime_error& error) { // the engine's, or a caret code's word::Error
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
        }
        EXPECT_EQ(Visible(doc.Story().Text()), std::string(40, 'a') + "!¶") << c.pattern;
    }
}

TEST(StoryTextMatches, KeptMatchesSayWhereTheyAreAndWhatTheyBecame)
{
    // Paragraph 1, a two-cell table (paragraphs 2, 3 and the row end 4), a section break, one more.
    Doc fresh(Para(R("one cat")) + "<w:tbl><w:tr><w:tc>" + Para(R("cat")) + "</w:tc><w:tc>" + Para(R("a cat"))
              + "</w:tc></w:tr></w:tbl>" + Para(R("cat"), "<w:sectPr/>") + Para(R("x cat")));
    FindRequest request = Find("cat", "dog");
    // Five matches exist but only four are kept in the report; ReplaceAll still replaces and
    // counts all five.
    request.keepMatches = 4;
    docx::FindReport report;
    EXPECT_EQ(fresh.Story().ReplaceAll(request, &report), 5);
    ASSERT_EQ(report.matches.size(), 4u);
    struct Where {
        int paragraph;
        int offset;
        const char* before;
        const char* after;
    };
    // Paragraphs count from 1 and the row end counts as paragraph 4, so the section paragraph is
    // 5; offset is the match's position within its paragraph; before and after are story text
    // around the match, and the first match's after stops short of the final ¶, so that context is
    // cut to a bounded length.
    const Where expected[] = {{1, 4, "one ", "¶cat¶¤a cat¶¤¶¤cat§x cat"},
                              {2, 0, "one cat¶", "¶¤a cat¶¤¶¤cat§x cat¶"},
                              {3, 2, "one cat¶cat¶¤a ", "¶¤¶¤cat§x cat¶"},
                              {5, 0, "one cat¶cat¶¤a cat¶¤¶¤", "§x cat¶"}};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& m = report.matches[i];
        EXPECT_EQ(m.paragraph, expected[i].paragraph) << i;
        EXPECT_EQ(m.offset, expected[i].offset) << i;
        EXPECT_EQ(Visible(m.text), "cat");
        EXPECT_EQ(Visible(m.replacement), "dog");
        EXPECT_EQ(Visible(m.before), expected[i].before) << i;
        EXPECT_EQ(Visible(m.after), expected[i].after) << i;
        EXPECT_FALSE(m.skipped);
    }
    EXPECT_EQ(report.skipped, 0);
}

TEST(StoryTextMatches, SkippedMatchesAreCountedAndKeptWithoutAReplacement)
{
    // Each cell reads as "a¶¤", so "a" plus a mark matches in both cells, but those marks are cell
    // ends and the matches are skipped; the last paragraph has no "a" before its mark.
    Doc doc("<w:tbl><w:tr><w:tc>" + Para(R("a")) + "</w:tc><w:tc>" + Para(R("a")) + "</w:tc></w:tr></w:tbl>"
            + Para(R("a b")));
    for (const bool regex : {false, true}) {
        FindRequest request = regex ? Pattern("a\\r", "x") : Find("a^p", "x");
        request.keepMatches = 1;
        docx::FindReport report;
        EXPECT_EQ(doc.Story().ReplaceAll(request, &report), 0);
        // Both skipped matches are counted even though only one may be kept.
        EXPECT_EQ(report.skipped, 2) << regex;
        ASSERT_EQ(report.matches.size(), 1u);
        EXPECT_TRUE(report.matches[0].skipped);
        EXPECT_EQ(Visible(report.matches[0].text), "a¶");
        // A skipped match keeps its found text but no replacement.
        EXPECT_TRUE(report.matches[0].replacement.empty());
    }
}

// ---- text assignment -------------------------------------------------------

TEST(StoryTextAssign, AddingAtParagraphStartKeepsBoldAndItalicWords)
{
    Doc doc(Para(R("Plain ") + R("bold", "<w:b/>") + R(" and ") + R("italic", "<w:i/>"))
            + Para(R("Big", "<w:b/>") + R(" end")) + "<w:p><w:pPr><w:rPr><w:i/></w:rPr></w:pPr></w:p>");
    for (pugi::xpath_node p : doc.Body().select_nodes("w:p")) {
        StoryText paragraph({p.node()});
        const std::u16string text = paragraph.Text();
        // Text() includes the paragraph mark, so prefixing "x" keeps the mark at the end.
        paragraph.SetText(u"x" + text);
    }
    EXPECT_EQ(Visible(doc.Story().Text()), "xPlain bold and italic¶xBig end¶x¶");
    // Text typed at a paragraph's start takes the first run's formatting ("xBig" stays bold), and
    // in an empty paragraph it takes the mark's run properties, here italic.
    EXPECT_EQ(doc.Runs(), "[:xPlain ][b:bold][: and ][i:italic][b:xBig][: end][i:x]");
}

TEST(StoryTextAssign, ParagraphRangeEdits)
{
    struct AssignCase {
        const char* name;
        std::string paragraph;
        std::string newText;
        std::string runs;
        std::string text;
    };
    // In a paragraph range a section paragraph's mark is written \r and reads ¶, while the story
    // reads it as §; a new text without a final CR still leaves the mark; an inner CR splits the
    // paragraph, and both halves keep the run formatting.
    const AssignCase cases[] = {
        {"append before the mark", Para(R("abc", "<w:b/>")), "abc>\r", "[b:abc>]", "abc>¶"},
        {"section break stays", Para(R("abc"), "<w:sectPr/>"), "abc>\r", "[:abc>]", "abc>§"},
        {"after a leading page break", Para("<w:r><w:br w:type='page'/><w:t>abc</w:t></w:r>"), "\f>abc\r", "[:§>abc]",
         "§>abc¶"},
        {"mark kept when the new text lacks it", Para(R("abc")), "ab", "[:ab]", "ab¶"},
        {"general edit keeps common runs", Para(R("The ") + R("cat", "<w:b/>") + R(" sat")), "The hat sat on\r",
         "[:The ][b:hat][: sat on]", "The hat sat on¶"},
        {"split by an inner mark", Para(R("onetwo", "<w:i/>")), "one\rtwo\r", "[i:one][i:two]", "one¶two¶"},
    };
    for (const AssignCase& c : cases) {
        Doc doc(c.paragraph);
        StoryText paragraph({doc.Body().first_child()});
        paragraph.SetText(U(c.newText));
        EXPECT_EQ(doc.Runs(), c.runs) << c.name;
        EXPECT_EQ(Visible(doc.Story().Text()), c.text) << c.name;
        // The paragraph must read back as the new text, with a CR appended when the new text lacks
        // one.
        EXPECT_EQ(Visible(paragraph.Text()), Visible(U(c.newText.back() == '\r' ? c.newText : c.newText + "\r")))
            << c.name;
    }
}

TEST(StoryTextAssign, RemovingLettersOverAStoryKeepsTablesAndBreaks)
{
    Doc doc(Para(R("Ab1") + "<w:r><w:t>c</w:t><w:tab/><w:t>2</w:t></w:r>", "<w:sectPr/>") + "<w:tbl><w:tr><w:tc>"
            + Para(R("x9")) + "</w:tc><w:tc>" + Para(R("yz")) + "</w:tc></w:tr></w:tbl>"
            + Para(R("e.", "<w:b/>") + "<w:r><w:footnoteReference w:id='1'/></w:r>"));
    StoryText story = doc.Story();
    // The story reads "Ab1c→2§x9¶¤yz¶¤¶¤e.{2}¶"; dropping ASCII letters leaves the digits,
    // controls and the period.
    std::u16string text = story.Text();
    std::u16string kept;
    for (char16_t c : text)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            kept += c;
    story.SetText(kept);
    EXPECT_EQ(Visible(story.Text()), "1→2§9¶¤¶¤¶¤.{2}¶");
    EXPECT_EQ(doc.Body().select_nodes("w:tbl/w:tr/w:tc/w:p").size(), 2u);
    // The bold run keeps ".", and the footnote reference run stays in its own run.
    EXPECT_EQ(doc.Runs(), "[:1][:→2][:9][b:.][:<footnoteReference>]");

    // Removing the controls too (as a non-alphanumeric filter would) still leaves the structure.
    std::u16string digits;
    for (char16_t c : story.Text())
        if ((c >= u'0' && c <= u'9') || c == u'\r' || c == u'\t')
            digits += c;
    story.SetText(digits);
    EXPECT_EQ(Visible(story.Text()), "1→2§9¶¤¶¤¶¤{2}¶");
}

TEST(StoryTextAssign, TypingIntoAnEmptyStory)
{
    // A body holding only section properties, so the story starts with no paragraph.
    Doc doc("<w:sectPr/>");
    StoryText story = doc.Story();
    story.SetText(u"hi");
    EXPECT_EQ(Visible(story.Text()), "hi¶");
    // The paragraph created for the typed text goes before w:sectPr, which stays the body's last
    // child.
    EXPECT_EQ(std::string(doc.Body().last_child().name()), "w:sectPr");
}

TEST(StoryTextAssign, ReplacingAWholeStoryWithUnrelatedTextIsExact)
{
    std::string runs;
    for (int i = 0; i < 50; ++i)
        runs += R("word" + std::to_string(i) + " ", i % 2 ? "<w:b/>" : "");
    Doc doc(Para(runs) + Para(R("tail")));
    StoryText story = doc.Story();
    const std::u16string wanted = u"Entirely different\rtext with\tspecial characters";
    story.SetText(wanted);
    // The assigned text gets the story's final mark appended and must otherwise read back exactly.
    EXPECT_EQ(Visible(story.Text()), Visible(wanted + u"\r"));
}

TEST(StoryTextReplace, LongTextOfSurrogatePairsIsWrittenBackWhole)
{
    // Every edit lands in one long w:t, whose text goes back to UTF-8 partly from a tail kept
    // back to front: each pair must come out whole and in order (the prefixes shift it by one).
    for (const std::string prefix : {"", "x"}) {
        std::string text = prefix;
        std::string wanted = prefix;
        for (int i = 0; i < 70000; ++i) {
            // Each four-byte UTF-8 character is one surrogate pair in UTF-16, so 70000 repetitions
            // give 140000 surrogates among the 70000 edited letters.
            text += "\xF0\x9F\x98\x80"
                    "b";
            wanted += "\xF0\x9F\x98\x80"
                      "B";
        }
        Doc doc(Para(R(text)));
        EXPECT_EQ(doc.Story().ReplaceAll(Find("b", "B")), 70000);
        // EXPECT_TRUE on the comparison keeps a failure from printing both multi-hundred-kilobyte
        // strings.
        EXPECT_TRUE(doc.Body().child("w:p").child("w:r").child("w:t").child_value() == wanted)
            << "prefix '" << prefix << "'";
    }
}

TEST(TextDiff, EditsRebuildTheNewText)
{
    struct DiffCase {
        std::u16string oldText, newText;
        std::size_t workLimit;
    };
    // One very small work limit on a reversed string checks that a bounded search still yields
    // edits that rebuild the new text.
    const DiffCase cases[] = {
        {u"hello world", u"hll wrld", 1000000},
        {u"abc", u"xaybzc", 1000000},
        {u"kitten", u"sitting", 1000000},
        {u"", u"new", 1000000},
        {u"gone", u"", 1000000},
        {u"same", u"same", 1000000},
        {u"abcdefgh", u"hgfedcba", 1000000},
        {u"abcdefgh", u"hgfedcba", 10},
        {u"xabcx", u"yabdy", 1000000},
    };
    for (const DiffCase& c : cases) {
        const auto edits = word::DiffTexts(c.oldText, c.newText, c.workLimit);
        std::u16string rebuilt;
        std::size_t at = 0;
        for (const auto& e : edits) {
            // Edits must be in increasing old-text order and must not overlap, or the rebuild
            // below would reuse old text.
            ASSERT_GE(e.oldPosition, at);
            rebuilt += c.oldText.substr(at, e.oldPosition - at);
            // Each edit replaces oldLength characters at oldPosition with newLength characters
            // taken from newPosition in the new text.
            rebuilt += c.newText.substr(e.newPosition, e.newLength);
            at = e.oldPosition + e.oldLength;
        }
        // Old text after the last edit is copied unchanged.
        rebuilt += c.oldText.substr(at);
        EXPECT_EQ(word::ToUtf8(rebuilt), word::ToUtf8(c.newText));
    }
    // Pure removals keep every remaining character in place.
    const auto removal = word::DiffTexts(u"a1b2c3", u"123");
    ASSERT_EQ(removal.size(), 3u);
    EXPECT_EQ(removal[1].oldPosition, 2u);
}

// ---- recorded as revisions ------------------------------------------------

std::string Ins(const std::string& author, const std::string& runs, int id = 90)
{
    // Wraps runs in another author's tracked insertion; the default id keeps clear of ids the
    // tests assign elsewhere.
    return "<w:ins w:id='" + std::to_string(id) + "' w:author='" + author + "' w:date='2020-01-01T00:00:00Z'>" + runs
           + "</w:ins>";
}

// The story's XML after a recorded edit, as a table of facts: the text each XPath finds.
struct RecordCase {
    const char* name;
    std::string body;
    std::function<void(StoryText&)> edit;
    std::string text; // read afresh
    std::vector<std::pair<std::string, std::string>> facts; // XPath -> text of what it finds ("" = nothing)
};

TEST(StoryTextRecorded, ChangesBecomeRevisionsOfTheRightKindAndPlace)
{
    auto replace = [](const std::string& find, const std::string& by) {
        // Both builders capture their strings by value because the edit is called later, after the
        // builder's arguments are gone.
        return [=](StoryText& story) { story.ReplaceAll(Find(find, by)); };
    };
    auto assign = [](const std::string& text) { return [=](StoryText& story) { story.SetText(U(text)); }; };
    // Replacements delete the whole match and insert the whole replacement even when they share
    // letters, while an assignment marks only the changed characters; edits inside another
    // author's insertion nest in it or split it; removing one's own inserted text leaves no
    // deletion; removed and added marks are recorded in the mark's w:rPr, so the removed-mark case
    // still has two w:p elements but reads "ab¶"; a new mark records only the mark, not the text
    // moved into the new paragraph.
    const RecordCase cases[] = {
        {"replaced text: deletion then insertion, formatting kept",
         Para(R("The fox ran", "<w:b/>")),
         replace("fox", "wolf"),
         "The wolf ran¶",
         {{"w:p/w:del[@w:author='Me']/w:r[w:rPr/w:b]/w:delText", "fox"},
          {"w:p/w:del/following-sibling::w:ins[@w:author='Me']/w:r[w:rPr/w:b]/w:t", "wolf"},
          {"w:p/w:r[1]/w:t", "The "},
          {"w:p/w:r[2]/w:t", " ran"}}},
        {"a replacement deletes the whole match and inserts the whole replacement",
         Para(R("cat")),
         replace("cat", "cut"),
         "cut¶",
         {{"w:p/w:del/w:r/w:delText", "cat"}, {"w:p/w:ins/w:r/w:t", "cut"}, {"w:p/w:r", ""}}},
        {"a match across runs of two formattings: one deletion, the insertion formatted as its start",
         Para(R("River", "<w:b/>") + R("side walk")),
         replace("Riverside", "Lakeside"),
         "Lakeside walk¶",
         {{"count(w:p/w:del)", "1"},
          {"w:p/w:del/w:r[1][w:rPr/w:b]/w:delText", "River"},
          {"w:p/w:del/w:r[2][not(w:rPr)]/w:delText", "side"},
          {"count(w:p/w:ins)", "1"},
          {"w:p/w:ins/w:r[w:rPr/w:b]/w:t", "Lakeside"},
          {"w:p/w:r[not(w:rPr)]/w:t", " walk"}}},
        {"a replacement that begins with the match is still whole",
         Para(R("ACME Ltd here")),
         replace("ACME Ltd", "ACME Ltd (London)"),
         "ACME Ltd (London) here¶",
         {{"w:p/w:del/w:r/w:delText", "ACME Ltd"},
          {"w:p/w:ins/w:r/w:t", "ACME Ltd (London)"},
          {"w:p/w:r/w:t", " here"}}},
        {"a spelling mark inside the match does not split its deletion",
         Para(R("By ") + "<w:proofErr w:type='spellStart'/>" + R("Quillmend") + "<w:proofErr w:type='spellEnd'/>"
              + R(" Ltd")),
         replace("Quillmend Ltd", "Quillmend Ltd (UK)"),
         "By Quillmend Ltd (UK)¶",
         {{"count(w:p/w:del)", "1"},
          {"string(w:p/w:del)", "Quillmend Ltd"},
          {"count(w:p/w:ins)", "1"},
          {"string(w:p/w:ins)", "Quillmend Ltd (UK)"},
          {"count(w:p/w:proofErr)", "2"}}},
        {"an assignment marks only the characters that change",
         Para(R("cat")),
         assign("cut"),
         "cut¶",
         {{"w:p/w:del/w:r/w:delText", "a"}, {"w:p/w:ins/w:r/w:t", "u"}, {"w:p/w:r[1]/w:t", "c"}}},
        {"in another author's insertion: a deletion inside it",
         Para(R("a") + Ins("B", R("xyz"))),
         replace("y", ""),
         "axz¶",
         {{"w:p/w:ins[@w:author='B']/w:del[@w:author='Me']/w:r/w:delText", "y"},
          {"w:p/w:ins[@w:author='B']/w:r[2]/w:t", "z"}}},
        {"typed into another author's insertion: it splits around the new one",
         Para(Ins("B", R("xz"))),
         assign("xQz"),
         "xQz¶",
         {{"w:p/w:ins[1][@w:author='B']/w:r/w:t", "x"},
          {"w:p/w:ins[2][@w:author='Me']/w:r/w:t", "Q"},
          {"w:p/w:ins[3][@w:author='B']/w:r/w:t", "z"}}},
        {"one's own insertion just loses the text",
         Para(Ins("Me", R("xyz"))),
         replace("y", ""),
         "xz¶",
         {{"//w:del", ""}, {"w:p/w:ins/w:r/w:t", "xz"}}},
        {"text already deleted is not touched",
         Para(R("a") + "<w:del w:id='5' w:author='B'><w:r><w:delText>b</w:delText></w:r></w:del>" + R("b")),
         replace("b", ""),
         "a¶",
         {{"w:p/w:del[@w:author='B']/w:r/w:delText", "b"}, {"w:p/w:del[@w:author='Me']/w:r/w:delText", "b"}}},
        {"a removed mark is marked deleted and reads as joined",
         Para(R("a")) + Para(R("b")),
         replace("^p", ""),
         "ab¶",
         {{"w:p[1]/w:pPr/w:rPr/w:del/@w:author", "Me"}, {"count(w:p)", "2"}}},
        {"a new mark is marked inserted",
         Para(R("ab"), "<w:jc w:val='center'/>"),
         assign("a\rb\r"),
         "a¶b¶",
         {{"w:p[1]/w:pPr/w:rPr/w:ins/@w:author", "Me"},
          {"w:p[1]/w:pPr/w:jc/@w:val", "center"},
          {"w:p[2]/w:pPr/w:rPr/w:ins", ""},
          {"w:p[2]/w:r/w:t", "b"},
          {"//w:ins/w:r", ""}}},
        {"text after a trailing mark goes into the next paragraph",
         Para(R("a")) + Para("", "<w:rPr><w:i/></w:rPr>"),
         replace("a^p", "a^px"),
         "a¶x¶",
         {{"w:p[2]/w:ins/w:r[w:rPr/w:i]/w:t", "x"}, {"//w:del", ""}}},
    };
    for (const RecordCase& c : cases) {
        Doc doc(c.body);
        docx::Revisions revisions;
        revisions.recording = true;
        revisions.author = "Me";
        revisions.date = "2026-01-01T00:00:00Z";
        // The story records its changes through the revisions object, signed with the author and
        // date set above.
        StoryText story({doc.Body()}, &revisions);
        c.edit(story);
        // Reading through a fresh story with the same revisions must give the edited text, that
        // is, deletions left out and insertions read.
        EXPECT_EQ(Visible(StoryText({doc.Body()}, &revisions).Text()), c.text) << c.name;
        for (const auto& [path, text] : c.facts) {
            const pugi::xpath_query query(path.c_str());
            if (text.empty()) {
                EXPECT_TRUE(query.evaluate_node_set(doc.Body()).empty()) << c.name << ": " << path << "\n" << doc.Xml();
                continue;
            }
            // An element's text, an attribute's value, or what an expression gives.
            std::string found = query.evaluate_string(doc.Body());
            // For node sets other than attributes the first node's own text is compared;
            // attributes and expressions such as count() or string() use evaluate_string.
            if (query.return_type() == pugi::xpath_type_node_set && path.find("/@") == std::string::npos)
                found = query.evaluate_node_set(doc.Body()).first().node().text().get();
            EXPECT_EQ(found, text) << c.name << ": " << path << "\n" << doc.Xml();
        }
    }
}

TEST(StoryTextRecorded, EveryRevisionIsSignedWithAnIdNoAnnotationUses)
{
    // The bookmark id 41 and the other author's insertion id 7 are ids already in use that new
    // revisions must not repeat.
    Doc doc(Para("<w:bookmarkStart w:id='41' w:name='b'/>" + R("one two") + "<w:bookmarkEnd w:id='41'/>")
            + Para(R("two") + Ins("B", R("two"), 7)));
    docx::Revisions revisions;
    revisions.recording = true;
    revisions.author = "Me";
    revisions.date = "2026-01-01T00:00:00Z";
    // The callback lets Revisions learn the ids already present in the body before giving out new
    // ones.
    revisions.learnIds = [&](docx::Revisions& r) { r.KnowIds(doc.Body()); };
    StoryText story({doc.Body()}, &revisions);
    // "two" occurs twice in plain text and once in B's insertion; each replacement also adds a
    // mark, recorded as a w:ins in a paragraph mark's w:rPr.
    EXPECT_EQ(story.ReplaceAll(Find("two", "2^p")), 3);
    std::set<std::string> ids;
    for (pugi::xpath_node node : doc.Body().select_nodes("//w:ins[@w:author='Me'] | //w:del[@w:author='Me'] | "
                                                         "//w:ins[@w:author='B'] | //w:rPr/w:ins")) {
        const std::string id = node.node().attribute("w:id").value();
        EXPECT_TRUE(ids.insert(id).second) << "id " << id << " twice\n" << doc.Xml();
        EXPECT_NE(id, "41");
        if (std::string(node.node().attribute("w:author").value()) == "Me") {
            // New ids must lie above the largest id already in use, 41, and carry the configured
            // date.
            EXPECT_GT(std::stoi(id), 41);
            EXPECT_STREQ(node.node().attribute("w:date").value(), "2026-01-01T00:00:00Z");
        }
    }
    // At least seven distinct ids must appear across the new revisions and B's insertion.
    EXPECT_GE(ids.size(), 7u);
}

// ---- generated stories -----------------------------------------------------

// Random stories mixing every construct; random removals and insertions of text
// and paragraph marks must give exactly the asked-for text, read back afresh.
class StoryGenerator {
public:
    // The seed is scrambled so neighbouring seeds start from unrelated states.
    explicit StoryGenerator(unsigned seed) : m_state(seed * 2654435761u + 1) {}

    int Next(int n)
    {
        // One linear congruential step per draw; a given seed always produces the same sequence.
        m_state = m_state * 1103515245u + 12345u;
        // The low eight bits are dropped because the low bits of such a generator repeat with
        // short periods.
        return static_cast<int>((m_state >> 8) % static_cast<unsigned>(n));
    }

    std::string Blocks(int depth)
    {
        std::string out;
        for (int i = 0, count = 1 + Next(4); i < count; ++i) {
            const int c = Next(10);
            // Beyond depth 1 only paragraphs are made, which bounds nesting of tables and content
            // controls.
            if (c < 7 || depth > 1) {
                // Section properties appear only on top-level paragraphs.
                const char* pPr = depth == 0 && Next(5) == 0 ? "<w:sectPr/>" : Next(2) ? "<w:jc w:val='center'/>" : "";
                out += Para(Inline(0), pPr);
            } else if (c == 7) {
                out += "<w:tbl>";
                for (int r = 0, rows = 1 + Next(2); r < rows; ++r) {
                    out += "<w:tr>";
                    for (int k = 0, cells = 1 + Next(2); k < cells; ++k)
                        out += "<w:tc>" + (Next(6) ? Blocks(depth + 1) : std::string()) + "</w:tc>";
                    out += "</w:tr>";
                }
                out += "</w:tbl>";
            } else if (c == 8) {
                out += "<w:sdt><w:sdtContent>" + Blocks(depth + 1) + "</w:sdtContent></w:sdt>";
            } else {
                out += "<w:bookmarkEnd w:id='1'/>";
            }
        }
        return out;
    }

private:
    std::string Words()
    {
        // A small vocabulary of a, b, c and spaces, so the finds in RandomEdit match often.
        static const char* words[] = {"ab", "a", "b", " ", "ba", "c", "  ", "abc"};
        std::string out;
        for (int i = 0, count = 1 + Next(3); i < count; ++i)
            out += words[Next(8)];
        return out;
    }
    std::string Run()
    {
        std::string out = Next(2) ? "<w:r><w:rPr><w:b/></w:rPr>" : "<w:r>";
        for (int i = 0, count = 1 + Next(3); i < count; ++i) {
            switch (Next(8)) {
            case 0: out += "<w:tab/>"; break;
            case 1: out += "<w:br/>"; break;
            case 2: out += "<w:noBreakHyphen/>"; break;
            // w:lastRenderedPageBreak adds no text, so it tests that runs holding it read and edit
            // correctly.
            case 3: out += "<w:lastRenderedPageBreak/>"; break;
            default: out += "<w:t xml:space='preserve'>" + Words() + "</w:t>";
            }
        }
        return out + "</w:r>";
    }
    std::string Inline(int depth)
    {
        std::string out;
        // The count can be 0, giving empty paragraphs and empty hyperlinks or insertions.
        for (int i = 0, count = Next(5); i < count; ++i) {
            const int c = Next(12);
            if (c < 6 || depth > 2)
                out += Run();
            else if (c == 6)
                out += "<w:hyperlink w:anchor='x'>" + Inline(depth + 1) + "</w:hyperlink>";
            else if (c == 7)
                out += "<w:ins>" + Inline(depth + 1) + "</w:ins>";
            else if (c == 8)
                out += "<w:del><w:r><w:delText>ab</w:delText></w:r></w:del>";
            else if (c == 9)
                out += "<w:r><w:fldChar w:fldCharType='begin'/></w:r><w:r><w:instrText>HYPERLINK a</w:instrText></w:r>"
                       "<w:r><w:fldChar w:fldCharType='separate'/></w:r>"
                       + Run() + "<w:r><w:fldChar w:fldCharType='end'/></w:r>";
            else if (c == 10)
                out += "<w:bookmarkStart w:id='1'/>";
            else
                out += "<w:r><w:footnoteReference w:id='1'/></w:r>";
        }
        return out;
    }

    unsigned m_state;
};

// Replaces left to right without overlap and without rescanning inserted text, the same rule
// ReplaceAll follows.
std::u16string ReplaceEvery(const std::u16string& text, const std::u16string& find, const std::u16string& by)
{
    std::u16string out;
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(find, at)) != std::u16string::npos; at = found + find.size())
        out += text.substr(at, found - at) + by;
    return out + text.substr(at);
}

// One random edit of the story, chosen by seed (the same one for the same seed and text).
std::u16string RandomEdit(unsigned seed, StoryGenerator& gen, StoryText& story)
{
    {
        // The expected text is computed from the story's current text with plain string
        // operations, then the matching edit is applied to the story.
        const std::u16string old = story.Text();
        std::u16string wanted;
        // The seed, not the generator, picks the kind of edit: replace-all, removals, or
        // insertions with removals.
        switch (seed % 3) {
        case 0: {
            static const char16_t* finds[] = {u"a", u"ab", u"b a", u" ", u"  ", u"ba"};
            static const char16_t* replacements[] = {u"", u"x", u"a^pb", u"^t", u"yy", u"^&^&"};
            const std::u16string find = finds[gen.Next(6)];
            const std::u16string replacement = replacements[gen.Next(6)];
            // Caret codes in the replacement are expanded in the model: ^p to a CR, ^t to a tab,
            // then ^& to the find text; none of the finds contain a mark, so a plain substring
            // replace predicts the result.
            std::u16string literal = ReplaceEvery(ReplaceEvery(replacement, u"^p", u"\r"), u"^t", u"\t");
            literal = ReplaceEvery(literal, u"^&", find);
            wanted = ReplaceEvery(old, find, literal);
            story.ReplaceAll({find, replacement, true, false});
            break;
        }
        case 1:
            for (char16_t c : old)
                if (!((c == u'a' || c == u'b' || c == u' ' || c == u'\t') && gen.Next(2)))
                    wanted += c;
            story.SetText(wanted);
            break;
        default:
            for (std::size_t i = 0; i < old.size(); ++i) {
                // A 7 is a cell end and a CR right after a 7 is a row end; nothing is inserted
                // just before either, so no text lands between a cell's mark and its 7 or between
                // a cell end and its row end.
                const bool inStructure = old[i] == 7 || (old[i] == 13 && i > 0 && old[i - 1] == 7);
                if (!inStructure && gen.Next(4) == 0)
                    wanted += gen.Next(3) == 0 ? u"\r" : gen.Next(2) ? u"Z" : u"\tY";
                // Draws for both insertion and removal happen per character, so the sequence of
                // choices depends on the text; the same seed, generator state and text give the
                // same edit.
                if (!((old[i] == u'a' || old[i] == u' ') && gen.Next(3) == 0))
                    wanted += old[i];
            }
            story.SetText(wanted);
        }
        return wanted;
    }
}

TEST(StoryTextGenerated, EditsGiveExactlyTheAskedText)
{
    for (unsigned seed = 0; seed < 400; ++seed) {
        StoryGenerator gen(seed);
        // An empty final paragraph and body section properties are appended so each story ends
        // like a real document body.
        Doc doc(gen.Blocks(0) + "<w:p/><w:sectPr/>");
        StoryText story = doc.Story();
        const std::u16string wanted = RandomEdit(seed, gen, story);
        // The text read afresh must equal the model's text exactly, and the XML is printed with
        // the seed on failure.
        ASSERT_EQ(Visible(doc.Story().Text()), Visible(wanted)) << "seed " << seed << "\n" << doc.Xml();
    }
}

// A story's text with every revision accepted or rejected, read from the XML alone; field
// codes are left out (codes: one entry per open field, true while in its code).
void RevisionView(pugi::xml_node node, bool accept, std::string& out, std::vector<bool>& codes)
{
    for (pugi::xml_node child : node.children()) {
        const std::string name = child.name();
        // Property containers are skipped so that a mark's w:rPr/w:ins or w:del is not read as
        // inserted or deleted content, and drawings add no text.
        if (name == "w:pPr" || name == "w:rPr" || name == "w:drawing" || name == "w:sectPr")
            continue;
        // Accepting hides deletions and rejecting hides insertions; the other kind is read as
        // ordinary content.
        if ((name == "w:ins" && !accept) || (name == "w:del" && accept))
            continue;
        const std::string type = child.attribute("w:fldCharType").value();
        if (name == "w:fldChar" && type == "begin")
            codes.push_back(true);
        else if (name == "w:fldChar" && type == "separate" && !codes.empty())
            codes.back() = false;
        else if (name == "w:fldChar" && type == "end" && !codes.empty())
            codes.pop_back();
        // Text counts as field code if any open field, not just the innermost, has not yet reached
        // its separate.
        const bool inCode = std::find(codes.begin(), codes.end(), true) != codes.end();
        const char* character = name == "w:tab"                 ? "\t"
                                : name == "w:br"                ? "|"
                                : name == "w:noBreakHyphen"     ? "~"
                                : name == "w:footnoteReference" ? "^"
                                                                : nullptr;
        // w:delText is read like w:t because in the reject view the deletions it lives in are
        // kept; w:instrText counts only when outside a code.
        if (name == "w:t" || name == "w:delText" || name == "w:instrText")
            out += inCode ? "" : child.text().get();
        else if (character)
            out += inCode ? "" : character;
        else
            RevisionView(child, accept, out, codes);
        // A paragraph ends in a newline unless its mark is recorded as deleted (when accepting) or
        // as inserted (when rejecting); such a paragraph joins the next one.
        if (name == "w:p") {
            const pugi::xml_node mark = child.child("w:pPr").child("w:rPr");
            if (!(accept ? mark.child("w:del") : mark.child("w:ins")))
                out += "\n";
        }
        // A cell that ends without a paragraph of its own still ends with a mark.
        if (name == "w:tc"
            && std::string(child.find_child([](pugi::xml_node n) { return !n.next_sibling(); }).name()) != "w:p")
            out += "\n";
    }
}

std::string RevisionView(pugi::xml_node body, bool accept)
{
    std::string out;
    std::vector<bool> codes;
    RevisionView(body, accept, out, codes);
    return out;
}

TEST(StoryTextGenerated, RecordedEditsAcceptToTheUnrecordedTextAndRejectToTheOriginal)
{
    for (unsigned seed = 0; seed < 400; ++seed) {
        // Rebuilding from the same seed gives the same body and the same generator state after
        // Blocks, so the plain and recorded edits draw identical numbers.
        auto build = [&] {
            StoryGenerator gen(seed);
            return std::make_pair(gen.Blocks(0) + "<w:p/><w:sectPr/>", gen);
        };
        auto [body, gen] = build();
        Doc plain(body);
        // Two copies of one body: plain is edited without recording, recorded with revisions, and
        // their results are compared.
        Doc recorded(body);
        // The reject view before editing; rejecting every revision after the edits must give it
        // back.
        const std::string original = RevisionView(recorded.Body(), false);
        StoryText plainStory = plain.Story();
        RandomEdit(seed, gen, plainStory);
        docx::Revisions revisions;
        revisions.recording = true;
        revisions.author = "Me";
        revisions.date = "2026-01-01T00:00:00Z";
        StoryText recordedStory({recorded.Body()}, &revisions);
        auto again = build().second;
        // Only the recorded edit's wanted text is kept; the plain edit ran with identical draws,
        // so its result matches.
        const std::u16string wanted = RandomEdit(seed, again, recordedStory);
        ASSERT_EQ(Visible(StoryText({recorded.Body()}, &revisions).Text()), Visible(wanted)) << "seed " << seed << "\n"
                                                                                             << recorded.Xml();
        // A second edit over the revisions the first one made.
        StoryGenerator secondPlain(seed * 7 + 3);
        StoryGenerator secondRecorded(seed * 7 + 3);
        StoryText plainAgain = plain.Story();
        // seed + 1 makes the second edit a different kind from the first.
        RandomEdit(seed + 1, secondPlain, plainAgain);
        StoryText recordedAgain({recorded.Body()}, &revisions);
        RandomEdit(seed + 1, secondRecorded, recordedAgain);
        ASSERT_EQ(Visible(StoryText({recorded.Body()}, &revisions).Text()), Visible(plain.Story().Text()))
            << "seed " << seed << "\n"
            << recorded.Xml();
        // Accepting all revisions of the recorded copy must read as the plain copy accepted, which
        // still holds the generator's own w:ins and w:del.
        ASSERT_EQ(RevisionView(recorded.Body(), true), RevisionView(plain.Body(), true)) << "seed " << seed << "\n"
                                                                                         << recorded.Xml();
        // Rejecting all revisions must undo both recorded edits, leaving the original text.
        ASSERT_EQ(RevisionView(recorded.Body(), false), original) << "seed " << seed << "\n" << recorded.Xml();
    }
}

} // namespace
