// The OpenDocument engine through the automation interface, on texts made here:
// how it reads each kind of content, how edits keep what they do not change, the
// stories it lists, tracked changes, and the files it refuses.

#include "odf/Engine.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/OdtWriter.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using testsupport::OdtSpec;

// Makes story text comparable as plain strings. 13 reads "|", other codes below 32 read as a
// backslash and a decimal number, other ASCII reads as itself, and anything from 0x80 up reads
// "?". For u"a\tb\r" the result is a\9b|.
std::string Readable(const std::u16string& text)
{
    std::string out;
    for (const char16_t c : text) {
        if (c == u'\r')
            out += "|";
        else if (c < 0x20)
            out += "\\" + std::to_string(c);
        else if (c < 0x80)
            out += static_cast<char>(c);
        else
            out += "?";
    }
    return out;
}

// Writes the spec into a fresh directory and opens it. Members are declared so that dir exists
// before the file is written; since members are destroyed in reverse order, doc goes first, then
// app, then dir.
struct Opened {
    testsupport::TempDir dir;
    fs::path path;
    std::shared_ptr<word::Application> app = odf::CreateApplication();
    std::shared_ptr<word::Document> doc;

    explicit Opened(const OdtSpec& spec)
    {
        path = dir / "test.odt";
        testsupport::WriteOdt(path, spec);
        doc = app->Documents()->Open(path);
    }
    std::string Main() { return Readable(doc->Range()->Text()); }
    // Replaces every case-sensitive match in range, or in the main story when no range is given,
    // and returns the count Execute reports.
    int Replace(const std::u16string& find, const std::u16string& with, std::shared_ptr<word::Range> range = nullptr)
    {
        auto f = (range ? range : doc->Range())->Find();
        f->SetText(find);
        f->Replacement()->SetText(with);
        f->SetMatchCase(true);
        return f->Execute(word::wdReplaceAll);
    }
    // Saved and opened again by a new instance: what the file holds.
    std::string Saved()
    {
        // Saves over the file it was opened from, so Content afterwards reads this save.
        doc->SaveAs(path);
        return Readable(odf::CreateApplication()->Documents()->Open(path)->Range()->Text());
    }
    // Reads content.xml from the file on disk, not from memory, so it reflects the last save only.
    std::string Content() { return testsupport::ReadZipEntry(path, "content.xml"); }
};

// Only the body is set; every other part of the spec keeps its default.
OdtSpec Body(const std::string& body)
{
    OdtSpec spec;
    spec.body = body;
    return spec;
}

// Each kind of content as Word's text ("|" a paragraph mark, "\N" character N).
TEST(OdfReading, EachKindOfContentReadsAsWordsText)
{
    // Worked for the first case: " a  b\n\tc" collapses to "a b c", and text:c="2" adds two
    // spaces. " d " keeps both of its spaces because the text:s cleared the skip, and the span's
    // leading space is dropped after the one before it, giving "a b c   d e". In the table case,
    // the cell's own mark, the empty cell's end and the row end each read 13 then 7.
    const struct {
        const char* what;
        std::string body;
        std::string text;
    } cases[] = {
        {"white space collapses, text:s counts", "<text:p> a  b\n\tc<text:s text:c=\"2\"/> d <text:span> e</text:span></text:p>",
         "a b c   d e|"},
        {"a space after text:s, a tab, a line break is kept",
         "<text:p>a<text:s/> b<text:tab/> c<text:line-break/> d</text:p>", "a  b\\9 c\\11 d|"},
        {"hyphens", "<text:p>a\xE2\x80\x91" "b\xC2\xAD" "c</text:p>", "a\\30b\\31c|"},
        {"note, comment on a point and over a range",
         "<text:p>n<text:note text:note-class=\"footnote\"><text:note-citation>1</text:note-citation>"
         "<text:note-body><text:p>in note</text:p></text:note-body></text:note> p<office:annotation>"
         "<dc:creator>A</dc:creator><text:p>c</text:p></office:annotation> r<office:annotation office:name=\"x\">"
         "<text:p>c</text:p></office:annotation>ange<office:annotation-end office:name=\"x\"/></text:p>",
         "n\\2 p\\5 range\\5|"},
        {"fields, bookmarks, frames, soft page breaks",
         "<text:p>on <text:date>1 May</text:date> <text:bookmark text:name=\"b\"/>at<draw:frame><draw:text-box>"
         "<text:p>box</text:p></draw:text-box></draw:frame> x<text:soft-page-break/> y</text:p>",
         "on 1 May at x y|"},
        {"tables: cell ends, an empty cell, row ends",
         "<table:table><table:table-row><table:table-cell><text:p>a</text:p></table:table-cell>"
         "<table:table-cell/></table:table-row></table:table><text:p>after</text:p>",
         "a|\\7|\\7|\\7after|"},
        {"lists, headings, sections, an index",
         "<text:h>Head</text:h><text:list><text:list-item><text:p>one</text:p></text:list-item></text:list>"
         "<text:section text:name=\"s\"><text:p>in</text:p></text:section><text:table-of-content>"
         "<text:table-of-content-source/><text:index-body><text:p>Head 1</text:p></text:index-body>"
         "</text:table-of-content>",
         "Head|one|in|Head 1|"},
        {"a form field's code is not text",
         "<text:p>f <field:fieldmark-start field:type=\"x\"/>code<field:fieldmark-separator/>shown"
         "<field:fieldmark-end/></text:p>",
         "f shown|"},
    };
    // Each case gets its own document, so one case cannot affect another.
    for (const auto& c : cases) {
        Opened o(Body(c.body));
        EXPECT_EQ(o.Main(), c.text) << c.what;
    }
}

