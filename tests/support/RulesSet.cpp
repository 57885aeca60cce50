#include "tests/support/RulesSet.h"

#include "tests/support/DocxWriter.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace testsupport {

namespace {

const char* const kSentences[] = {
    "This Agreement is made on 3 January 2023 between Acme Corporation (hereinafter the Seller) and Globex Ltd.",
    "Whereas John Smith and Jane Doe shall sign the Contract, e.g. by hand  --  see Clause 4 , page 2.",
    "Initech, Dr. Robert Brown and Ms. Mary Jones agree, i.e. the parties etc. (c) 2023 Acme Corporation.",
    "Payment of USD 100 & 5% interest is due in February and March, No. 7 of the Agreement.",
    "Mr. Peter Clark and Anna Lewis shall meet in April, May or June at Globex Ltd.",
    "David Hall, Laura King and Mark Wright act for Initech  from July to September 2023.",
    "Susan Scott, Paul Green and Emma Baker witness the Contract in October, November or December.",
    "Clause 9: Acme Corporation and Globex Ltd shall keep this Agreement confidential --  whereas etc.",
};

const char* const kFormats[]
    = {"", "<w:b/>", "<w:i/>", "<w:u w:val=\"single\"/>", "<w:color w:val=\"C00000\"/>", "<w:sz w:val=\"28\"/>"};

// Text split at random places into runs of random formatting, so that most words the
// rules look for lie over two or three runs.
std::string SplitRuns(const std::string& text, std::mt19937& random)
{
    std::string runs;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t length = 1 + random() % 9;
        // Never inside a UTF-8 sequence.
        while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
            ++length;
        runs += R(text.substr(at, length), kFormats[random() % std::size(kFormats)]);
        at += length;
    }
    return runs;
}

std::string Sentence(std::mt19937& random)
{
    return kSentences[random() % std::size(kSentences)];
}

std::string Paragraph(std::mt19937& random)
{
    std::string runs = SplitRuns(Sentence(random), random);
    switch (random() % 5) {
    case 0: runs += "<w:r><w:tab/></w:r>" + SplitRuns("Total --  2023", random); break;
    case 1: runs += "<w:r><w:br/></w:r>" + SplitRuns(Sentence(random), random); break;
    default: break;
    }
    return P(runs);
}

std::string TextBox(const std::string& content)
{
    const std::string box = "<w:txbxContent>" + content + "</w:txbxContent>";
    return "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><a:graphic>"
           "<a:graphicData "
           "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp><wps:txbx>"
           + box
           + "</wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>"
             "<mc:Fallback><w:pict><v:shape id=\"box\"><v:textbox>"
           + box + "</v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>";
}

std::string Cell(const std::string& content)
{
    return "<w:tc><w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/></w:tcPr>" + content + "</w:tc>";
}

std::string Part(const std::string& root, const std::string& inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:" + root + NamespaceDeclarations() + ">"
           + inner + "</w:" + root + ">";
}

