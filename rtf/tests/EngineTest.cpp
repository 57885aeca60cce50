// The RTF engine on small documents written in the test: what each story reads
// as, what an edit writes into the bytes (and what it keeps), revisions, headers,
// protection, and the files it refuses.

#include "rtf/Engine.h"

#include "automation/Utf.h"
#include "tests/support/DocxWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;

void Write(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The readable form of a text: control characters as <n>, the rest as UTF-8.
std::string Readable(const std::u16string& text)
{
    std::string out;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] >= 0x20)
            continue;
        out += word::ToUtf8(std::u16string_view(text).substr(from, i - from));
        if (i < text.size())
            out += "<" + std::to_string(text[i]) + ">";
        from = i + 1;
    }
    return out;
}

// Every story of the document, "type: text" one a line, in the order StoryRanges walks them.
std::string Stories(word::Document& document)
{
    std::string all;
    const auto ranges = document.StoryRanges();
    for (int i = 1; i <= ranges->Count(); ++i)
        for (auto range = ranges->Item(i); range; range = range->NextStoryRange())
            all += std::to_string(range->StoryType()) + ": " + Readable(range->Text()) + "\n";
    return all;
}

class Rtf : public ::testing::Test {
protected:
    // The document's bytes after work on it, saved over its file.
    std::string Changed(const std::string& rtf, const std::function<void(word::Document&)>& work)
    {
        Write(m_dir / "a.rtf", rtf);
        auto app = rtf::CreateApplication();
        app->SetUserName(u"Ann Other");
        auto document = app->Documents()->Open(m_dir / "a.rtf");
        work(*document);
        document->SaveAs(m_dir / "a.rtf");
        app->Quit();
        return ReadFile(m_dir / "a.rtf");
    }

    std::string Read(const std::string& rtf)
    {
        Write(m_dir / "a.rtf", rtf);
        auto app = rtf::CreateApplication();
        return Stories(*app->Documents()->Open(m_dir / "a.rtf"));
    }

    testsupport::TempDir m_dir;
};

int Replace(word::Document& document, const std::u16string& find, const std::u16string& replacement,
            bool regex = false, int replace = word::wdReplaceAll)
{
    int count = 0;
    const auto ranges = document.StoryRanges();
    for (int i = 1; i <= ranges->Count(); ++i)
        for (auto range = ranges->Item(i); range; range = range->NextStoryRange()) {
            const auto search = range->Find();
            search->SetText(find);
            search->Replacement()->SetText(replacement);
            search->SetMatchCase(true);
            search->SetMatchRegex(regex);
            count += search->Execute(replace);
        }
    return count;
}

const std::string kHead = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Times;}{\\f1\\fcharset204 Cyr;}"
                          "{\\f2\\fcharset128 Mincho;}{\\f3\\fcharset2 Symbol;}}";

struct ReadCase {
    const char* what;
    std::string body; // after kHead, before the closing brace
    std::string stories;
};