// Which marks a removal of every mark may take, and which stay.
TEST(OdfReading, MarksJoinOnlyWithinAFlowAndAcrossListItems)
{
    OdtSpec spec;
    spec.automaticStyles = "<style:style style:name=\"PB\" style:family=\"paragraph\">"
                           "<style:paragraph-properties fo:break-before=\"page\"/></style:style>"
                           "<style:style style:name=\"MP\" style:family=\"paragraph\" style:master-page-name=\"Standard\"/>";
    // a and the list items can join. d comes before a section, and e and f lie inside it. g is
    // followed by h, which has a page break before it, and i by j, which starts another page
    // style.
    spec.body = "<text:p>a</text:p><text:list><text:list-item><text:p>b</text:p></text:list-item>"
                "<text:list-item><text:p>c</text:p></text:list-item></text:list><text:p>d</text:p>"
                "<text:section text:name=\"s\"><text:p>e</text:p><text:p>f</text:p></text:section>"
                "<text:p>g</text:p><text:p text:style-name=\"PB\">h</text:p><text:p>i</text:p>"
                "<text:p text:style-name=\"MP\">j</text:p>";
    Opened o(spec);
    // PB puts 12 before h; MP makes i's own mark read 12.
    EXPECT_EQ(o.Main(), "a|b|c|d|e|f|g|\\12h|i\\12j|");
    // Five marks go, after a, b, c, e and h; the marks of d, f, g, i and j stay.
    EXPECT_EQ(o.Replace(u"^p", u""), 5);
    EXPECT_EQ(o.Saved(), "abcd|ef|g|\\12hi\\12j|");
    // A page break goes as its style's break: the paragraph gets a copy of the style without it.
    EXPECT_EQ(o.Replace(u"^m", u""), 1);
    // The one ^m match is the break before h; i's mark also reads 12, but it is a mark that cannot
    // go.
    EXPECT_EQ(o.Saved(), "abcd|ef|g|hi\\12j|");
    // The joined paragraph now carries the copied style under the name the test expects.
    EXPECT_NE(o.Content().find("<text:p text:style-name=\"QmP1\">hi"), std::string::npos) << o.Content();
    // The list item that took the joined text is a paragraph of the first one's kind now.
    EXPECT_EQ(o.Content().find("<text:list>"), std::string::npos);
}

