#include "automation/Word1.h"
#include "docx/Engine.h"
#include "tests/support/DocxWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

using testsupport::DocxSpec;
using testsupport::P;
using testsupport::Para;
using testsupport::R;

namespace fs = std::filesystem;

namespace {

const char* const kRelHeader = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header";
const char* const kCtHeader = "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml";

std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

std::string Count(const std::string& haystack, const std::string& needle)
{
    int n = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        ++n;
    return std::to_string(n);
}

// A DrawingML text box with its VML Fallback copy, as Word writes it.
std::string TextBox(const std::string& text)
{
    const std::string content = "<w:txbxContent>" + Para(text) + "</w:txbxContent>";
    return "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><a:graphic>"
           "<a:graphicData "
           "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp><wps:txbx>"
           + content
           + "</wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>"
             "<mc:Fallback><w:pict><v:shape id=\"s1\"><v:textbox>"
           + content + "</v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>";
}

std::string HeaderPart(const std::string& root, const std::string& inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:" + root
           + testsupport::NamespaceDeclarations() + ">" + inner + "</w:" + root + ">";
}

struct Opened {
    testsupport::TempDir dir;
    fs::path path;
    std::shared_ptr<word::Application> app;
    std::shared_ptr<word::Document> doc;

    explicit Opened(const DocxSpec& spec, const std::string& name = "doc.docx")
        : path(dir / name)
        , app(docx::CreateApplication())
    {
        testsupport::WriteDocx(path, spec);
        doc = app->Documents()->Open(path);
    }

    std::string Saved(const std::string& part)
    {
        doc->SaveAs(path);
        return testsupport::ReadZipEntry(path, part);
    }

    // The text of every range of every story type, reached as a user's macro reaches them.
    std::vector<std::pair<int, std::u16string>> AllStories()
    {
        std::vector<std::pair<int, std::u16string>> stories;
        auto ranges = doc->StoryRanges();
        for (int i = 1; i <= ranges->Count(); ++i) {
            for (auto range = ranges->Item(i); range; range = range->NextStoryRange())
                stories.emplace_back(range->StoryType(), range->Text());
        }
        return stories;
    }
};

DocxSpec TwoSectionsWithHeaders(bool sameHeaderPart)
{
    DocxSpec spec;
    spec.body = P(R("one"), std::string("<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH1\"/></w:sectPr>"))
                + Para("two");
    spec.sectPrInner = R"(<w:headerReference w:type="default" r:id="rIdH2"/>)";
    spec.extraParts["word/h1.xml"] = {HeaderPart("hdr", Para("first header")), kCtHeader};
    spec.extraParts["word/h2.xml"] = {HeaderPart("hdr", Para("second header")), kCtHeader};
    spec.extraRelationships.emplace_back("rIdH1", kRelHeader, "h1.xml");
    spec.extraRelationships.emplace_back("rIdH2", kRelHeader, sameHeaderPart ? "h1.xml" : "h2.xml");
    return spec;
}

} // namespace

TEST(EngineStories, StoryRangesListOneRangePerTypeInWordsOrder)
{
    DocxSpec spec;
    spec.body = Para("body") + P(TextBox("box"));
    spec.footnotes = R"(<w:footnote w:id="1">)" + Para("note one") + R"(</w:footnote><w:footnote w:id="2">)"
                     + Para("note two") + "</w:footnote>";
    spec.endnotes = R"(<w:endnote w:id="1">)" + Para("end") + "</w:endnote>";
    spec.comments = R"(<w:comment w:id="0" w:author="a">)" + Para("remark") + "</w:comment>";
    spec.header = Para("head");
    spec.footer = Para("foot");
    Opened d(spec);

    const auto stories = d.AllStories();
    const std::vector<std::pair<int, std::u16string>> expected{
        {1, u"body\r\r"}, {2, u"note one\rnote two\r"}, // separators are no user text and no story of their own
        {3, u"end\r"},    {4, u"remark\r"},
        {5, u"box\r"},    {7, u"head\r"},
        {9, u"foot\r"},
    };
    EXPECT_EQ(stories, expected);
    EXPECT_EQ(d.doc->StoryRanges()->Count(), 7);
    EXPECT_THROW(d.doc->StoryRanges()->Item(8), word::Error);
}

TEST(EngineStories, BodyHeaderAndFooterAreThreeStories)
{
    DocxSpec spec;
    spec.body = Para("body");
    spec.header = Para("head");
    spec.footer = Para("foot");
    Opened d(spec);
    EXPECT_EQ(d.doc->StoryRanges()->Count(), 3);
    EXPECT_EQ(d.doc->StoryRanges()->Item(1)->NextStoryRange(), nullptr);
}

TEST(EngineStories, NextStoryRangeReachesEachDifferentHeaderPartOnce)
{
    for (const bool same : {false, true}) {
        Opened d(TwoSectionsWithHeaders(same));
        std::vector<std::u16string> headers;
        for (const auto& [type, text] : d.AllStories()) {
            if (type == word::wdPrimaryHeaderStory)
                headers.push_back(text);
        }
        if (same)
            EXPECT_EQ(headers, (std::vector<std::u16string>{u"first header\r"}));
        else
            EXPECT_EQ(headers, (std::vector<std::u16string>{u"first header\r", u"second header\r"}));
    }
}