TEST_F(Rtf, StoriesReadAsWordReadsThem)
{
    const std::vector<ReadCase> cases = {
        {"escapes, groups, line ends, a raw tab and a \\ before a line end",
         "\\pard a\\{b\\}c\\\\d\r\n{\\b e}\tf\\\nx", "1: a{b}c\\de<9>f<13>x<13>\n"},
        {"a last paragraph without \\par gets a mark; one with \\par gets none more", "one\\par two",
         "1: one<13>two<13>\n"},
        {"\\u with its stand-ins (\\uc1, \\uc0, \\uc2), surrogates, negative numbers",
         "\\u233?x{\\uc0\\u233 y}{\\uc2\\u21834\\'ca\\'c7z}\\u-10179?\\u-8704?\\u-10240?\\u-8400?\\par",
         "1: éxéy啊z😀𐌰<13>\n"},
        {"\\'hh in the document's code page and in each font's", "\\'e9{\\f1\\'c6}{\\f2\\'82\\'a0}{\\f3\\'b7}\\par",
         "1: éЖあ\uF0B7<13>\n"},
        {"destinations that hold no text",
         "{\\*\\unknown x}{\\info{\\title t}}{\\pict\\pngblip 89}{\\listtext 1.\\tab}{\\pntext 2.}"
         "{\\*\\bkmkstart b}{\\xe{\\v entry}}{\\*\\shppict{\\pict 00}}{\\nonshppict{\\pict 00}}text\\par",
         "1: text<13>\n"},
        {"special characters", "\\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\~\\-\\_\\line\\page "
                               "\\column\\par",
         "1: —–•‘’“”\u00a0<31><30><11><12><14><13>\n"},
        {"a page break before a paragraph reads at its start", "a\\par\\pard\\pagebb\\ql b\\par",
         "1: a<13><12>b<13>\n"},
        {"deleted text and a deleted mark read as gone", "a{\\deleted b\\par}c\\deleted d\\deleted0 e\\par",
         "1: ace<13>\n"},
        {"fields: the instruction is no text, the result is",
         "{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}} {\\field{\\*\\fldinst PAGE}{\\fldrslt 7}}\\par",
         "1: link 7<13>\n"},
        {"a table, a nested table (its copy for readers without them skipped)",
         "\\trowd\\cellx1000\\cellx2000\\pard\\intbl a\\cell \\cell \\row "
         "\\trowd\\cellx1000\\pard\\intbl\\itap2 n\\nestcell{\\*\\nesttableprops\\trowd\\cellx500\\nestrow}"
         "{\\*\\nonesttables n\\par}\\pard\\intbl\\itap1 \\cell\\row\\pard after\\par",
         "1: a<13><7><13><7><13><7>n<13><7><13><7><13><7><13><7>after<13>\n"},
        {"notes, comments and their references",
         "a{\\super\\chftn{\\footnote{\\super\\chftn} one}}b{\\super\\chftn{\\footnote\\ftnalt{\\super\\chftn} "
         "two}}c{\\*\\atnid A}\\chatn{\\*\\annotation{\\*\\atnref 0}\\chatn say}\\par",
         "1: a<2>b<2>c<5><13>\n2: <2> one<13>\n3: <2> two<13>\n4: <5>say<13>\n"},
        {"text boxes, their fallback copies, old drawing objects",
         "x{\\shp{\\*\\shpinst{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt box\\par}}{\\shprslt{\\*\\do\\dptxbx"
         "{\\dptxbxtext box\\par}}}}{\\*\\do\\dptxbx{\\dptxbxtext old\\par}}y\\par",
         "1: xy<13>\n5: box<13>\n5: old<13>\n"},
        {"headers and footers of every section, in section order",
         "\\sectd{\\header h1\\par}{\\footerf f1\\par}a\\sect\\sectd{\\header h2\\par}{\\headerl e2\\par}b\\par",
         "1: a<12>b<13>\n6: e2<13>\n7: h1<13>\n7: h2<13>\n11: f1<13>\n"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Read(kHead + c.body + "}"), c.stories);
    }
}

struct EditCase {
    const char* what;
    std::string body;
    std::u16string find;
    std::u16string replacement;
    std::string after; // the body afterwards
};