// Paragraph marks typed in a replacement split paragraphs, spans and list items.
TEST(OdfEditing, MarksSplitParagraphsSpansAndListItems)
{
    // One list item holding a paragraph with style L and, inside it, a span with style B.
    Opened o(Body("<text:list><text:list-item><text:p text:style-name=\"L\">one <text:span text:style-name=\"B\">"
                  "two three</text:span> four</text:p></text:list-item></text:list>"));
    // The replacement keeps "two" and turns the space after it into a paragraph mark.
    EXPECT_EQ(o.Replace(u"two ", u"two^p"), 1);
    EXPECT_EQ(o.Saved(), "one two|three four|");
    const std::string content = o.Content();
    // Both halves keep L, both pieces of the span keep B, and the split makes a second list item
    // rather than a second paragraph in the first one.
    EXPECT_NE(content.find("<text:list-item><text:p text:style-name=\"L\">one <text:span text:style-name=\"B\">two</text:span>"
                           "</text:p></text:list-item><text:list-item><text:p text:style-name=\"L\"><text:span "
                           "text:style-name=\"B\">three</text:span> four</text:p></text:list-item>"),
              std::string::npos)
        << content;
}

// A character outside the BMP is two UTF-16 units in the story's text and four bytes in
// the file: every later edit of its paragraph lands on its own bytes, and one such
// character is found and replaced whole.
TEST(OdfEditing, CharactersOutsideTheBmpKeepLaterEditsInPlace)
{
    // Worked offsets: the first emoji is 2 UTF-16 units and 4 UTF-8 bytes, so the first "the"
    // starts at unit 3 but at byte 5. An edit placed by units alone would land on the wrong bytes.
    Opened o(Body("<text:p>\U0001F600 the \U00010330the <text:span text:style-name=\"B\">\U00020000the</text:span>"
                  " end</text:p>"));
    // Three matches, one of them inside the span, after another two-unit character.
    EXPECT_EQ(o.Replace(u"the", u"THE"), 3);
    EXPECT_EQ(o.Replace(u"\U00010330", u"g"), 1);
    // A two-unit character replaced by another two-unit character.
    EXPECT_EQ(o.Replace(u"\U00020000", u"\U0001F600"), 1);
    // Only the content is checked here, so the file is saved without being reopened.
    o.doc->SaveAs(o.path);
    const std::string content = o.Content();
    EXPECT_NE(content.find("<text:p>\U0001F600 THE gTHE <text:span text:style-name=\"B\">\U0001F600THE</text:span>"
                           " end</text:p>"),
              std::string::npos)
        << content;
}

// Spaces that an edit leaves where they would collapse are written as text:s, and
// nothing outside the paragraphs changed is touched.
TEST(OdfEditing, SpacesThatWouldCollapseBecomeTextS)
{
    // Three paragraphs; only the second is edited.
    Opened o(Body("<text:p>x  y</text:p><text:p>a <text:span>b</text:span> c</text:p><text:p>keep  this</text:p>"));
    EXPECT_EQ(o.Main(), "x y|a b c|keep this|");
    // Removing b empties the span and leaves a followed by two spaces before c.
    EXPECT_EQ(o.Replace(u"b", u""), 1);
    // Removing a leaves both spaces at the paragraph's start, where character data would drop both
    // of them.
    EXPECT_EQ(o.Replace(u"a", u""), 1);
    EXPECT_EQ(o.Saved(), "x y|  c|keep this|");
    const std::string content = o.Content();
    // Both leading spaces are written as text:s and the span is gone, while the untouched
    // paragraphs keep their double spaces as written.
    EXPECT_NE(content.find("<text:p>x  y</text:p><text:p><text:s/><text:s/>c</text:p><text:p>keep  this</text:p>"),
              std::string::npos)
        << content;
}

