// What a change keeps: every entry of the package but content.xml and styles.xml byte
// for byte (packed bytes, method and place), and in those two the XML outside the
// paragraphs it changed, as a tree.

#include "odf/Engine.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/OdtWriter.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <zip.h>

#include <functional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using testsupport::OdtSpec;

// One zip entry as stored: its name, its compression method and its still-packed bytes. The
// defaulted == compares all three, so two entries are equal only when the packed data matches, not
// merely the inflated content.
struct Entry {
    std::string name;
    int method = 0;
    std::string packed;
    bool operator==(const Entry&) const = default;
};

// Reads the entries in archive order, so comparing two vectors index by index also checks each
// entry's place. A file that fails to open yields an empty vector. The archive is only read, so it
// is closed with zip_discard.
std::vector<Entry> Entries(const fs::path& path)
{
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    std::vector<Entry> entries;
    for (zip_int64_t i = 0; zip && i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
        // The buffer is sized from comp_size so that exactly the stored bytes fit.
        // ZIP_FL_COMPRESSED then reads them without inflating.
        Entry entry{st.name, st.comp_method, std::string(st.comp_size, '\0')};
        zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
        zip_fread(file, entry.packed.data(), entry.packed.size());
        zip_fclose(file);
        entries.push_back(std::move(entry));
    }
    if (zip)
        zip_discard(zip);
    return entries;
}

// Serialises a node and its subtree with no indentation and no line breaks. Two equal trees
// therefore give equal strings.
std::string Xml(pugi::xml_node node)
{
    std::ostringstream out;
    node.print(out, "", pugi::format_raw);
    return out.str();
}

// Joins the text nodes in document order and puts "|" after every child element, even an empty
// one, so element boundaries show. For example, "Picture <draw:frame><draw:image/></draw:frame>
// untouched" gives "Picture || untouched".
std::string Text(pugi::xml_node node)
{
    std::string text;
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling())
        text += n.type() == pugi::node_pcdata ? std::string(n.value()) : Text(n) + "|";
    return text;
}

// The tree with each paragraph a placeholder (and the tracked changes left out), and the paragraphs.
void Split(pugi::xml_node root, std::string& skeleton, std::vector<pugi::xml_node>& paragraphs)
{
    // Blanking happens on a copy, so the caller's tree keeps its paragraphs. The nodes handed back
    // in paragraphs belong to root, not to the copy.
    pugi::xml_document copy;
    copy.append_copy(root);
    std::vector<pugi::xml_node> found;
    // Stops at a paragraph or heading, so a paragraph nested in one, such as a footnote's body,
    // belongs to the outer paragraph. Tracked-changes subtrees are never entered.
    std::function<void(pugi::xml_node, std::vector<pugi::xml_node>&)> collect = [&](pugi::xml_node n, auto& out) {
        for (pugi::xml_node c : n.children()) {
            const std::string name = c.name();
            if (name == "text:p" || name == "text:h")
                out.push_back(c);
            else if (name != "text:tracked-changes")
                collect(c, out);
        }
    };
    collect(root, paragraphs);
    // Both walks visit identical trees in the same order, so found[i] is the copy of
    // paragraphs[i]. Found is used only for blanking.
    collect(copy, found);
    // Each paragraph keeps only its name and position in the skeleton. A change to a paragraph's
    // style attribute is therefore not seen here but in the per-paragraph check.
    for (pugi::xml_node p : found) {
        p.remove_children();
        while (p.first_attribute())
            p.remove_attribute(p.first_attribute());
    }
    // Only the tracked-changes block at this exact body path is dropped. The tracked edits add
    // that block, and it would otherwise always differ.
    if (pugi::xml_node changes = copy.first_element_by_path("office:document-content/office:body/office:text/text:tracked-changes"))
        changes.parent().remove_child(changes);
    skeleton = Xml(copy);
}