// Every byte but those of the text that changes stays as it was: replacements take
// the formatting (the group) of the text they replace, new text is ASCII or \uN with
// as many '?' as \uc asks for, and a removed control word's neighbours stay apart.
TEST_F(Rtf, AnEditWritesOnlyTheTextItChanges)
{
    const std::vector<EditCase> cases = {
        {"in its group", "\\pard x{\\b old} y\\par", u"old", u"new", "\\pard x{\\b new} y\\par"},
        {"across groups", "\\pard ab{\\i cd}ef\\par", u"bcde", u"X", "\\pard aX{\\i }f\\par"},
        {"non-ASCII in \\uc1, \\uc0 and \\uc2", "o{\\uc0 o}{\\uc2 o}\\par", u"o", u"\u00f6\U0001F600",
         "\\u246?\\u-10179?\\u-8704?{\\uc0 \\u246 \\u-10179 \\u-8704 }{\\uc2 \\u246??\\u-10179??\\u-8704??}\\par"},
        {"RTF's own characters escaped, breaks as words", "a\\par", u"a", u"{x}\\^t^l^m^s",
         "\\{x\\}\\\\\\tab \\line \\page \\~\\par"},
        {"a word left before a letter ends with a space", "a\\b\\tab x\\par", u"^t", u"", "a\\b x\\par"},
        {"... and before a digit or a space", "\\fs24\\tab 5\\b\\tab  y\\par", u"^t", u"", "\\fs24 5\\b  y\\par"},
        {"a page break before a paragraph removed", "a\\par\\pard\\pagebb\\ql b\\par", u"^m", u"",
         "a\\par\\pard\\ql b\\par"},
        {"a mark removed joins the paragraphs", "a\\par b\\par c\\par", u"^p", u"", "abc\\par"},
        {"cell ends, row ends and the mark before a table stay",
         "a\\par\\trowd\\cellx1000\\pard\\intbl b\\cell\\row\\pard c\\par", u"^p", u"",
         "a\\par\\trowd\\cellx1000\\pard\\intbl b\\cell\\row\\pard c\\par"},
        {"a field's result is not changed, a link's text is",
         "{\\field{\\*\\fldinst PAGE}{\\fldrslt 1}} {\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt 1}}\\par", u"1",
         u"2", "{\\field{\\*\\fldinst PAGE}{\\fldrslt 1}} {\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt 2}}\\par"},
        {"an index's paragraphs, and the marks around it, stay",
         "a\\par {\\field{\\*\\fldinst TOC}{\\fldrslt x\\par y}}\\par b\\par c\\par", u"^p", u"",
         "a\\par {\\field{\\*\\fldinst TOC}{\\fldrslt x\\par y}}\\par bc\\par"},
        {"a match that holds a note reference is skipped", "a{\\super\\chftn{\\footnote x}}b\\par", u"a^2b", u"",
         "a{\\super\\chftn{\\footnote x}}b\\par"},
        {"bytes that are no text stay where they are",
         "Te{\\*\\bkmkstart m}xt{\\*\\bkmkend m} here{\\pict 00}\\par", u"Text here", u"Done",
         "Done{\\*\\bkmkstart m}{\\*\\bkmkend m}{\\pict 00}\\par"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string after = Changed(kHead + c.body + "}", [&](word::Document& document) {
            Replace(document, c.find, c.replacement);
        });
        EXPECT_EQ(after, kHead + c.after + "}");
    }
}

// Objects a user sees between two characters: no match crosses one. Pictures (with
// the copy for readers without shapes), embedded objects, shapes and older drawing
// objects, form fields (with a result and without), and both ends of what a field
// computes; a link's ends are none, nor are bookmarks, nor a deleted picture.
TEST_F(Rtf, NoMatchCrossesAnObject)
{
    struct Case {
        const char* what;
        std::string body;
        std::u16string find;
        std::u16string replacement;
        bool regex;
        int count;
        std::string after; // empty: as it was
    };
    const std::string picture = "{\\*\\shppict{\\pict\\pngblip 89}}{\\nonshppict{\\pict\\wmetafile8 01}}";
    const std::string checkBox = "{\\field{\\*\\fldinst {FORMCHECKBOX {\\*\\formfield{\\fftype1\\ffres25}}}}"
                                 "{\\fldrslt }}";
    const std::vector<Case> cases = {
        {"a picture between two spaces", "a " + picture + " b\\par", u"  ", u" ", false, 0, ""},
        {"a check box between two spaces", "Yes " + checkBox + " No\\par", u"  ", u" ", false, 0, ""},
        {"a check box without a result",
         "a {\\field{\\*\\fldinst FORMCHECKBOX {\\*\\formfield{\\fftype1}}}} b\\par", u"  ", u" ", false, 0, ""},
        {"a drop-down", "a {\\field{\\*\\fldinst {FORMDROPDOWN }}{\\fldrslt one}} b\\par", u" one ", u"-", false, 0,
         ""},
        {"a text form field's ends, its text changed",
         "a{\\field{\\*\\fldinst FORMTEXT}{\\fldrslt bc}}d\\par", u"ab|cd|bc", u"X", true, 1,
         "a{\\field{\\*\\fldinst FORMTEXT}{\\fldrslt X}}d\\par"},
        {"a shape anchored in the text",
         "a{\\shp{\\*\\shpinst{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt in\\par}}}b\\par", u"ab", u"", false, 0, ""},
        {"an older drawing object", "a{\\*\\do\\dptxbx{\\dptxbxtext in\\par}}b\\par", u"ab", u"", false, 0, ""},
        {"an embedded object", "a{\\object\\objemb{\\*\\objdata 01}{\\result{\\pict 00}}}b\\par", u"ab", u"", false,
         0, ""},
        {"both ends of what a field computes", "1{\\field{\\*\\fldinst PAGE}{\\fldrslt 2}}3\\par", u"12|23", u"", true,
         0, ""},
        {"a pattern matches on either side, no line end before an object",
         "ab" + picture + "cd\\par", u"\\w+$|\\w+", u"<$&>", true, 2, "<ab>" + picture + "<cd>\\par"},
        {"a link's ends are none", "a{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt b}}c\\par", u"abc", u"X",
         false, 1, "X{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt }}\\par"},
        {"nor a bookmark, nor a deleted picture, nor a field without a result",
         "a{\\*\\bkmkstart m} {\\deleted{\\pict 00}} b{\\field{\\*\\fldinst {INCLUDEPICTURE {\\pict 00}}}}c\\par",
         u"  |bc", u"", true, 2,
         "a{\\*\\bkmkstart m}{\\deleted{\\pict 00}}{\\field{\\*\\fldinst {INCLUDEPICTURE {\\pict 00}}}}\\par"},
        {"objects in a header, a note and a text box",
         "{\\header h " + picture + " h\\par}a{\\super\\chftn{\\footnote{\\super\\chftn} n " + checkBox
             + " n}}{\\shp{\\*\\shpinst{\\shptxt t " + picture + " t\\par}}}\\par",
         u"  ", u"", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int count = -1;
        const std::string after = Changed(kHead + c.body + "}", [&](word::Document& document) {
            count = Replace(document, c.find, c.replacement, c.regex);
        });
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(after, kHead + (c.after.empty() ? c.body : c.after) + "}");
    }
}

// Text typed next to a field goes outside it: after the field where its result ends,
// before it where its result starts a paragraph; nothing goes into what a field
// computes (a page-one header typed over whole), and a replacement that starts with
// it goes before it. Each case sets a story's text and reads the bytes.
TEST_F(Rtf, TextTypedBesideAFieldGoesOutsideIt)
{
    struct Case {
        const char* what;
        std::string body;
        int story; // the story set: its first range
        std::u16string text;
        std::string after;
        std::string reads; // the story afterwards
    };
    const std::string link = "{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt {\\ul link}}}";
    const std::string form = "{\\field{\\*\\fldinst FORMTEXT}{\\fldrslt typed}}";
    const std::string page = "{\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}";
    const std::string name = "{\\field{\\*\\fldinst DOCPROPERTY Company}{\\fldrslt Peter Nelee}}";
    const std::vector<Case> cases = {
        {"after a link that ends the paragraph, before one that starts it", link + " see " + link + "\\par",
         word::wdMainTextStory, u">link see link;\r", ">" + link + " see " + link + ";\\par", ">link see link;<13>"},
        {"... and a text form field's", form + "\\par", word::wdMainTextStory, u"(typed)\r", "(" + form + ")\\par",
         "(typed)<13>"},
        {"after the outermost field ending there: a page number in a link",
         "{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt see " + page + "}}\\par", word::wdMainTextStory,
         u"see 1;\r", "{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt see " + page + "}};\\par", "see 1;<13>"},
        {"a footer ending in a page number", "{\\footer Foot " + page + "\\par}x\\par", word::wdPrimaryFooterStory,
         u"Foot 1;\r", "{\\footer Foot " + page + ";\\par}x\\par", "Foot 1;<13>"},
        {"a header typed over whole: nothing into a field's result", "{\\header Title: " + name + "\\par}x\\par",
         word::wdPrimaryHeaderStory, u"Titl#e: P#et#er N#el#e#e#\r", "{\\header Titl#e: " + name + "#\\par}x\\par",
         "Titl#e: Peter Nelee#<13>"},
        {"a replacement that starts with a field's result goes before the field", page + " end\\par",
         word::wdMainTextStory, u"Xend\r", "X" + page + "end\\par", "X1end<13>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string reads;
        const std::string after = Changed(kHead + c.body + "}", [&](word::Document& document) {
            const auto ranges = document.StoryRanges();
            for (int i = 1; i <= ranges->Count(); ++i)
                if (const auto range = ranges->Item(i); range->StoryType() == c.story) {
                    range->SetText(c.text);
                    reads = range->Text();
                }
        });
        EXPECT_EQ(after, kHead + c.after + "}");
        EXPECT_EQ(Readable(reads), c.reads);
    }
}

// A search that only looks finds a match that a replacement by itself would leave as it
// is; replacing it changes nothing and counts nothing.
TEST_F(Rtf, AMatchReplacedByItselfIsFoundButNotCounted)
{
    const std::string body = "\\pard same {\\field{\\*\\fldinst DATE}{\\fldrslt 2026}}\\par";
    const std::string after = Changed(kHead + body + "}", [](word::Document& document) {
        EXPECT_EQ(Replace(document, u"same", u"same", false, word::wdReplaceNone), 1);
        EXPECT_EQ(Replace(document, u"same", u"same"), 0);
        EXPECT_EQ(Replace(document, u"[0-9]", u"", true), 0);
    });
    EXPECT_EQ(after, kHead + body + "}");
}

// New text where there was none takes the formatting of the text before it, at a
// paragraph's start of the text after it, and goes round what a field computes.
TEST_F(Rtf, TypedTextTakesItsNeighboursFormatting)
{
    const std::string body = "\\pard{\\b Bold} end {\\field{\\*\\fldinst PAGE}{\\fldrslt 3}}\\par{\\i }\\par "
                             "\\trowd\\cellx900\\pard\\intbl {\\i c}\\cell\\row\\pard z\\par "
                             "{\\field{\\*\\fldinst TOC}{\\fldrslt x\\par y}}\\par";
    const std::string after = Changed(kHead + body + "}", [](word::Document& document) {
        const auto paragraphs = document.Paragraphs();
        for (int i = 1; i <= paragraphs->Count(); ++i) {
            const auto range = paragraphs->Item(i)->Range();
            // A paragraph's own range ends with its mark, in a cell too.
            const std::u16string text = range->Text();
            ASSERT_TRUE(text.ends_with(u"\r"));
            range->SetText(u">" + text.substr(0, text.size() - 1) + u"<\r");
        }
    });
    // An index's entries take nothing.
    EXPECT_EQ(after, kHead
                         + "\\pard{\\b >Bold} end {\\field{\\*\\fldinst PAGE}{\\fldrslt 3}}<\\par{\\i }><\\par "
                           "\\trowd\\cellx900\\pard\\intbl {\\i >c<}\\cell\\row\\pard >z<\\par "
                           "{\\field{\\*\\fldinst TOC}{\\fldrslt x\\par y}}\\par}");
    // A paragraph that starts with a page break keeps it first.
    const std::string broken = Changed(kHead + "\\pard\\page Page 3\\par}", [](word::Document& document) {
        document.Paragraphs()->Item(1)->Range()->SetText(u"\f[Page 3\r");
    });
    EXPECT_EQ(broken, kHead + "\\pard\\page [Page 3\\par}");
}

TEST_F(Rtf, TrackedChangesAreRecordedAsRtfRevisions)
{
    const std::string time = "\\revdttm";
    // The revision table is made, and the document's own \revisions decides.
    const std::string body = "\\revisions\\pard old text\\par next\\par";
    const std::string after = Changed(kHead + body + "}", [](word::Document& document) {
        EXPECT_TRUE(document.TrackRevisions());
        Replace(document, u"old", u"new");
        Replace(document, u"^p", u"");
    });
    std::string expected = kHead
                           + "{\\*\\revtbl {Unknown;}{Ann Other;}}\\revisions\\pard {\\revised\\revauth1\\revdttm@ new}"
                             "{\\deleted\\revauthdel1\\revdttmdel@ old} text{\\deleted\\revauthdel1\\revdttmdel@ \\par }"
                             "next\\par}";
    // The time is now's: compare it once, the rest byte for byte.
    const std::size_t stamp = after.find("\\revdttm") + 8;
    const std::string now = after.substr(stamp, after.find(' ', stamp) - stamp);
    for (std::size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@'))
        expected.replace(at, 1, now);
    EXPECT_EQ(after, expected);

    // An author already in the table signs with its number, and \revisions is written when asked for.
    const std::string tabled = "{\\*\\revtbl {Unknown;}{Ann Other;}}\\pard a\\par";
    const std::string recorded = Changed(kHead + tabled + "}", [](word::Document& document) {
        document.SetTrackRevisions(true);
        Replace(document, u"a", u"b");
    });
    EXPECT_NE(recorded.find("}}\\revisions {\\*\\revtbl {Unknown;}{Ann Other;}}\\pard {\\revised\\revauth1"),
              std::string::npos)
        << recorded;
}

TEST_F(Rtf, HeaderTypedIntoIsMadeInTheFirstSection)
{
    const std::string body = "{\\stylesheet{Normal;}{\\s15 header;}}\\sectd\\titlepg\\pard body\\par";
    const std::string after = Changed(kHead + body + "}", [](word::Document& document) {
        (void)document;
    });
    EXPECT_EQ(after, kHead + body + "}");
    Write(m_dir / "h.rtf", kHead + body + "}");
    auto app = rtf::CreateApplication();
    auto document = app->Documents()->Open(m_dir / "h.rtf");
    const auto view = app->ActiveWindow()->ActivePane()->View();
    view->SetSeekView(word::wdSeekCurrentPageHeader);
    app->Selection()->WholeStory();
    EXPECT_EQ(app->Selection()->Text(), u"");
    app->Selection()->TypeText(u"New head");
    document->SaveAs(m_dir / "h.rtf");
    EXPECT_EQ(ReadFile(m_dir / "h.rtf"),
              kHead + "{\\stylesheet{Normal;}{\\s15 header;}}\\sectd\\titlepg{\\headerf\\pard\\plain \\s15 New head\\par}"
                      "\\pard body\\par}");
}

TEST_F(Rtf, ProtectionIsReadAndLiftedWithoutAPassword)
{
    struct Case {
        std::string settings;
        int type;
        std::string lifted; // empty: cannot be lifted
    };
    const std::vector<Case> cases = {
        {"\\readprot", word::wdAllowOnlyReading, ""},
        {"\\annotprot", word::wdAllowOnlyComments, ""},
        {"\\formprot", word::wdAllowOnlyFormFields, ""},
        {"\\enforceprot1\\protlevel3", word::wdAllowOnlyReading, "\\enforceprot0 \\protlevel3"},
        {"\\enforceprot0\\protlevel3", word::wdNoProtection, "-"},
        {"\\formprot{\\*\\passwordhash 0100}", word::wdAllowOnlyFormFields, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        Write(m_dir / "p.rtf", kHead + c.settings + "\\pard x\\par}");
        auto app = rtf::CreateApplication();
        auto document = app->Documents()->Open(m_dir / "p.rtf");
        EXPECT_EQ(document->ProtectionType(), c.type);
        if (c.lifted == "-") {
            EXPECT_THROW(document->Unprotect(), word::Error);
            continue;
        }
        document->Unprotect();
        EXPECT_EQ(document->ProtectionType(), word::wdNoProtection);
        document->SaveAs(m_dir / "p.rtf");
        EXPECT_EQ(ReadFile(m_dir / "p.rtf"), kHead + c.lifted + "\\pard x\\par}");
    }
}

// A save goes over the file only while it is still the one that was read (the lock and
// the identity check every built-in engine shares).
TEST_F(Rtf, AFileAnotherProgramChangedIsNotSavedOver)
{
    Write(m_dir / "a.rtf", kHead + "\\pard old\\par}");
    auto app = rtf::CreateApplication();
    auto document = app->Documents()->Open(m_dir / "a.rtf");
    Replace(*document, u"old", u"new");
    const std::string theirs = kHead + "\\pard theirs, longer\\par}";
    fs::remove(m_dir / "a.rtf");
    Write(m_dir / "a.rtf", theirs);
    try {
        document->SaveAs(m_dir / "a.rtf");
        ADD_FAILURE() << "saved over another program's file";
    } catch (const word::Error& error) {
        EXPECT_EQ(error.Kind(), word::ErrorKind::ChangedByOther) << error.what();
    }
    EXPECT_EQ(ReadFile(m_dir / "a.rtf"), theirs);
}

// Many paragraph marks typed into one long paragraph: each is placed in time that does not
// grow with the paragraph (a look for the paragraph's end from every edit took minutes).
TEST_F(Rtf, MarksTypedIntoALongParagraphTakeNoLongerEachForItsLength)
{
    std::string body;
    for (int i = 0; body.size() < (1 << 20); ++i)
        body += "word" + std::to_string(i) + " and more, ";
    const auto start = std::chrono::steady_clock::now();
    const std::string out = Changed(kHead + "\\pard " + body + "\\par}", [](word::Document& document) {
        EXPECT_GT(Replace(document, u"a", u"A\rB"), 50000);
    });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(out.find("word0 A\\par B"), std::string::npos) << out.substr(0, 200);
}

// What cannot be read whole is refused with a sentence that names the file, and the
// file stays as it was.
TEST_F(Rtf, DamagedOrHostileFilesAreRefused)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "is empty"},
        {"PK\x03\x04 not an rtf", "is a Word document (.docx), not an RTF document"},
        {"plain text", "is not an RTF document"},
        {kHead + "\\pard cut short", "ends before its groups are closed"},
        {kHead + "\\pard {\\bin20 abc}", "ends in the middle"},
        {"{\\rtf1" + std::string(100000, '{') + std::string(100000, '}') + "}", "nested more than 10000 deep"},
    };
    for (const auto& [bytes, says] : cases) {
        SCOPED_TRACE(says);
        Write(m_dir / "bad.rtf", bytes);
        auto app = rtf::CreateApplication();
        try {
            app->Documents()->Open(m_dir / "bad.rtf");
            ADD_FAILURE() << "opened";
        } catch (const word::Error& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find("\"bad.rtf\""), std::string::npos) << what;
            EXPECT_NE(what.find(says), std::string::npos) << what;
        }
        EXPECT_EQ(ReadFile(m_dir / "bad.rtf"), bytes);
    }
}

} // namespace