// Lists every story range, including the later ranges of each type, and checks their types and
// texts.
TEST(OdfStories, EveryStoryInWordsOrderAndThePageOneHeader)
{
    OdtSpec spec;
    spec.automaticStyles = "<style:style style:name=\"P2\" style:family=\"paragraph\" style:master-page-name=\"Second\"/>";
    spec.masterStyles
        = "<style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\" style:next-style-name=\"Standard\">"
          "<style:header><text:p>head one</text:p></style:header><style:header-first><text:p>first head</text:p>"
          "</style:header-first><style:footer-left style:display=\"false\"><text:p>hidden</text:p></style:footer-left>"
          "</style:master-page><style:master-page style:name=\"Second\" style:page-layout-name=\"pm1\">"
          "<style:header><text:p>head two</text:p></style:header><style:footer><text:p>foot two</text:p>"
          "</style:footer></style:master-page><style:master-page style:name=\"Unused\">"
          "<style:header><text:p>unused</text:p></style:header></style:master-page>";
    // The main text holds an endnote and a custom shape with a paragraph, then a second paragraph
    // whose style starts another master page and which holds a comment.
    spec.body = "<text:p>body<text:note text:note-class=\"endnote\"><text:note-body><text:p>end</text:p>"
                "</text:note-body></text:note><draw:custom-shape><text:p>shape</text:p></draw:custom-shape></text:p>"
                "<text:p text:style-name=\"P2\">two<office:annotation><text:p>remark</text:p></office:annotation></text:p>";
    Opened o(spec);
    auto ranges = o.doc->StoryRanges();
    std::vector<std::pair<int, std::string>> seen;
    // Item(i) gives a type's first story and NextStoryRange walks the others of that type, so the
    // two master pages' headers share a type.
    for (int i = 1; i <= ranges->Count(); ++i)
        for (auto range = ranges->Item(i); range; range = range->NextStoryRange())
            seen.emplace_back(range->StoryType(), Readable(range->Text()));
    // The unused master page and the footer-left with display false add no story. The main text
    // reads 12 where P2 starts its page style, and the note and the comment each read their own
    // mark first.
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "body\\2\\12two\\5|"}, {3, "\\2end|"},   {4, "\\5remark|"}, {5, "shape|"},
        {7, "head one|"},          {7, "head two|"}, {9, "foot two|"},  {10, "first head|"},
    };
    EXPECT_EQ(seen, expected);
    // A note starts with its own mark, as Word's does: text typed before it goes after it.
    ranges->Item(2)->SetText(u"new \u0002end");
    EXPECT_EQ(Readable(ranges->Item(2)->Text()), "\\2new end|");

    // The view's seek position selects which header or footer Selection acts on.
    auto view = o.app->ActiveWindow()->ActivePane()->View();
    view->SetSeekView(word::wdSeekCurrentPageHeader);
    auto selection = o.app->Selection();
    selection->WholeStory();
    // On page one the first-page header applies, not the primary one.
    EXPECT_EQ(Readable(selection->Text()), "first head");
    // Typing into the page-one footer, which does not exist, makes it.
    view->SetSeekView(word::wdSeekCurrentPageFooter);
    selection->WholeStory();
    EXPECT_EQ(Readable(selection->Text()), "");
    selection->TypeText(u"new foot");
    o.doc->SaveAs(o.path);
    // The typed footer is written into styles.xml as a plain style:footer.
    EXPECT_NE(testsupport::ReadZipEntry(o.path, "styles.xml").find("<style:footer><text:p>new foot</text:p></style:footer>"),
              std::string::npos);
}

// A form checkbox as one field:fieldmark element: it has no text and takes one object position.
const std::string kCheckBox
    = "<field:fieldmark text:name=\"c\" field:type=\"vnd.oasis.opendocument.field.FORMCHECKBOX\"/>";

// A frame holding an image with the given anchor-type, which decides whether it stands between
// characters.
std::string Frame(const char* anchor)
{
    return std::string("<draw:frame text:anchor-type=\"") + anchor + "\"><draw:image/></draw:frame>";
}

