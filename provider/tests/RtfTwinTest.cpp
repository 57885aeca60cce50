// The RTF engine held to the .docx engine: each of the thirteen changes on RTF
// documents and their .docx twins (the same stories, objects and formatting),
// every story read back by the engine of its format, must give the same text.
// The RTF file's bytes may differ from what they were only in text: every other
// token (control words, groups, pictures, fields' codes) is kept, in its order;
// recorded as revisions, only the revisions' own marks are added besides.

#include "provider/RoutingProvider.h"
#include "provider/tests/ObjectFixtures.h"
#include "provider/tests/OfficeDriver.h"
#include "rtf/Tokenizer.h"
#include "tests/support/DocxWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;
using officetest::Readable;
using testsupport::P;
using testsupport::Para;
using testsupport::R;

const std::string kRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string Field(const std::string& instruction, const std::string& result, const std::string& rPr = {})
{
    return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> " + instruction
           + " </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + R(result, rPr)
           + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

// Formatted runs, a link and a form field (their results are text of the user's), a
// table with empty cells, a page break, notes, a comment, a text box, characters of
// other code pages and outside the BMP, and two sections with headers and footers
// of their own.
void WriteRichDocx(const fs::path& path)
{
    testsupport::DocxSpec spec;
    const std::string superscript = "<w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>";
    const std::string cell = "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>";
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
    spec.body
        = P(R("Alpha  beta, ") + R("Bold7", "<w:rPr><w:b/></w:rPr>") + R(" and") + "<w:r><w:tab/></w:r>"
            + R("gamma ") + R("Ital8", "<w:rPr><w:i/></w:rPr>") + R("."))
          + P(R("See ") + Field("HYPERLINK \"http://example.org/\"", "the  link 9", "<w:rPr><w:u w:val=\"single\"/></w:rPr>")
              + R("."))
          + P(R("Form: ") + Field("FORMTEXT", "typed 4") + R(" done"))
          + "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/>"
            "<w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr>"
          + cell + Para("c1 x") + "</w:tc>" + cell + Para("d\xC3\xA9j\xC3\xA0 9") + "</w:tc></w:tr><w:tr>" + cell
          + "<w:p/></w:tc>" + cell + "<w:p/></w:tc></w:tr></w:tbl>"
          + P("<w:r><w:br w:type=\"page\"/><w:t>Page 3</w:t></w:r>") + P("")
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
    spec.footnotes = "<w:footnote w:id=\"1\"><w:p><w:r>" + superscript + "<w:footnoteRef/></w:r>" + R(" Note  5.")
                     + "</w:p></w:footnote>";
    spec.endnotes = "<w:endnote w:id=\"1\"><w:p><w:r>" + superscript + "<w:endnoteRef/></w:r>" + R(" End  6 tea.")
                    + "</w:p></w:endnote>";
    spec.comments = "<w:comment w:id=\"0\" w:author=\"A\" w:date=\"2020-01-01T00:00:00Z\" w:initials=\"A\"><w:p>"
                    "<w:r><w:annotationRef/></w:r>"
                    + R("Remark  7") + "</w:p></w:comment>";
    testsupport::WriteDocx(path, spec);
}

void WriteRichRtf(const fs::path& path, bool tracked = false)
{
    const std::string normal = "\\pard\\plain\\ql\\widctlpar\\f0\\fs24 ";
    const std::string row = "\\trowd\\trgaph108\\trleft-108\\cellx2000\\cellx4000\\pard\\plain\\intbl\\f0\\fs24 ";
    std::ofstream(path, std::ios::binary)
        << "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0" << (tracked ? "\\revisions" : "")
        << "{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}{\\f1\\fswiss\\fcharset204 Arial Cyr;}"
           "{\\f2\\fnil\\fcharset128 MS Mincho;}}\n{\\colortbl;\\red0\\green0\\blue255;}\n"
           "{\\stylesheet{\\f0\\fs24 Normal;}{\\s15\\f0\\fs24 header;}}\n\\sectd\\linex0\n"
           "{\\header\\pard\\plain\\s15 Head  1 \\'e9\\par}{\\footer\\pard\\plain\\s15 Foot  2!\\par}\n"
        << normal << "Alpha  beta, {\\b Bold7} and\\tab gamma {\\i Ital8}.\\par\n"
        << "See {\\field{\\*\\fldinst { HYPERLINK \"http://example.org/\" }}{\\fldrslt {\\ul\\cf1 the  link 9}}}.\\par\n"
        << "Form: {\\field{\\*\\fldinst {FORMTEXT {\\*\\formfield{\\fftype0{\\*\\ffname Text1}}}}}{\\fldrslt {typed "
           "4}}} done\\par\n"
        << row << "c1 x\\cell d\\'e9j\\'e0 9\\cell\\row\n"
        << row << "\\cell\\cell\\row\n"
        << normal << "\\page Page 3\\par\n\\par\n"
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

struct Pair {
    std::string name;
    std::function<void(const fs::path&)> docx;
    std::function<void(const fs::path&, bool tracked)> rtf;
};

// The RTF file of a pair that tracks changes: \revisions among the document's settings.
void Tracking(const fs::path& path)
{
    std::string bytes = testsupport::ReadFile(path);
    bytes.insert(bytes.find("\\ansi"), "\\revisions");
    std::ofstream(path, std::ios::binary) << bytes;
}

const std::vector<Pair>& Pairs()
{
    static const std::vector<Pair> pairs = {
        {"rich", WriteRichDocx, WriteRichRtf},
        {"shapes", officetest::WriteShapesDocx,
         [](const fs::path& path, bool tracked) {
             officetest::WriteShapesRtf(path);
             if (tracked)
                 Tracking(path);
         }},
        {"lists", officetest::WriteListsDocx,
         [](const fs::path& path, bool tracked) {
             officetest::WriteListsRtf(path);
             if (tracked)
                 Tracking(path);
         }},
    };
    return pairs;
}

// A token as the byte check compares it: a control word without the space that may end it.
std::string Key(const rtf::Token& token, std::string_view bytes)
{
    if (token.kind == rtf::TokenKind::Word)
        return "\\" + std::string(token.name) + (token.hasParameter ? std::to_string(token.parameter) : "");
    return std::string(bytes.substr(token.begin, token.end - token.begin));
}

bool IsText(const rtf::Token& token)
{
    static const std::set<std::string_view> kCharacterWords
        = {"par", "tab", "line", "page", "column", "u", "emdash", "endash", "bullet", "lquote", "rquote",
           "ldblquote", "rdblquote", "emspace", "enspace"};
    switch (token.kind) {
    case rtf::TokenKind::Text:
    case rtf::TokenKind::Hex: return true;
    case rtf::TokenKind::Symbol: return std::string_view("\\{}~-_").find(token.name) != std::string_view::npos;
    case rtf::TokenKind::Word: return kCharacterWords.contains(token.name);
    default: return false;
    }
}

bool IsRevisionMark(const rtf::Token& token)
{
    static const std::set<std::string_view> kWords
        = {"revised", "revauth", "revdttm", "deleted", "revauthdel", "revdttmdel", "revisions", "revtbl"};
    return token.kind == rtf::TokenKind::Open || token.kind == rtf::TokenKind::Close
           || (token.kind == rtf::TokenKind::Symbol && token.name == "*")
           || (token.kind == rtf::TokenKind::Word && kWords.contains(token.name));
}

// The tokens of the output that are not in the input, and those of the input that are
// gone, as a longest common subsequence leaves them; each must be text (or, recorded, a
// revision's mark). One line per token that is not.
std::string NonTextChanges(const std::string& before, const std::string& after, bool recorded)
{
    auto tokens = [](const std::string& bytes) {
        std::vector<rtf::Token> list;
        rtf::Tokenizer tokenizer(bytes);
        for (rtf::Token t = tokenizer.Next(); t.kind != rtf::TokenKind::End; t = tokenizer.Next())
            if (t.kind != rtf::TokenKind::Ignored)
                list.push_back(t);
        return list;
    };
    const auto a = tokens(before);
    // A header or footer of a kind the document had none of was made by typing into it: new as a whole.
    std::set<std::string_view> kinds;
    for (const auto& t : a)
        if (t.kind == rtf::TokenKind::Word && (t.name.starts_with("header") || t.name.starts_with("footer")))
            kinds.insert(t.name);
    std::vector<rtf::Token> b;
    const auto all = tokens(after);
    for (std::size_t j = 0; j < all.size(); ++j) {
        const bool made = all[j].kind == rtf::TokenKind::Open && j + 1 < all.size()
                          && all[j + 1].kind == rtf::TokenKind::Word
                          && (all[j + 1].name == "header" || all[j + 1].name == "footer")
                          && !kinds.contains(all[j + 1].name);
        if (!made) {
            b.push_back(all[j]);
            continue;
        }
        for (int depth = 0; j < all.size(); ++j) {
            depth += all[j].kind == rtf::TokenKind::Open;
            if (all[j].kind == rtf::TokenKind::Close && --depth == 0)
                break;
        }
    }
    std::vector<std::string> ka, kb;
    for (const auto& t : a)
        ka.push_back(Key(t, before));
    for (const auto& t : b)
        kb.push_back(Key(t, after));
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::vector<std::uint32_t>> lcs(n + 1, std::vector<std::uint32_t>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            lcs[i][j] = ka[i] == kb[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    // Which tokens of each the common subsequence takes.
    std::vector<bool> keptA(n, false), keptB(m, false);
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
        if (ka[i] == kb[j]) {
            keptA[i++] = true;
            keptB[j++] = true;
        } else if (lcs[i][j + 1] >= lcs[i + 1][j]) {
            ++j;
        } else {
            ++i;
        }
    }
    std::string faults;
    for (std::size_t j = 0; j < m; ++j)
        if (!keptB[j] && !IsText(b[j]) && !(recorded && IsRevisionMark(b[j])))
            faults += "added " + kb[j] + "\n";
    for (std::size_t i = 0; i < n; ++i)
        if (!keptA[i] && !IsText(a[i]))
            faults += "removed " + ka[i] + "\n";
    return faults;
}

void ExpectSameStories(const officetest::StoryTexts& rtf, const officetest::StoryTexts& docx)
{
    for (const auto& [type, texts] : docx.byType) {
        const auto found = rtf.byType.find(type);
        if (found == rtf.byType.end()) {
            ADD_FAILURE() << "story " << type << " missing; .docx: " << Readable(texts.front());
            continue;
        }
        ASSERT_EQ(found->second.size(), texts.size()) << "stories of type " << type;
        for (std::size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(Readable(found->second[i]), Readable(texts[i])) << "story " << type << " #" << i + 1;
    }
    for (const auto& [type, texts] : rtf.byType)
        EXPECT_TRUE(docx.byType.contains(type)) << "story " << type << " only in RTF: " << Readable(texts.front());
    EXPECT_EQ(Readable(rtf.header), Readable(docx.header)) << "page one's header";
    EXPECT_EQ(Readable(rtf.footer), Readable(docx.footer)) << "page one's footer";
}

class RtfTwins : public ::testing::TestWithParam<std::size_t> {
protected:
    testsupport::TempDir dir;
    provider::RoutingProvider engines{provider::RoutingOptions{provider::Engine::Builtin, {}, {}}};
};

TEST_P(RtfTwins, EveryChangeGivesTheDocxEngineText)
{
    const officetest::Change& change = officetest::TheThirteenChanges().at(GetParam());
    for (const Pair& pair : Pairs()) {
        SCOPED_TRACE(pair.name + " after " + change.name);
        const fs::path docx = dir / (pair.name + ".docx");
        const fs::path rtf = dir / (pair.name + ".rtf");
        const fs::path tracked = dir / (pair.name + "-tracked.rtf");
        pair.docx(docx);
        pair.rtf(rtf, false);
        pair.rtf(tracked, true);
        const officetest::StoryTexts before = officetest::ReadStories(engines, rtf);
        ExpectSameStories(before, officetest::ReadStories(engines, docx));
        const std::string original = testsupport::ReadFile(rtf);
        const std::string originalTracked = testsupport::ReadFile(tracked);

        EXPECT_EQ(officetest::RunChange(engines, change, docx), std::vector<std::string>{});
        EXPECT_EQ(officetest::RunChange(engines, change, rtf), std::vector<std::string>{});
        EXPECT_EQ(officetest::RunChange(engines, change, tracked), std::vector<std::string>{});
        const officetest::StoryTexts after = officetest::ReadStories(engines, rtf);
        ExpectSameStories(after, officetest::ReadStories(engines, docx));
        {
            SCOPED_TRACE("recorded as revisions, read with them accepted");
            ExpectSameStories(officetest::ReadStories(engines, tracked), after);
        }
        EXPECT_EQ(NonTextChanges(original, testsupport::ReadFile(rtf), false), "");
        EXPECT_EQ(NonTextChanges(originalTracked, testsupport::ReadFile(tracked), true), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, RtfTwins, ::testing::Range<std::size_t>(0, 13),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                             return officetest::TheThirteenChanges().at(param.param).name;
                         });

} // namespace