DocxSpec Document(std::mt19937& random)
{
    DocxSpec spec;
    const int paragraphs = 8 + static_cast<int>(random() % 8);
    for (int i = 0; i < paragraphs; ++i) {
        spec.body += Paragraph(random);
        if (random() % 4 == 0)
            spec.body += P(""); // empty paragraphs for ^p^p
    }
    spec.body += "<w:tbl><w:tr>" + Cell(Paragraph(random) + P("")) + Cell(Paragraph(random)) + "</w:tr><w:tr>"
                 + Cell(Paragraph(random)) + Cell(P(SplitRuns("Acme Corporation", random))) + "</w:tr></w:tbl>";
    spec.body += P(SplitRuns(Sentence(random), random) + "<w:r><w:footnoteReference w:id=\"1\"/></w:r>"
                   + SplitRuns(" Globex Ltd", random) + "<w:r><w:endnoteReference w:id=\"1\"/></w:r>");
    spec.body += P(SplitRuns("Box: ", random) + TextBox(Paragraph(random) + Paragraph(random)));
    // A section break in the middle, and a field whose result holds words too.
    spec.body += P(SplitRuns(Sentence(random), random),
                   "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdHeader1\"/>"
                   "<w:headerReference w:type=\"first\" r:id=\"rIdFirstHeader\"/>"
                   "<w:footerReference w:type=\"default\" r:id=\"rIdFooter1\"/>"
                   "<w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>");
    spec.body += P(SplitRuns("Printed ", random)
                   + "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> DATE Acme </w:instrText></w:r>"
                     "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
                   + SplitRuns("January 2023", random) + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>");
    for (int i = 0; i < 3; ++i)
        spec.body += Paragraph(random);

    spec.header = P(SplitRuns("Acme Corporation  --  Agreement 2023, due in May", random))
                  + P(SplitRuns("Logo ", random) + TextBox(P(SplitRuns("Globex Ltd (c)", random))));
    spec.footer = P(SplitRuns("Confidential: John Smith & Jane Doe, No. 1", random) + "<w:r><w:tab/></w:r>"
                    + SplitRuns("2023", random));
    spec.footnotes = "<w:footnote w:id=\"1\">"
                     + P("<w:r><w:footnoteRef/></w:r>" + SplitRuns(" " + std::string(Sentence(random)), random))
                     + Paragraph(random) + "</w:footnote>";
    spec.endnotes = "<w:endnote w:id=\"1\">"
                    + P("<w:r><w:endnoteRef/></w:r>" + SplitRuns(" " + std::string(Sentence(random)), random))
                    + "</w:endnote>";
    spec.comments = "<w:comment w:id=\"0\" w:author=\"Q\">" + Paragraph(random) + "</w:comment>";
    // A first-page header that no section shows (no title page): the walk over the stories reaches it, the seek does not.
    spec.sectPrInner = "<w:headerReference w:type=\"first\" r:id=\"rIdFirstHeader\"/>";
    spec.extraParts["word/header2.xml"]
        = {Part("hdr", P(SplitRuns("First page: Initech and Dr. Robert Brown", random))),
           "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"};
    spec.extraRelationships.emplace_back(
        "rIdFirstHeader", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header", "header2.xml");
    return spec;
}

} // namespace

std::vector<std::filesystem::path> WriteRulesDocuments(const std::filesystem::path& folder, int count)
{
    std::mt19937 random(20260101u);
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back(folder / ("rules" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".docx"));
        WriteDocx(paths.back(), Document(random));
    }
    return paths;
}

std::vector<std::pair<std::string, std::string>> ManyRules()
{
    std::vector<std::pair<std::string, std::string>> rules = {
        // Parties renamed, and renamed again by later rules.
        {"Acme Corporation", "Zenith Holdings"},
        {"Zenith Holdings", "Zenith Group"},
        {"Globex Ltd", "Orbit Ltd"},
        {"Orbit", "Orbital"},
        {"Initech", "Initrode"},
        {"John Smith", "J. S."},
        {"Jane Doe", "J. D."},
        {"J. S.", "[Party A]"},
        {"J. D.", "[Party B]"},
        {"Ltd", "Limited"},
    };
    const char* const names[] = {"Robert Brown", "Mary Jones",  "Peter Clark", "Anna Lewis", "David Hall",
                                 "Laura King",   "Mark Wright", "Susan Scott", "Paul Green", "Emma Baker"};
    for (std::size_t i = 0; i < std::size(names); ++i)
        rules.emplace_back(names[i], "[Name " + std::to_string(i + 1) + "]");
    const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
    for (const char* month : months)
        rules.emplace_back(month, std::string(month).substr(0, 3) + ".");
    const std::pair<std::string, std::string> more[] = {
        {"Agreement", "Contract"}, // and the next rule makes every Contract a Deed
        {"Contract", "Deed"},
        {"hereinafter", "below"},
        {"Whereas", "Since"},
        {"whereas", "since"},
        {"shall", "will"},
        {"Clause", "Section"},
        {"2023", "2024"},
        {"Dr.", "Doctor"},
        {"Mr.", "Mister"},
        {"Ms.", "Ms"},
        {"No.", "Number"},
        {"&", "and"},
        {"%", " percent"},
        {"USD ", "US$"},
        {"e.g.", "for example"},
        {"i.e.", "that is"},
        {"etc.", "and so on"},
        {"(c)", "\xC2\xA9"},
        {"--", "^+"},
        {"  ", " "},
        {" ,", ","},
        {"^t", " "},
        {"^l", "^p"},
        {"^p^p", "^p"},
        {"Total", "Sum^tTotal"},
    };
    rules.insert(rules.end(), std::begin(more), std::end(more));
    return rules;
}

void WriteRulesFile(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& rules)
{
    std::ofstream out(path, std::ios::binary);
    out << "# find<TAB>replacement, applied in order\n";
    for (const auto& [find, replacement] : rules)
        out << find << '\t' << replacement << '\n';
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace testsupport