// Objects a user sees between two characters (a picture, shape or control anchored as or
// at a character, a form field's marks, a field's either end) are crossed by no match;
// a field's result is read but never changed, a link's text is ordinary text.
TEST(OdfEditing, NoMatchCrossesAnObjectAndFieldResultsStay)
{
    // Each case runs find and replace-all on its own document, then checks the count and the saved
    // text.
    const struct {
        const char* what;
        std::string body;
        std::u16string find, with;
        bool regex;
        int count;
        std::string text;
    } cases[] = {
        {"a date's digits", "<text:p>On <text:date>2020</text:date> 7.</text:p>", u"2", u"", false, 0, "On 2020 7.|"},
        {"into a field", "<text:p>Title: <text:title>Tea</text:title></text:p>", u": T", u"-", false, 0, "Title: Tea|"},
        {"a link's text", "<text:p><text:a xlink:href=\"http://a.org\">see 2</text:a></text:p>", u"2", u"two", false, 1,
         "see two|"},
        {"across a check box", "<text:p>Yes " + kCheckBox + "<text:s/>No</text:p>", u"  ", u" ", false, 0, "Yes  No|"},
        {"beside a check box", "<text:p>Yes<text:s text:c=\"2\"/>" + kCheckBox + "<text:s/>No</text:p>", u"  ", u" ",
         false, 1, "Yes  No|"},
        {"across a text form field's ends",
         "<text:p>f <field:fieldmark-start field:type=\"vnd.oasis.opendocument.field.FORMTEXT\"/>shown"
         "<field:fieldmark-end/></text:p>",
         u"f s", u"", false, 0, "f shown|"},
        {"inside a text form field",
         "<text:p>f <field:fieldmark-start field:type=\"vnd.oasis.opendocument.field.FORMTEXT\"/>shown"
         "<field:fieldmark-end/></text:p>",
         u"own", u"OWN", false, 1, "f shOWN|"},
        {"across a picture as a character", "<text:p>ab" + Frame("as-char") + "cd</text:p>", u"bc", u"x", false, 0,
         "abcd|"},
        {"across a shape at a character",
         "<text:p>ab<draw:custom-shape text:anchor-type=\"char\"><text:p/></draw:custom-shape>cd</text:p>", u"bc", u"x",
         false, 0, "abcd|"},
        {"across a linked picture",
         "<text:p>ab<draw:a xlink:href=\"http://a.org\">" + Frame("as-char") + "</draw:a>cd</text:p>", u"bc", u"x",
         false, 0, "abcd|"},
        {"across a control", "<text:p>ab<draw:control text:anchor-type=\"as-char\" draw:control=\"c1\"/>cd</text:p>",
         u"bc", u"x", false, 0, "abcd|"},
        {"a picture at the paragraph stands beside the text", "<text:p>ab" + Frame("paragraph") + "cd</text:p>", u"bc",
         u"x", false, 1, "axd|"},
        {"a pattern on each side of a picture", "<text:p>ab" + Frame("as-char") + "cd</text:p>", u"\\w+", u"<$&>", true,
         2, "<ab><cd>|"},
        {"no line end before a picture", "<text:p>ab" + Frame("as-char") + "cd</text:p>", u"b$", u"x", true, 0,
         "abcd|"},
        {"replaced by itself", "<text:p>cat</text:p>", u"cat", u"cat", false, 0, "cat|"},
    };
    for (const auto& c : cases) {
        Opened o(Body(c.body));
        auto f = o.doc->Range()->Find();
        f->SetText(c.find);
        f->Replacement()->SetText(c.with);
        f->SetMatchCase(true);
        f->SetMatchRegex(c.regex);
        // Worked for "beside a check box": Yes, a two-space text:s, the box and one more text:s
        // read "Yes   No" with the box at 5. The match from 3 to 5 ends at the box and is
        // replaced. In "across a check box" the box sits at 4, between the two spaces, so no match
        // is made.
        EXPECT_EQ(f->Execute(word::wdReplaceAll), c.count) << c.what;
        // Saved reopens the file, so the expected text is what was written, not what the instance
        // holds.
        EXPECT_EQ(o.Saved(), c.text) << c.what;
    }
    // A search that only looks (Execute without replacing) finds a match all the same.
    Opened o(Body("<text:p>cat</text:p>"));
    auto f = o.doc->Range()->Find();
    f->SetText(u"cat");
    // wdReplaceNone only counts: the same match that a replace would take is found.
    EXPECT_EQ(f->Execute(word::wdReplaceNone), 1);
}