// Puts paragraphs in many containers: a heading, a span, list items, a footnote inside a
// paragraph, a table cell, a frame and a page header in styles.xml. It also scatters "the" and
// digits so that each edit finds something to change.
OdtSpec Fixture()
{
    OdtSpec spec;
    spec.automaticStyles = "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/></style:style>";
    spec.body = "<text:sequence-decls/><text:h text:outline-level=\"1\">The heading</text:h>"
                "<text:p>Some <text:span text:style-name=\"T1\">bold the text</text:span> and 12 more.</text:p>"
                "<text:list><text:list-item><text:p>the first item</text:p></text:list-item><text:list-item>"
                "<text:p>second<text:note text:note-class=\"footnote\"><text:note-citation>1</text:note-citation>"
                "<text:note-body><text:p>the note</text:p></text:note-body></text:note></text:p></text:list-item></text:list>"
                "<table:table><table:table-column/><table:table-row><table:table-cell><text:p>cell the</text:p>"
                "</table:table-cell><table:table-cell/></table:table-row></table:table>"
                "<text:p>Picture <draw:frame><draw:image xlink:href=\"Pictures/a.png\"/></draw:frame> untouched</text:p>";
    spec.masterStyles = "<style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\"><style:header>"
                        "<text:p>the header</text:p></style:header></style:master-page>";
    spec.settings = "<config:config-item-set config:name=\"x\"/>";
    // The explicit length keeps the embedded zero bytes of this binary entry. It and meta.xml are
    // entries that must come out byte for byte.
    spec.extraEntries = {{"Pictures/a.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)}, {"meta.xml", "<meta/>"}};
    return spec;
}

// One edit, applied to the opened document before saving. When joins is set, only the entry bytes
// and the parsing of the two XML parts are checked.
struct Edit {
    const char* name;
    std::function<void(word::Document&)> make;
    bool joins = false; // removes paragraph marks: the paragraphs are not compared one to one
};

// Covers every story type and follows each one's NextStoryRange chain, so linked headers, footers
// and notes are searched as well as the main text. Items are 1-based.
void ReplaceAll(word::Document& document, const std::u16string& find, const std::u16string& with)
{
    auto stories = document.StoryRanges();
    for (int i = 1; i <= stories->Count(); ++i)
        for (auto range = stories->Item(i); range; range = range->NextStoryRange()) {
            auto f = range->Find();
            f->SetText(find);
            f->Replacement()->SetText(with);
            f->Execute(word::wdReplaceAll);
        }
}

TEST(OdfKeeping, EveryOtherEntryByteForByteAndTheXmlOutsideChangedParagraphs)
{
    const std::vector<Edit> edits = {
        {"replace", [](word::Document& d) { ReplaceAll(d, u"the", u"THE"); }},
        {"remove digits", [](word::Document& d) {
             auto range = d.Range();
             std::u16string text = range->Text();
             std::erase_if(text, [](char16_t c) { return c >= u'0' && c <= u'9'; });
             range->SetText(text);
         }},
        {"line start", [](word::Document& d) {
             // The paragraph count is read again on each pass. Paragraphs that are only a mark are
             // left alone.
             auto paragraphs = d.Paragraphs();
             for (int i = 1; i <= paragraphs->Count(); ++i) {
                 auto range = paragraphs->Item(i)->Range();
                 if (range->Text() != u"\r")
                     range->SetText(u"x " + range->Text());
             }
         }},
        {"marks", [](word::Document& d) { ReplaceAll(d, u"^p", u""); }, true},
    };
    // Each edit runs untracked and then tracked, each time on a freshly written file in its own
    // temporary directory, so runs never see each other's output.
    for (const bool tracked : {false, true})
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(edit.name) + (tracked ? ", tracked" : ""));
            testsupport::TempDir dir;
            testsupport::WriteOdt(dir / "in.odt", Fixture());
            auto app = odf::CreateApplication();
            auto document = app->Documents()->Open(dir / "in.odt");
            document->SetTrackRevisions(tracked);
            edit.make(*document);
            document->SaveAs(dir / "out.odt");

            const auto before = Entries(dir / "in.odt");
            const auto after = Entries(dir / "out.odt");
            // Entries must match in count and order. Every entry except the two XML parts must
            // match in method and packed bytes.
            ASSERT_EQ(before.size(), after.size());
            for (std::size_t i = 0; i < before.size(); ++i) {
                EXPECT_EQ(before[i].name, after[i].name);
                if (before[i].name != "content.xml" && before[i].name != "styles.xml") {
                    EXPECT_TRUE(before[i] == after[i]) << before[i].name << " is not the same bytes";
                }
            }
            for (const char* part : {"content.xml", "styles.xml"}) {
                pugi::xml_document original, changed;
                // A part that does not parse stops this iteration, since the tree comparison below
                // would mean nothing.
                ASSERT_TRUE(original.load_string(testsupport::ReadZipEntry(dir / "in.odt", part).c_str()));
                ASSERT_TRUE(changed.load_string(testsupport::ReadZipEntry(dir / "out.odt", part).c_str()));
                std::string skeletonBefore, skeletonAfter;
                std::vector<pugi::xml_node> paragraphsBefore, paragraphsAfter;
                Split(original, skeletonBefore, paragraphsBefore);
                Split(changed, skeletonAfter, paragraphsAfter);
                // After a joining edit, paragraphs no longer pair up one to one, so the skeleton
                // and paragraph checks are skipped.
                if (edit.joins)
                    continue;
                EXPECT_EQ(skeletonBefore, skeletonAfter) << part;
                ASSERT_EQ(paragraphsBefore.size(), paragraphsAfter.size()) << part;
                // Paragraphs whose text no change touched are the same XML.
                for (std::size_t i = 0; i < paragraphsBefore.size(); ++i) {
                    // Text includes the "|" element markers, so this pairs paragraphs whose text
                    // and element nesting are unchanged. Any attribute change on such a paragraph
                    // then fails the XML comparison.
                    if (Text(paragraphsBefore[i]) == Text(paragraphsAfter[i])) {
                        EXPECT_EQ(Xml(paragraphsBefore[i]), Xml(paragraphsAfter[i])) << part << " paragraph " << i;
                    }
                }
            }
        }
}

} // namespace