TEST(EngineStories, TextBoxEditChangesBothAlternateContentCopies)
{
    DocxSpec spec;
    spec.body = P(R("before ") + TextBox("box text"));
    Opened d(spec);

    auto range = d.doc->StoryRanges()->Item(2);
    ASSERT_EQ(range->StoryType(), word::wdTextFrameStory);
    EXPECT_EQ(range->Text(), u"box text\r");
    EXPECT_EQ(range->NextStoryRange(), nullptr); // the Fallback is the same box, not a second one
    range->Find()->SetText(u"text");
    range->Find()->Replacement()->SetText(u"words");
    EXPECT_EQ(range->Find()->Execute(word::wdReplaceAll), 1);
    std::string xml = d.Saved("word/document.xml");
    EXPECT_EQ(Count(xml, "box words"), "2");
    EXPECT_EQ(Count(xml, "box text"), "0");

    range->SetText(u"typed\r");
    xml = d.Saved("word/document.xml");
    EXPECT_EQ(Count(xml, ">typed<"), "2");
    EXPECT_EQ(d.doc->Range()->Text(), u"before \r"); // the main story does not hold the box's text
}

TEST(EngineStories, LinkedVmlBoxesAreOneStoryAndHeaderBoxesFollowTheMainOnes)
{
    DocxSpec spec;
    spec.body = P("<w:r><w:pict><v:shape id=\"a\"><v:textbox style=\"mso-next-textbox:#b\"><w:txbxContent>"
                  + Para("start") + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>")
                + P("<w:r><w:pict><v:shape id=\"b\"><v:textbox><w:txbxContent>" + Para("rest")
                    + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>")
                + P(TextBox("second box"));
    spec.header = P(TextBox("header box")) + Para("head");
    Opened d(spec);

    std::vector<std::u16string> frames;
    for (const auto& [type, text] : d.AllStories()) {
        if (type == word::wdTextFrameStory)
            frames.push_back(text);
    }
    EXPECT_EQ(frames, (std::vector<std::u16string>{u"start\rrest\r", u"second box\r", u"header box\r"}));
}

// Parts without a text box are passed by on a byte search of their text; one written in
// UTF-16 cannot be searched so and is still walked.
TEST(EngineStories, TextBoxesOfAPartInUtf16AreFound)
{
    testsupport::TempDir dir;
    const fs::path path = dir / "doc.docx";
    DocxSpec spec;
    spec.body = Para("body");
    spec.header = P(TextBox("header box")) + Para("head");
    testsupport::WriteDocx(path, spec);
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& name : testsupport::ZipEntryNames(path)) {
        std::string data = testsupport::ReadZipEntry(path, name);
        if (name.find("header") != std::string::npos && name.ends_with(".xml")) {
            const auto declared = data.find("UTF-8");
            ASSERT_NE(declared, std::string::npos);
            data.replace(declared, 5, "UTF-16");
            std::string wide = "\xFF\xFE";
            for (const char c : data)
                wide += std::string{c, '\0'};
            data = wide;
        }
        entries.emplace_back(name, data);
    }
    testsupport::WriteZip(path, entries);
    auto app = docx::CreateApplication();
    auto doc = app->Documents()->Open(path);
    std::vector<std::u16string> frames;
    auto ranges = doc->StoryRanges();
    for (int i = 1; i <= ranges->Count(); ++i) {
        for (auto range = ranges->Item(i); range; range = range->NextStoryRange()) {
            if (range->StoryType() == word::wdTextFrameStory)
                frames.push_back(range->Text());
        }
    }
    EXPECT_EQ(frames, std::vector<std::u16string>{u"header box\r"});
}

TEST(EngineParagraphs, MainStoryParagraphsIncludeTablesAndExcludeTextBoxes)
{
    DocxSpec spec;
    const std::string nested = "<w:tbl><w:tr><w:tc>" + Para("inner") + "</w:tc></w:tr></w:tbl>";
    spec.body = Para("first") + "<w:tbl><w:tr><w:tc>" + Para("cell a") + "</w:tc><w:tc>" + nested + Para("after nested")
                + "</w:tc></w:tr></w:tbl>" + P(R("last") + TextBox("boxed"));
    Opened d(spec);

    auto paragraphs = d.doc->Paragraphs();
    std::vector<std::string> texts;
    for (int i = 1; i <= paragraphs->Count(); ++i)
        texts.push_back(Narrow(paragraphs->Item(i)->Range()->Text()));
    EXPECT_EQ(texts, (std::vector<std::string>{"first\r", "cell a\r", "inner\r", "after nested\r", "last\r"}));
    EXPECT_THROW(paragraphs->Item(0), word::Error);
    EXPECT_THROW(paragraphs->Item(6), word::Error);
    EXPECT_FALSE(paragraphs->Item(1)->Range()->Information(word::wdWithInTable));
    EXPECT_TRUE(paragraphs->Item(3)->Range()->Information(word::wdWithInTable));
}

TEST(EngineParagraphs, WalkRewritingEveryParagraphByIndexKeepsTablesAndFormatting)
{
    DocxSpec spec;
    spec.body = P(R("bold", "<w:b/>") + R(" plain")) + "<w:tbl><w:tr><w:tc>" + Para("cell") + "</w:tc></w:tr></w:tbl>"
                + Para("end");
    Opened d(spec);

    auto paragraphs = d.doc->Paragraphs();
    for (int i = 1; i <= paragraphs->Count(); ++i) {
        auto range = paragraphs->Item(i)->Range();
        range->SetText(u"x" + range->Text());
    }
    EXPECT_EQ(paragraphs->Count(), 3);
    const std::string xml = d.Saved("word/document.xml");
    EXPECT_NE(xml.find("<w:tbl>"), std::string::npos);
    // The bold word stays bold with the letter added before it; the plain run stays plain.
    EXPECT_NE(
        xml.find(R"(<w:b/></w:rPr><w:t xml:space="preserve">xbold</w:t></w:r><w:r><w:t xml:space="preserve"> plain<)"),
        std::string::npos)
        << xml;
    auto reopened = docx::CreateApplication()->Documents()->Open(d.path);
    EXPECT_EQ(Narrow(reopened->Paragraphs()->Item(1)->Range()->Text()), "xbold plain\r");
    EXPECT_EQ(Narrow(reopened->Paragraphs()->Item(2)->Range()->Text()), "xcell\r");
    EXPECT_EQ(Narrow(reopened->Paragraphs()->Item(3)->Range()->Text()), "xend\r");
}

TEST(EngineParagraphs, SplittingAParagraphRefreshesTheList)
{
    DocxSpec spec;
    spec.body = Para("ab") + Para("c");
    Opened d(spec);
    auto paragraphs = d.doc->Paragraphs();
    paragraphs->Item(1)->Range()->SetText(u"a\rb\r");
    ASSERT_EQ(paragraphs->Count(), 3);
    EXPECT_EQ(paragraphs->Item(2)->Range()->Text(), u"b\r");
    EXPECT_EQ(paragraphs->Item(3)->Range()->Text(), u"c\r");
}

TEST(EngineFind, ReplaceAllAnswersTheCountAndStaysInsideItsRange)
{
    DocxSpec spec;
    spec.body = Para("cat cat") + Para("cat");
    spec.header = Para("cat");
    Opened d(spec);

    auto first = d.doc->Paragraphs()->Item(1)->Range();
    auto find = first->Find();
    find->SetText(u"cat");
    find->Replacement()->SetText(u"dog");
    find->SetWrap(word::wdFindContinue);
    find->SetMatchCase(true);
    EXPECT_EQ(first->Find()->Execute(word::wdReplaceAll), 2); // the settings live on the range's Find
    EXPECT_EQ(d.doc->Range()->Text(), u"dog dog\rcat\r");
    EXPECT_EQ(d.doc->StoryRanges()->Item(2)->Text(), u"cat\r");

    auto body = d.doc->Range();
    body->Find()->SetText(u"cat");
    EXPECT_EQ(body->Find()->Execute(word::wdReplaceNone), 1); // a plain search changes nothing
    EXPECT_EQ(d.doc->Range()->Text(), u"dog dog\rcat\r");
}

TEST(EngineFind, UnavailableSearchModesFailWithADescription)
{
    struct Case {
        const char* name;
        void (*set)(word::Find&);
        int replace;
    };
    const Case cases[] = {
        {"sounds like", [](word::Find& f) { f.SetMatchSoundsLike(true); }, word::wdReplaceAll},
        {"word forms", [](word::Find& f) { f.SetMatchAllWordForms(true); }, word::wdReplaceAll},
        {"wildcards", [](word::Find& f) { f.SetMatchWildcards(true); }, word::wdReplaceAll},
        {"replace one", [](word::Find&) {}, word::wdReplaceOne},
        {"unknown caret code", [](word::Find& f) { f.SetText(u"^q"); }, word::wdReplaceAll},
    };
    for (const Case& c : cases) {
        DocxSpec spec;
        spec.body = Para("text");
        Opened d(spec);
        auto range = d.doc->Range();
        range->Find()->SetText(u"text");
        range->Find()->Replacement()->SetText(u"x");
        c.set(*range->Find());
        try {
            range->Find()->Execute(c.replace);
            ADD_FAILURE() << c.name << " did not fail";
        } catch (const word::Error& e) {
            EXPECT_GT(std::string(e.what()).size(), 10u) << c.name;
        }
        EXPECT_EQ(d.doc->Range()->Text(), u"text\r") << c.name;
    }
}

TEST(EngineHeaders, HeaderAUnderFindAReplaceBaBecomesBbaThroughBothPhases)
{
    DocxSpec spec;
    spec.body = Para("body");
    spec.header = Para("a");
    Opened d(spec);

    // Body phase: every story the enumeration yields.
    auto ranges = d.app->ActiveDocument()->StoryRanges();
    for (int i = 1; i <= ranges->Count(); ++i) {
        auto range = ranges->Item(i);
        range->Find()->SetText(u"a");
        range->Find()->Replacement()->SetText(u"ba");
        range->Find()->SetMatchCase(true);
        range->Find()->Execute(word::wdReplaceAll);
    }
    // Header phase: through the view and the selection.
    auto view = d.app->ActiveWindow()->ActivePane()->View();
    const int kept = view->Type();
    EXPECT_EQ(kept, word::wdPrintView);
    view->SetType(word::wdPrintView);
    view->SetSeekView(word::wdSeekCurrentPageHeader);
    d.app->Selection()->WholeStory();
    const std::u16string text = d.app->ActiveWindow()->Selection()->Text();
    EXPECT_EQ(text, u"ba");
    d.app->ActiveWindow()->Selection()->TypeText(u"b" + text);
    view->SetType(kept);

    EXPECT_EQ(d.doc->StoryRanges()->Item(2)->Text(), u"bba\r");
    EXPECT_EQ(d.doc->Range()->Text(), u"body\r");
}

TEST(EngineHeaders, SeekPicksPageOnesHeaderOrFooter)
{
    struct Case {
        const char* name;
        std::string sectPr;
        int seek;
        std::u16string expected;
    };
    const std::string refs = R"(<w:headerReference w:type="even" r:id="rE"/>)"
                             R"(<w:headerReference w:type="first" r:id="rF"/>)"
                             R"(<w:footerReference w:type="first" r:id="rFF"/>)";
    const Case cases[] = {
        {"default header", refs, word::wdSeekCurrentPageHeader, u"default head"},
        {"first-page header", refs + "<w:titlePg/>", word::wdSeekCurrentPageHeader, u"first head"},
        {"titlePg switched off", refs + "<w:titlePg w:val=\"0\"/>", word::wdSeekCurrentPageHeader, u"default head"},
        {"default footer", refs, word::wdSeekCurrentPageFooter, u"default foot"},
        {"first-page footer", refs + "<w:titlePg/>", word::wdSeekCurrentPageFooter, u"first foot"},
    };
    for (const Case& c : cases) {
        DocxSpec spec;
        spec.body = Para("body");
        spec.header = Para("default head");
        spec.footer = Para("default foot");
        spec.sectPrInner = c.sectPr;
        spec.extraParts["word/even.xml"] = {HeaderPart("hdr", Para("even head")), kCtHeader};
        spec.extraParts["word/first.xml"] = {HeaderPart("hdr", Para("first head")), kCtHeader};
        spec.extraParts["word/firstf.xml"] = {HeaderPart("ftr", Para("first foot")), ""};
        spec.extraRelationships.emplace_back("rE", kRelHeader, "even.xml");
        spec.extraRelationships.emplace_back("rF", kRelHeader, "first.xml");
        spec.extraRelationships.emplace_back(
            "rFF", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer", "firstf.xml");
        // sectPrInner comes after the writer's own references; Word reads them in any order.
        Opened d(spec);
        d.app->ActiveWindow()->ActivePane()->View()->SetSeekView(c.seek);
        d.app->Selection()->WholeStory();
        EXPECT_EQ(d.app->ActiveWindow()->Selection()->Text(), c.expected) << c.name;
    }
}

TEST(EngineHeaders, SeekingAHeaderNeedsPrintView)
{
    DocxSpec spec;
    spec.body = Para("body");
    spec.header = Para("head");
    Opened d(spec);
    auto view = d.app->ActiveWindow()->ActivePane()->View();
    view->SetType(word::wdNormalView);
    EXPECT_EQ(view->Type(), word::wdNormalView);
    EXPECT_THROW(view->SetSeekView(word::wdSeekCurrentPageHeader), word::Error);
    view->SetType(word::wdPrintView);
    view->SetSeekView(word::wdSeekCurrentPageHeader);
    EXPECT_EQ(view->SeekView(), word::wdSeekCurrentPageHeader);
}

TEST(EngineHeaders, TypingIntoAMissingHeaderCreatesItOnlyForText)
{
    for (const bool titlePage : {false, true}) {
        DocxSpec spec;
        spec.body = Para("body");
        spec.sectPrInner = titlePage ? "<w:titlePg/>" : "";
        Opened d(spec);
        auto view = d.app->ActiveWindow()->ActivePane()->View();
        view->SetSeekView(word::wdSeekCurrentPageFooter);
        d.app->Selection()->WholeStory();
        EXPECT_EQ(d.app->ActiveWindow()->Selection()->Text(), u"");
        d.app->ActiveWindow()->Selection()->TypeText(u"");
        EXPECT_EQ(d.doc->StoryRanges()->Count(), 1) << "nothing typed, nothing made";

        d.app->ActiveWindow()->Selection()->TypeText(u"page footer");
        d.doc->SaveAs(d.path);

        const auto names = testsupport::ZipEntryNames(d.path);
        ASSERT_NE(std::find(names.begin(), names.end(), "word/footer1.xml"), names.end());
        EXPECT_NE(testsupport::ReadZipEntry(d.path, "[Content_Types].xml").find("/word/footer1.xml"),
                  std::string::npos);
        EXPECT_NE(testsupport::ReadZipEntry(d.path, "word/_rels/document.xml.rels").find("footer1.xml"),
                  std::string::npos);
        const std::string xml = testsupport::ReadZipEntry(d.path, "word/document.xml");
        EXPECT_NE(xml.find(std::string("<w:footerReference w:type=\"") + (titlePage ? "first" : "default")),
                  std::string::npos);

        auto app = docx::CreateApplication();
        auto reopened = app->Documents()->Open(d.path);
        auto ranges = reopened->StoryRanges();
        ASSERT_EQ(ranges->Count(), 2);
        EXPECT_EQ(ranges->Item(2)->StoryType(), titlePage ? word::wdFirstPageFooterStory : word::wdPrimaryFooterStory);
        EXPECT_EQ(ranges->Item(2)->Text(), u"page footer\r");
    }
}

TEST(EngineProtection, ProtectionTypeAndUnprotect)
{
    struct Case {
        std::string settings;
        int type;
        int afterUnprotect; // -2: Unprotect fails
    };
    const std::string hash = R"( w:hash="abc=" w:salt="def=")";
    const std::string hashValue
        = R"( w:algorithmName="SHA-512" w:hashValue="abc=" w:saltValue="x=" w:spinCount="100000")";
    const Case cases[] = {
        {"", -1, -1},
        {R"(<w:documentProtection w:edit="readOnly" w:enforcement="1"/>)", 3, -1},
        {R"(<w:documentProtection w:edit="comments" w:enforcement="true"/>)", 1, -1},
        {R"(<w:documentProtection w:edit="trackedChanges" w:enforcement="on"/>)", 0, -1},
        {R"(<w:documentProtection w:edit="forms" w:enforcement="1"/>)", 2, -1},
        {R"(<w:documentProtection w:edit="readOnly" w:enforcement="0"/>)", -1, -1},
        {R"(<w:documentProtection w:edit="none" w:enforcement="1"/>)", -1, -1},
        {R"(<w:documentProtection w:edit="readOnly" w:enforcement="1")" + hash + "/>", 3, -2},
        {R"(<w:documentProtection w:edit="forms" w:enforcement="1")" + hashValue + "/>", 2, -2},
    };
    for (const Case& c : cases) {
        DocxSpec spec;
        spec.body = Para("body");
        spec.settingsInner = c.settings;
        Opened d(spec, "locked.docx");
        EXPECT_EQ(d.doc->ProtectionType(), c.type) << c.settings;
        EXPECT_EQ(d.doc->Name(), u"locked.docx");
        if (c.type == -1)
            continue;
        if (c.afterUnprotect == -2) {
            try {
                d.doc->Unprotect();
                ADD_FAILURE() << "unprotected despite a password: " << c.settings;
            } catch (const word::Error& e) {
                EXPECT_NE(std::string(e.what()).find("password"), std::string::npos);
                EXPECT_NE(std::string(e.what()).find("locked.docx"), std::string::npos);
            }
            EXPECT_EQ(d.doc->ProtectionType(), c.type);
        } else {
            d.doc->Unprotect();
            EXPECT_EQ(d.doc->ProtectionType(), -1);
            const std::string settings = d.Saved("word/settings.xml");
            EXPECT_NE(settings.find("w:documentProtection"), std::string::npos) << "the element is kept";
            EXPECT_EQ(docx::CreateApplication()->Documents()->Open(d.path)->ProtectionType(), -1);
        }
    }
}

TEST(EngineFrames, FramesAreFoundAndRemovedAsTheWordCycleDoes)
{
    const std::string frameA = R"(<w:framePr w:w="2000" w:h="1000" w:hAnchor="page"/>)";
    const std::string frameB = R"(<w:framePr w:w="3000" w:hAnchor="page"/>)";
    DocxSpec spec;
    spec.body = P(R("framed one"), frameA) + P(R("framed two"), frameA) + P(R("other frame"), frameB) + Para("plain")
                + R"(<w:tbl><w:tblPr><w:tblpPr w:vertAnchor="text" w:tblpY="200"/><w:tblOverlap w:val="never"/>)"
                  R"(<w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tr><w:tc>)"
                + Para("floating cell") + "</w:tc></w:tr></w:tbl>" + "<w:tbl><w:tr><w:tc>"
                + P(R("framed in cell"), frameA) + "</w:tc></w:tr></w:tbl>";
    Opened d(spec);

    auto frames = d.doc->Frames();
    ASSERT_EQ(frames->Count(), 4);
    EXPECT_EQ(frames->Item(1)->Range()->Text(), u"framed one\rframed two\r");
    EXPECT_FALSE(frames->Item(1)->Range()->Information(word::wdWithInTable));
    EXPECT_TRUE(frames->Item(3)->Range()->Information(word::wdWithInTable));
    EXPECT_TRUE(frames->Item(3)->Range()->Tables()->Item(1)->Rows()->WrapAroundText());
    EXPECT_TRUE(frames->Item(4)->Range()->Information(word::wdWithInTable));
    EXPECT_THROW(frames->Item(5), word::Error);

    const std::u16string before = d.doc->Range()->Text();
    automation::RemoveFrames(d.doc);
    EXPECT_EQ(d.doc->Frames()->Count(), 0);
    EXPECT_EQ(d.doc->Range()->Text(), before) << "removing frames keeps their text";

    const std::string xml = d.Saved("word/document.xml");
    for (const char* gone : {"w:framePr", "w:tblpPr", "w:tblOverlap"})
        EXPECT_EQ(xml.find(gone), std::string::npos) << gone;
    EXPECT_NE(xml.find("<w:tblW"), std::string::npos);
}

TEST(EngineFrames, DeletingADropCapPutsTheLetterBackIntoItsWord)
{
    DocxSpec spec;
    spec.body = P(R("T", R"(<w:position w:val="-7"/><w:sz w:val="96"/><w:b/>)"),
                  R"(<w:framePr w:dropCap="drop" w:lines="3" w:wrap="around" w:vAnchor="text" w:hAnchor="text"/>)")
                + P(R("he story begins.")) + Para("Next.");
    Opened d(spec);

    ASSERT_EQ(d.doc->Frames()->Count(), 1);
    d.doc->Frames()->Item(1)->Delete();
    EXPECT_EQ(d.doc->Frames()->Count(), 0);
    EXPECT_EQ(d.doc->Range()->Text(), u"The story begins.\rNext.\r");
    EXPECT_EQ(d.doc->Paragraphs()->Count(), 2);
    const std::string xml = d.Saved("word/document.xml");
    EXPECT_NE(xml.find("<w:b/>"), std::string::npos) << "the letter keeps its own formatting";
    EXPECT_EQ(xml.find("w:val=\"96\""), std::string::npos) << "but not the drop cap's size";
}

TEST(EngineText, WholeMainStoryAssignmentKeepsTablesAndOnlyChangedPartsAreRewritten)
{
    DocxSpec spec;
    spec.body = Para("abc") + "<w:tbl><w:tr><w:tc>" + Para("d") + "</w:tc></w:tr></w:tbl>" + Para("e");
    spec.header = Para("head");
    Opened d(spec);
    const std::string headerBefore = testsupport::ReadZipEntry(d.path, "word/header1.xml");

    auto range = d.app->ActiveDocument()->Range();
    std::u16string text = range->Text();
    std::u16string letters;
    for (char16_t c : text) {
        if (c < u'a' || c > u'z')
            letters += c;
    }
    range->SetText(letters);
    EXPECT_EQ(range->Text(), letters);
    const std::string xml = d.Saved("word/document.xml");
    EXPECT_NE(xml.find("<w:tbl>"), std::string::npos);
    EXPECT_EQ(testsupport::ReadZipEntry(d.path, "word/header1.xml"), headerBefore);
}

TEST(EngineDocument, OpenFailuresSaveFailuresAndQuit)
{
    testsupport::TempDir dir;
    auto app = docx::CreateApplication();
    EXPECT_THROW(app->ActiveDocument(), word::Error);
    for (const char* name : {"missing.docx", "plain.docx"}) {
        if (std::string(name) == "plain.docx") {
            std::ofstream(dir / name) << "just some text";
        }
        try {
            app->Documents()->Open(dir / name);
            ADD_FAILURE() << name << " opened";
        } catch (const word::Error& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }

    DocxSpec spec;
    spec.body = Para("keep me");
    Opened d(spec);
    d.doc->Range()->SetText(u"changed\r");
    const std::string before = testsupport::ReadFile(d.path);
    fs::permissions(d.path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_THROW(d.app->ActiveDocument()->SaveAs(d.path), word::Error);
    EXPECT_EQ(testsupport::ReadFile(d.path), before);

    d.app->Quit();
    EXPECT_THROW(d.app->ActiveDocument(), word::Error);
    EXPECT_THROW(d.app->Documents()->Open(d.path), word::Error);
    EXPECT_EQ(d.app->Name(), u"Microsoft Word");
}

TEST(EngineDocument, MainNamespaceUnderAnotherPrefixIsReadAndEdited)
{
    testsupport::TempDir dir;
    const fs::path path = dir / "ns0.docx";
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    testsupport::WriteZip(
        path,
        {{"[Content_Types].xml",
          head
              + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)"},
         {"_rels/.rels",
          head
              + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)"},
         {"word/document.xml",
          head
              + R"(<ns0:document xmlns:ns0="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><ns0:body>)"
                R"(<ns0:p><ns0:r><ns0:t>ref one</ns0:t></ns0:r></ns0:p><ns0:sectPr/></ns0:body></ns0:document>)"}});
    auto app = docx::CreateApplication();
    auto doc = app->Documents()->Open(path);
    EXPECT_EQ(doc->Paragraphs()->Count(), 1);
    auto range = doc->Range();
    range->Find()->SetText(u"one");
    range->Find()->Replacement()->SetText(u"two");
    EXPECT_EQ(range->Find()->Execute(word::wdReplaceAll), 1);
    doc->SaveAs(path);
    EXPECT_EQ(docx::CreateApplication()->Documents()->Open(path)->Range()->Text(), u"ref two\r");
}

TEST(EngineFind, ARepeatedSearchSeesEveryEditInBetween)
{
    DocxSpec spec;
    spec.body = Para("one") + Para("two");
    Opened d(spec);
    auto body = d.doc->Range();
    body->Find()->SetText(u"  ");
    body->Find()->Replacement()->SetText(u" ");
    EXPECT_EQ(body->Find()->Execute(word::wdReplaceAll), 0);
    d.doc->Paragraphs()->Item(2)->Range()->SetText(u"t  w  o\r");
    EXPECT_EQ(body->Find()->Execute(word::wdReplaceAll), 2);
    EXPECT_EQ(body->Find()->Execute(word::wdReplaceAll), 0);
    EXPECT_EQ(d.doc->Range()->Text(), u"one\rt w o\r");
}

TEST(EngineStories, VmlChainsThatLoopBackAreStillOneStoryEach)
{
    auto box = [](const std::string& id, const std::string& next, const std::string& text) {
        const std::string style = next.empty() ? "" : " style=\"mso-next-textbox:#" + next + "\"";
        return P("<w:r><w:pict><v:shape id=\"" + id + "\"><v:textbox" + style + "><w:txbxContent>" + Para(text)
                 + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>");
    };
    struct Case {
        std::string body;
        std::vector<std::u16string> frames;
    };
    const Case cases[] = {
        {box("a", "b", "one") + box("b", "a", "two"), {u"one\rtwo\r"}},
        {box("a", "a", "self") + box("c", "missing", "lone"), {u"self\r", u"lone\r"}},
        {box("b", "", "tail") + box("a", "b", "head"), {u"head\rtail\r"}},
    };
    for (const Case& c : cases) {
        DocxSpec spec;
        spec.body = c.body;
        Opened d(spec);
        std::vector<std::u16string> frames;
        for (const auto& [type, text] : d.AllStories()) {
            if (type == word::wdTextFrameStory)
                frames.push_back(text);
        }
        EXPECT_EQ(frames, c.frames);
    }
}

TEST(EngineHeaders, SelectionBeforeAnySeekIsTheMainStory)
{
    DocxSpec spec;
    spec.body = Para("alpha") + Para("beta");
    spec.header = Para("head");
    Opened d(spec);
    auto selection = d.app->Selection();
    EXPECT_EQ(selection->Text(), u"") << "an insertion point after opening";
    selection->TypeText(u">");
    selection->TypeText(u">");
    EXPECT_EQ(d.doc->Range()->Text(), u">>alpha\rbeta\r");
    selection->WholeStory();
    EXPECT_EQ(selection->Text(), u">>alpha\rbeta");
    selection->TypeText(u"gamma");
    EXPECT_EQ(d.doc->Range()->Text(), u"gamma\r");
    EXPECT_EQ(d.doc->StoryRanges()->Item(2)->Text(), u"head\r");
}

TEST(EngineText, RemovingEveryParagraphMarkKeepsTheLastOneAndTheTables)
{
    for (const std::u16string find : {u"^p", u"\r", u"^13"}) {
        DocxSpec spec;
        spec.body = Para("a") + Para("b") + "<w:tbl><w:tr><w:tc>" + Para("c") + Para("d") + "</w:tc><w:tc>" + Para("e")
                    + "</w:tc></w:tr></w:tbl>" + Para("f") + Para("g");
        Opened d(spec);
        auto range = d.app->ActiveDocument()->Range();
        range->Find()->SetText(find);
        range->Find()->Replacement()->SetText(u"");
        range->Find()->Execute(word::wdReplaceAll);
        const std::u16string text = range->Text();
        EXPECT_EQ(text.back(), u'\r') << Narrow(find);
        EXPECT_NE(text.find(u"\r\a"), std::u16string::npos) << Narrow(find) << ": the cells stay";
        const std::string xml = d.Saved("word/document.xml");
        EXPECT_EQ(Count(xml, "<w:tc>"), "2") << Narrow(find);
        EXPECT_EQ(Count(xml, "<w:tbl>"), "1") << Narrow(find);
    }
}

TEST(EngineHeaders, TypingIntoAnEmptyOrDanglingHeader)
{
    struct Case {
        const char* name;
        std::string headerPart; // empty: the reference points at a part that is not there
    };
    const Case cases[] = {
        {"header part without paragraphs", HeaderPart("hdr", "")},
        {"header part with an empty paragraph", HeaderPart("hdr", "<w:p/>")},
        {"reference to a missing part", ""},
    };
    for (const Case& c : cases) {
        DocxSpec spec;
        spec.body = Para("body");
        spec.sectPrInner = R"(<w:headerReference w:type="default" r:id="rH"/>)";
        if (!c.headerPart.empty())
            spec.extraParts["word/header7.xml"] = {c.headerPart, kCtHeader};
        spec.extraRelationships.emplace_back("rH", kRelHeader, "header7.xml");
        Opened d(spec);
        d.app->ActiveWindow()->ActivePane()->View()->SetSeekView(word::wdSeekCurrentPageHeader);
        d.app->Selection()->WholeStory();
        d.app->ActiveWindow()->Selection()->TypeText(u"typed");
        d.doc->SaveAs(d.path);
        auto reopened = docx::CreateApplication()->Documents()->Open(d.path);
        std::vector<std::u16string> headers;
        auto ranges = reopened->StoryRanges();
        for (int i = 1; i <= ranges->Count(); ++i) {
            if (ranges->Item(i)->StoryType() == word::wdPrimaryHeaderStory)
                headers.push_back(ranges->Item(i)->Text());
        }
        EXPECT_EQ(headers, (std::vector<std::u16string>{u"typed\r"})) << c.name;
        EXPECT_EQ(Count(testsupport::ReadZipEntry(d.path, "word/document.xml"), "<w:headerReference"), "1") << c.name;
    }
}

TEST(EngineFrames, WrapAroundTextReadsBackWhatWasSet)
{
    DocxSpec spec;
    spec.body = R"(<w:tbl><w:tblPr><w:tblStyle w:val="Grid"/><w:tblpPr w:tblpY="10"/></w:tblPr><w:tr><w:tc>)"
                + Para("cell") + "</w:tc></w:tr></w:tbl>" + Para("after");
    Opened d(spec);
    auto rows = d.doc->Frames()->Item(1)->Range()->Tables()->Item(1)->Rows();
    rows->SetWrapAroundText(false);
    EXPECT_FALSE(rows->WrapAroundText());
    EXPECT_EQ(d.doc->Frames()->Count(), 0);
    rows->SetWrapAroundText(true);
    EXPECT_TRUE(rows->WrapAroundText());
    EXPECT_EQ(d.doc->Frames()->Count(), 1);
    EXPECT_NE(d.Saved("word/document.xml").find("<w:tblStyle w:val=\"Grid\"/><w:tblpPr"), std::string::npos);
}

TEST(EngineDocument, InstancesOnParallelThreadsShareNothing)
{
    testsupport::TempDir dir;
    std::vector<fs::path> paths;
    for (int i = 0; i < 4; ++i) {
        DocxSpec spec;
        spec.body = Para("file " + std::to_string(i) + " cat") + Para("cat");
        spec.header = Para("cat head");
        paths.push_back(dir / ("p" + std::to_string(i) + ".docx"));
        testsupport::WriteDocx(paths.back(), spec);
    }
    std::vector<int> counts(paths.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) {
                auto app = docx::CreateApplication();
                auto doc = app->Documents()->Open(paths[i]);
                auto ranges = doc->StoryRanges();
                for (int r = 1; r <= ranges->Count(); ++r) {
                    auto range = ranges->Item(r);
                    range->Find()->SetText(u"cat");
                    range->Find()->Replacement()->SetText(u"cat!");
                    counts[i] += range->Find()->Execute(word::wdReplaceAll);
                }
                doc->SaveAs(paths[i]);
                app->Quit();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(counts[i], 15);
        auto doc = docx::CreateApplication()->Documents()->Open(paths[i]);
        EXPECT_EQ(doc->Range()->Text(),
                  u"file " + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u" cat!!!!!\rcat!!!!!\r");
    }
}

TEST(EngineRevisions, TrackRevisionsFollowsTheSettingsAndIsWrittenOnlyWhenChanged)
{
    struct Case {
        const char* settings;
        bool tracks;
    };
    const Case cases[]
        = {{"", false},
           {"<w:trackRevisions/>", true},
           {"<w:trackRevisions w:val=\"false\"/>", false},
           {"<w:trackRevisions w:val=\"0\"/>", false},
           {"<w:trackRevisions w:val=\"on\"/>", true},
           {"<w:zoom w:percent=\"100\"/><w:proofState w:spelling=\"clean\"/><w:defaultTabStop w:val=\"720\"/>", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        DocxSpec spec;
        spec.body = Para("one cat");
        spec.settingsInner = c.settings;
        Opened d(spec);
        EXPECT_EQ(d.doc->TrackRevisions(), c.tracks);
        const std::string before = testsupport::ReadZipEntry(d.path, "word/settings.xml");
        // Set and set back: the settings part is not touched.
        d.doc->SetTrackRevisions(!c.tracks);
        d.doc->SetTrackRevisions(c.tracks);
        EXPECT_EQ(d.Saved("word/settings.xml"), before);
        // Switched, it is written in its place among the settings.
        d.doc->SetTrackRevisions(!c.tracks);
        const std::string after = d.Saved("word/settings.xml");
        EXPECT_EQ(after.find("<w:trackRevisions/>") != std::string::npos, !c.tracks) << after;
        EXPECT_EQ(after.find("trackRevisions") != std::string::npos, !c.tracks) << after;
        if (!c.tracks && std::string(c.settings).find("proofState") != std::string::npos) {
            EXPECT_LT(after.find("proofState"), after.find("trackRevisions"));
            EXPECT_LT(after.find("trackRevisions"), after.find("defaultTabStop"));
        }
        auto again = docx::CreateApplication()->Documents()->Open(d.path);
        EXPECT_EQ(again->TrackRevisions(), !c.tracks);
    }
}

TEST(EngineRevisions, EditsAreSignedWithTheUserName)
{
    DocxSpec spec;
    spec.body = Para("one cat");
    spec.settingsInner = "<w:trackRevisions/>";
    Opened d(spec);
    EXPECT_FALSE(d.app->UserName().empty());
    d.app->SetUserName(u"A. N. Editor");
    auto find = d.doc->Range()->Find();
    find->SetText(u"cat");
    find->Replacement()->SetText(u"dog");
    EXPECT_EQ(find->Execute(word::wdReplaceAll), 1);
    const std::string xml = d.Saved("word/document.xml");
    EXPECT_EQ(Count(xml, "w:author=\"A. N. Editor\""), "2") << xml;
    EXPECT_NE(xml.find("<w:delText>cat</w:delText>"), std::string::npos) << xml;
    EXPECT_EQ(Narrow(d.doc->Range()->Text()), "one dog\r");
}

TEST(EngineFind, RegexMatchesAndSkipsReadBackThroughTheInterface)
{
    DocxSpec spec;
    spec.body = Para("Smith, John") + "<w:tbl><w:tr><w:tc>" + Para("Doe,") + "</w:tc><w:tc>" + Para("Jane")
                + "</w:tc></w:tr></w:tbl>" + Para("end");
    Opened d(spec);
    auto range = d.doc->Range();
    auto find = range->Find();
    find->SetText(u"(\\w+),\\W*(\\w+)");
    find->Replacement()->SetText(u"$2 $1");
    find->SetMatchCase(true);
    find->SetMatchRegex(true);
    find->SetMatchesKept(5);
    EXPECT_EQ(find->Execute(word::wdReplaceAll), 1);
    EXPECT_EQ(find->Skipped(), 1); // "Doe,\r\x07Jane" would join two cells
    const auto matches = find->Matches();
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].text, u"Smith, John");
    EXPECT_EQ(matches[0].replacement, u"John Smith");
    EXPECT_FALSE(matches[0].skipped);
    EXPECT_EQ(matches[1].paragraph, 2);
    EXPECT_TRUE(matches[1].skipped);
    EXPECT_EQ(d.doc->Range()->Text(), u"John Smith\rDoe,\r\aJane\r\a\r\aend\r");

    // The same search once more finds nothing to replace and still says what it skipped.
    find->SetMatchesKept(0);
    EXPECT_EQ(find->Execute(word::wdReplaceAll), 0);
    EXPECT_EQ(find->Skipped(), 1);
    EXPECT_TRUE(find->Matches().empty());

    find->SetMatchWholeWord(true);
    EXPECT_THROW(find->Execute(word::wdReplaceAll), word::Error);
    find->SetMatchWholeWord(false);
    find->SetText(u"(unclosed");
    try {
        find->Execute(word::wdReplaceAll);
        ADD_FAILURE() << "an invalid expression did not fail";
    } catch (const word::Error& e) {
        EXPECT_NE(std::string(e.what()).find("is not valid"), std::string::npos) << e.what();
    }
}

TEST(EngineFind, SelectionFindSearchesTheSeekedHeaderOnly)
{
    DocxSpec spec;
    spec.body = Para("a body");
    spec.header = Para("a header");
    Opened d(spec);
    auto view = d.app->ActiveWindow()->ActivePane()->View();
    view->SetSeekView(word::wdSeekCurrentPageHeader);
    d.app->Selection()->WholeStory();
    auto find = d.app->ActiveWindow()->Selection()->Find();
    find->SetText(u"a ");
    find->Replacement()->SetText(u"the ");
    EXPECT_EQ(find->Execute(word::wdReplaceAll), 1);
    EXPECT_EQ(d.doc->StoryRanges()->Item(2)->Text(), u"the header\r");
    EXPECT_EQ(d.doc->Range()->Text(), u"a body\r");

    // A footer that does not exist is searched as nothing, and none is made.
    view->SetSeekView(word::wdSeekCurrentPageFooter);
    EXPECT_EQ(d.app->Selection()->Find()->Execute(word::wdReplaceAll), 0);
    EXPECT_EQ(d.doc->StoryRanges()->Count(), 2);
}

TEST(EngineDocument, AddMakesAnEmptyDocumentToTrySearchesOn)
{
    testsupport::TempDir dir;
    auto app = docx::CreateApplication();
    auto doc = app->Documents()->Add();
    EXPECT_EQ(doc->Range()->Text(), u"\r");
    EXPECT_EQ(doc->Name(), u"Document1.docx");
    auto find = doc->Range()->Find();
    find->SetText(u"^p");
    find->Replacement()->SetText(u"x");
    EXPECT_EQ(find->Execute(word::wdReplaceAll), 0);
    EXPECT_EQ(find->Skipped(), 1); // the final mark stays
    find->SetText(u"^q");
    EXPECT_THROW(find->Execute(word::wdReplaceAll), word::Error);

    // It saves like any document.
    doc->Range()->SetText(u"new\r");
    doc->SaveAs(dir / "new.docx");
    auto reopened = docx::CreateApplication()->Documents()->Open(dir / "new.docx");
    EXPECT_EQ(reopened->Range()->Text(), u"new\r");
}