// A text assignment (the page-one pass, a line's end) keeps what the office makes: a
// field's result and an index's paragraphs stay as they were, and text beside a field
// goes before or after it, never into its result.
TEST(OdfEditing, FieldsAndIndexesKeepTheirText)
{
    // A table of contents with one entry; only its index body is read.
    const std::string index = "<text:table-of-content><text:table-of-content-source/><text:index-body>"
                              "<text:p>Entry 1</text:p></text:index-body></text:table-of-content>";
    const struct {
        const char* what;
        std::string body;
        std::u16string text;
        std::string reads;
        const char* xml; // in content.xml afterwards
    } cases[] = {
        {"digits of a date", "<text:p>On <text:date>2020</text:date> 7.</text:p>", u"On .", "On 2020.|",
         "<text:date>2020</text:date>.</text:p>"},
        {"after a field that ends the story", "<text:p>Page <text:page-number>3</text:page-number></text:p>",
         u"Page 3 end", "Page 3 end|", "<text:page-number>3</text:page-number> end</text:p>"},
        {"before a field that starts it", "<text:p><text:page-number>3</text:page-number> of 9</text:p>", u"[3 of 9",
         "[3 of 9|", "<text:p>[<text:page-number>3</text:page-number> of 9"},
        {"nothing inside", "<text:p>Title: <text:title>Tea</text:title></text:p>", u"Titl#e: T#ea", "Titl#e: Tea|",
         "<text:title>Tea</text:title></text:p>"},
        {"an index's entries", "<text:p>a</text:p>" + index + "<text:p>b</text:p>", u"a;\r#Entry 1;\rb;",
         "a;|Entry 1|b;|", "<text:p>Entry 1</text:p>"},
    };
    for (const auto& c : cases) {
        Opened o(Body(c.body));
        // SetText gets the whole text plus the story's final mark, so the only differences are the
        // ones each case makes.
        o.doc->Range()->SetText(c.text + u"\r");
        // Worked for "an index's entries": the story reads a;|Entry 1|b;|. The ';' after a and
        // after b goes in, while the '#' before Entry 1 and the ';' after it fall on the closed
        // range's ends and are dropped.
        EXPECT_EQ(o.Saved(), c.reads) << c.what;
        // The content check shows where the kept text and the typed text ended up in the XML.
        EXPECT_NE(o.Content().find(c.xml), std::string::npos) << c.what << ": " << o.Content();
    }
}

// Recorded: the text reads as the plain change; what was removed is in a deletion, marked
// where it stood; what was added stands between the marks of an insertion.
TEST(OdfTracked, ChangesAreRecordedAsOpenDocumentTrackedChanges)
{
    // The empty tracked-changes element with track-changes set to true makes the opened document
    // record.
    Opened o(Body("<text:tracked-changes text:track-changes=\"true\"/><text:p>The <text:span text:style-name=\"B\">"
                  "Riverside</text:span> office</text:p><text:p>next</text:p>"));
    // The user name becomes each change's dc:creator.
    o.app->SetUserName(u"Reviewer");
    ASSERT_TRUE(o.doc->TrackRevisions());
    EXPECT_EQ(o.Replace(u"Riverside", u"Lakeside"), 1);
    // Joins the two paragraphs, which the recording marks as well.
    EXPECT_EQ(o.Replace(u"^p", u""), 1);
    EXPECT_EQ(o.Saved(), "The Lakeside officenext|");
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_string(o.Content().c_str()));
    const pugi::xml_node changes = xml.select_node("//text:tracked-changes").node();
    EXPECT_STREQ(changes.attribute("text:track-changes").value(), "true");
    std::vector<std::string> regions;
    // Each region's first child is its kind. Deletions list their removed paragraphs, each as its
    // span's text followed by its own character data.
    for (pugi::xml_node region : changes.children("text:changed-region")) {
        const pugi::xml_node kind = region.first_child();
        std::string text = std::string(kind.name()) + " by " + kind.child("office:change-info").child_value("dc:creator");
        for (pugi::xml_node p : kind.children("text:p"))
            text += " [" + std::string(p.child("text:span").child_value()) + p.child_value() + "]";
        regions.push_back(text);
    }
    // Three regions, in order: Riverside deleted (still inside its span), Lakeside inserted with
    // no stored paragraphs, and the paragraph mark deleted as two empty paragraphs.
    EXPECT_EQ(regions, (std::vector<std::string>{"text:deletion by Reviewer [Riverside]", "text:insertion by Reviewer",
                                                 "text:deletion by Reviewer [] []"}));
    // In the text, ct1 marks where Riverside stood, ct2's start and end bracket Lakeside inside
    // the same span, and ct3 marks the removed mark right before "next".
    EXPECT_NE(o.Content().find("<text:p>The <text:span text:style-name=\"B\"><text:change text:change-id=\"ct1\"/>"
                               "<text:change-start text:change-id=\"ct2\"/>Lakeside<text:change-end "
                               "text:change-id=\"ct2\"/></text:span> office<text:change text:change-id=\"ct3\"/>next"),
              std::string::npos)
        << o.Content();
}

// Files the engine cannot change fail with a sentence naming them, and stay as they were.
TEST(OdfPackage, UnusableFilesFailNamingThemAndStayAsTheyWere)
{
    testsupport::TempDir dir;
    // Writes bytes under name and returns the file's path.
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    };
    OdtSpec sheet;
    // A package whose mimetype names a spreadsheet.
    sheet.mimetype = "application/vnd.oasis.opendocument.spreadsheet";
    testsupport::WriteOdt(dir / "sheet.odt", sheet);
    // An Office Open XML package under an .odt name.
    testsupport::WriteDocx(dir / "word.odt", {});
    OdtSpec deep;
    // Spans nested 600 deep, which the engine reports as nested too deeply.
    for (int i = 0; i < 600; ++i)
        deep.body += "<text:span>";
    for (int i = 0; i < 600; ++i)
        deep.body += "</text:span>";
    testsupport::WriteOdt(dir / "deep.odt", deep);
    testsupport::WriteOdt(dir / "whole.odt", Body("<text:p>text</text:p>"));
    const std::string whole = testsupport::ReadFile(dir / "whole.odt");
    // Drops the last 30 bytes, cutting off the end of the zip.
    write("cut.odt", whole.substr(0, whole.size() - 30));
    write("laughs.odt", "");
    // Overwrites the empty file with a package whose content.xml declares entities in its DOCTYPE
    // and refers to b in a paragraph.
    testsupport::WriteZip(dir / "laughs.odt",
                          {{"mimetype", "application/vnd.oasis.opendocument.text"},
                           {"content.xml", "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                                           "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><office:document-content "
                                           + testsupport::OdfNamespaces() + "><office:body><office:text><text:p>&b;"
                                           "</text:p></office:text></office:body></office:document-content>"},
                           {"META-INF/manifest.xml", "<manifest:manifest/>"}},
                          {"mimetype"});
    // Each case names a file and the start of the message that opening it must throw.
    const struct {
        fs::path file;
        std::string says;
    } cases[] = {
        {write("empty.odt", ""), "\"empty.odt\" is empty (0 bytes)"},
        {write("text.odt", "just text"), "\"text.odt\" is not an OpenDocument text: it is not a zip package"},
        {dir / "sheet.odt", "\"sheet.odt\" is an OpenDocument spreadsheet, not a text document"},
        {dir / "word.odt", "\"word.odt\" is a Word document (Office Open XML), not an OpenDocument text"},
        {dir / "deep.odt", "\"deep.odt\" cannot be opened safely: the XML of its part \"content.xml\" is nested more than"},
        {dir / "cut.odt", "\"cut.odt\" is damaged"},
        {write("doc.odt", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0')),
         "\"doc.odt\" is a Word 97-2003 document (.doc)"},
    };
    for (const auto& c : cases) {
        // The file's bytes are read before and after, so any write made by the failed open would
        // show.
        const std::string before = testsupport::ReadFile(c.file);
        try {
            odf::CreateApplication()->Documents()->Open(c.file);
            ADD_FAILURE() << c.file << " opened";
        } catch (const word::Error& e) {
            // Only the prefix is compared, so the rest of each message may vary.
            EXPECT_EQ(std::string(e.what()).substr(0, c.says.size()), c.says) << e.what();
        }
        EXPECT_EQ(testsupport::ReadFile(c.file), before);
    }
    // Entities a DOCTYPE declares are never expanded: the reference stays as it is written.
    EXPECT_EQ(Readable(odf::CreateApplication()->Documents()->Open(dir / "laughs.odt")->Range()->Text()), "&b;|");
}

} // namespace
