// The thirteen routines on documents that track changes: generated documents with
// fields, tables, text boxes, frames, headers and footers, notes, comments and
// revisions already there, changed through the built-in engine and read back with a
// reader of their own (tests/support/RevisionViews) in both views.

#include "operations/AddRemove.h"
#include "operations/Catalogue.h"
#include "operations/tests/EngineDocs.h"
#include "operations/tests/RoutineHarness.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/RevisionViews.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

const char* const kAuthor = "Tester";

std::string TextBox(const std::string& id, const std::string& inner)
{
    const std::string content = "<w:txbxContent>" + inner + "</w:txbxContent>";
    return "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><wp:docPr id=\"" + id
           + "\" name=\"Box\"/><a:graphic><a:graphicData "
             "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp><wps:txbx>"
           + content
           + "</wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>"
             "<mc:Fallback><w:pict><v:shape id=\"Box"
           + id + "\"><v:textbox>" + content
           + "</v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>";
}

std::string Field(const std::string& code, const std::string& result)
{
    return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> " + code
           + " </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + R(result)
           + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

std::string Revision(const std::string& kind, int id, const std::string& author, const std::string& runs)
{
    return "<w:" + kind + " w:id=\"" + std::to_string(id) + "\" w:author=\"" + author
           + "\" w:date=\"2020-01-01T00:00:00Z\">" + runs + "</w:" + kind + ">";
}

std::string Deleted(const std::string& text)
{
    return "<w:r><w:delText xml:space=\"preserve\">" + text + "</w:delText></w:r>";
}

// Every construct the changes meet, with revisions by another author (and by kAuthor
// when ownRevisions) already there; settings as given.
DocxSpec Sample(const std::string& settings, bool ownRevisions)
{
    const std::string other = "Reviewer B";
    const std::string own = ownRevisions ? kAuthor : other;
    DocxSpec spec;
    spec.settingsInner = settings;
    spec.body
        = P(R("Alpha  beta, ") + R("Bold7", "<w:b/>") + R(" and") + "<w:r><w:tab/></w:r>" + R("gamma page ")
            + Field("PAGE", "12") + R(" end."))
          + P(R("W", "<w:sz w:val=\"72\"/><w:position w:val=\"-8\"/>"),
              "<w:framePr w:dropCap=\"drop\" w:lines=\"3\" w:wrap=\"around\" w:vAnchor=\"text\" w:hAnchor=\"text\"/>")
          + Para("ord begins a paragraph, a drop cap before it.")
          + P(R("In a frame 3."),
              "<w:framePr w:w=\"2000\" w:wrap=\"around\" w:vAnchor=\"text\" w:hAnchor=\"page\" w:x=\"1\"/>")
          + P("<w:bookmarkStart w:id=\"7\" w:name=\"mark\"/>" + R("Kept ")
              + Revision("ins", 1, own, R("inserted, a lot ")) + Revision("del", 2, other, Deleted("deleted text "))
              + R("then 42.", "<w:i/>") + "<w:bookmarkEnd w:id=\"7\"/>")
          + P(R("A mark B deleted "), "<w:rPr>" + Revision("del", 3, other, "") + "</w:rPr>") + P(R("joins this one."))
          + P(R("A mark B inserted"), "<w:rPr>" + Revision("ins", 4, other, "") + "</w:rPr>")
          + P(Revision("ins", 5, other, R("All new by B.")))
          + "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tr><w:tc>" + Para("cell a1") + P("")
          + "</w:tc><w:tc>" + Para("cell b 5") + "</w:tc></w:tr></w:tbl>"
          + "<w:tbl><w:tblPr><w:tblpPr w:leftFromText=\"180\" w:rightFromText=\"180\" w:vertAnchor=\"text\" "
            "w:tblpY=\"1\"/><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tr><w:tc>"
          + Para("floating 6") + "</w:tc></w:tr></w:tbl>"
          + P(R("See")
              + "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:footnoteReference w:id=\"1\"/></w:r>"
              + R(" a note, an end note") + "<w:r><w:endnoteReference w:id=\"1\"/></w:r>"
              + "<w:commentRangeStart w:id=\"0\"/>" + R(" and a comment") + "<w:commentRangeEnd w:id=\"0\"/>"
              + "<w:r><w:commentReference w:id=\"0\"/></w:r>")
          + P(R("Box:") + TextBox("1", Para("In  box 4") + P("")))
          + P("<w:fldSimple w:instr=\" DATE \">" + R("1 May") + "</w:fldSimple>" + "<w:hyperlink w:anchor=\"mark\">"
              + R("a link", "<w:u w:val=\"single\"/>") + "</w:hyperlink>")
          + Para("Last, a line.");
    spec.header = Para("Head  1 \xC3\xA9") + P("");
    spec.footer = P(R("Foot page ") + Field("PAGE", "2")) + P("") + P("");
    spec.footnotes = "<w:footnote w:id=\"1\">" + Para("Note  5, a.") + "</w:footnote>";
    spec.endnotes = "<w:endnote w:id=\"1\">" + P(R("End note ") + Revision("del", 6, other, Deleted("gone ")) + R("6."))
                    + "</w:endnote>";
    spec.comments = "<w:comment w:id=\"0\" w:author=\"B\">" + Para("Remark 7, a.") + "</w:comment>";
    return spec;
}

struct Variant {
    const char* name;
    std::string settings;
    bool ownRevisions;
    bool tracks;
};

const Variant kVariants[] = {
    {"tracking on", "<w:trackRevisions/>", false, true},
    {"tracking on, own revisions there", "<w:trackRevisions w:val=\"true\"/>", true, true},
    {"tracking off", "", false, false},
    {"tracking switched off", "<w:trackRevisions w:val=\"false\"/>", false, false},
};

QStringList AnswersFor(const std::string& routine)
{
    if (routine == "AddToBeginningOfEachLine")
        return {QStringLiteral("- ")};
    if (routine == "AddToEndOfEachLine")
        return {QStringLiteral(" x")};
    if (routine == "AddXBeforeEveryY")
        return {QStringLiteral("e"), QStringLiteral("[E]")};
    if (routine == "AddXAfterEveryY")
        return {QStringLiteral("^p"), QStringLiteral("+")};
    if (routine == "RemoveUserText")
        return {QStringLiteral("a")};
    if (routine == "FindAndReplace")
        return {QStringLiteral("e"), QStringLiteral("E^pF")};
    return {};
}

struct Changed {
    fs::path path;
    operations::Outcome outcome;
};

Changed Change(const testsupport::TempDir& dir, const std::string& name, const DocxSpec& spec,
               const operations::CatalogueEntry& entry, operations::TrackChanges mode)
{
    Changed run{dir / (name + ".docx"), {}};
    WriteDocx(run.path, spec);
    optest::EngineProvider provider;
    optest::Harness h(provider);
    h.answers = AnswersFor(entry.routineName);
    h.context.trackChanges = mode;
    h.context.author = QString::fromUtf8(kAuthor);
    run.outcome = h.Run(entry.routine, QString::fromStdString(run.path.string()));
    for (const auto& report : h.reporter.reports)
        ADD_FAILURE() << name << ": report at " << report.statement << ": " << report.description.toStdString();
    return run;
}

TEST(TrackedChanges, EveryChangeInEveryStoryAcceptsToTheUntrackedTextAndRejectsToTheOriginal)
{
    for (const Variant& variant : kVariants) {
        const DocxSpec spec = Sample(variant.settings, variant.ownRevisions);
        testsupport::TempDir dir;
        WriteDocx(dir / "original.docx", spec);
        const DocumentViews original = ReadViews(dir / "original.docx");
        for (const auto& entry : operations::Catalogue()) {
            if (entry.IsSeparator())
                continue;
            SCOPED_TRACE(std::string(variant.name) + " / " + entry.routineName);
            const Changed plain = Change(dir, "plain", spec, entry, operations::TrackChanges::Never);
            const Changed automatic = Change(dir, "auto", spec, entry, operations::TrackChanges::AsDocumentSays);
            const Changed always = Change(dir, "always", spec, entry, operations::TrackChanges::Always);
            const DocumentViews untracked = ReadViews(plain.path);
            ASSERT_GT(plain.outcome.changes, 0);
            EXPECT_FALSE(plain.outcome.revisions);
            const auto ownRevisions = [](const DocumentViews& views) {
                const auto found = views.revisionsBy.find(kAuthor);
                return found == views.revisionsBy.end() ? 0 : found->second;
            };
            if (ownRevisions(original) == 0) {
                EXPECT_EQ(ownRevisions(untracked), 0);
            }

            for (const Changed* tracked : {&always, variant.tracks ? &automatic : nullptr}) {
                if (!tracked)
                    continue;
                const DocumentViews views = ReadViews(tracked->path);
                for (const std::string& fault : TrackedFaults(original, untracked, views))
                    ADD_FAILURE() << fault;
                EXPECT_GT(ownRevisions(views), ownRevisions(original));
                EXPECT_TRUE(tracked->outcome.revisions);
                EXPECT_EQ(tracked->outcome.changes, plain.outcome.changes);
                // Recording leaves the document's own setting as it was.
                EXPECT_EQ(views.tracksChanges, variant.tracks);
            }
            if (!variant.tracks) {
                // Where the document does not track changes, the change is made in place as before.
                EXPECT_FALSE(automatic.outcome.revisions);
                for (const char* part :
                     {"word/document.xml", "word/header1.xml", "word/footer1.xml", "word/footnotes.xml",
                      "word/endnotes.xml", "word/comments.xml", "word/settings.xml"})
                    EXPECT_EQ(ReadZipEntry(automatic.path, part), ReadZipEntry(plain.path, part)) << part;
            }
        }
    }
}

// ---- a replace recorded as one deletion and one insertion per match ----------------------

// The find texts once in every story, twice in the body: there once across runs of two
// formattings, where keeping unchanged ends would mark half a word.
DocxSpec WholeMatchSample()
{
    DocxSpec spec;
    spec.body = P(R("Riverside Park by ACME Ltd, then ") + R("River", "<w:b/>") + R("side Walk by ")
                  + R("ACME", "<w:i/>") + R(" Ltd."))
                + P(R("See") + "<w:r><w:footnoteReference w:id=\"1\"/></w:r>" + R(" the box:")
                    + TextBox("1", Para("Riverside of ACME Ltd")));
    spec.header = Para("Riverside ACME Ltd head");
    spec.footer = Para("Foot of Riverside, ACME Ltd");
    spec.footnotes = "<w:footnote w:id=\"1\">" + Para("Note on Riverside and ACME Ltd.") + "</w:footnote>";
    return spec;
}

bool IsStoryContainer(pugi::xml_node node)
{
    for (const char* name : {"w:body", "w:hdr", "w:ftr", "w:footnote", "w:txbxContent"})
        if (std::strcmp(node.name(), name) == 0)
            return true;
    return false;
}

std::string TextOf(pugi::xml_node revision, const char* element)
{
    std::string text;
    for (pugi::xpath_node t : revision.select_nodes((std::string(".//") + element).c_str()))
        text += t.node().text().get();
    return text;
}

// Each story container of the parts (the text box's Choice and Fallback copies apart),
// by part and position: the texts of kAuthor's deletions and insertions in it, in order.
struct StoryRevisions {
    std::vector<std::string> deleted;
    std::vector<std::string> inserted;
};

std::map<std::string, StoryRevisions> OwnRevisionsByStory(const fs::path& docx)
{
    std::map<std::string, StoryRevisions> stories;
    for (const char* part : {"word/document.xml", "word/header1.xml", "word/footer1.xml", "word/footnotes.xml"}) {
        pugi::xml_document xml;
        const std::string content = ReadZipEntry(docx, part);
        EXPECT_TRUE(xml.load_buffer(content.data(), content.size())) << part;
        std::map<pugi::xml_node, std::string> names;
        int boxes = 0;
        for (pugi::xpath_node found :
             xml.select_nodes("//w:body | //w:hdr | //w:ftr | //w:footnote | //w:txbxContent")) {
            const pugi::xml_node node = found.node();
            names[node] = std::string(part) + " " + node.name()
                          + (std::strcmp(node.name(), "w:txbxContent") == 0 ? std::to_string(++boxes) : "");
        }
        const std::string own = std::string("[@w:author='") + kAuthor + "']";
        for (pugi::xpath_node found : xml.select_nodes(("//w:del" + own + " | //w:ins" + own).c_str())) {
            pugi::xml_node container = found.node().parent();
            while (container && !IsStoryContainer(container))
                container = container.parent();
            StoryRevisions& story = stories[names[container]];
            if (std::strcmp(found.node().name(), "w:del") == 0)
                story.deleted.push_back(TextOf(found.node(), "w:delText"));
            else
                story.inserted.push_back(TextOf(found.node(), "w:t"));
        }
    }
    return stories;
}

struct WholeMatchCase {
    const char* name;
    enum { Replace, Rules, Pattern } form;
    const char* find;
    const char* replacement;
    std::string match; // what each match reads
    std::string inserted; // what each replacement reads
};

TEST(TrackedChanges, AReplaceMarksTheWholeMatchDeletedAndTheWholeReplacementInsertedInEveryStory)
{
    const WholeMatchCase cases[] = {
        {"shared end", WholeMatchCase::Replace, "Riverside", "Lakeside", "Riverside", "Lakeside"},
        {"the replacement begins with the match", WholeMatchCase::Replace, "ACME Ltd", "ACME Ltd (London)", "ACME Ltd",
         "ACME Ltd (London)"},
        {"the replacement ends with the match", WholeMatchCase::Replace, "ACME Ltd", "The ACME Ltd", "ACME Ltd",
         "The ACME Ltd"},
        {"shared start, as a rule", WholeMatchCase::Rules, "Riverside", "Riverbank", "Riverside", "Riverbank"},
        {"a pattern with a group", WholeMatchCase::Pattern, "River(side)", "Lake$1", "Riverside", "Lakeside"},
        {"a pattern repeating the match", WholeMatchCase::Pattern, "ACME (Ltd)", "$& (London)", "ACME Ltd",
         "ACME Ltd (London)"},
    };
    // Hits per story: the body twice, everything else once.
    const std::map<std::string, std::size_t> hits = {
        {"word/document.xml w:body", 2},         {"word/document.xml w:txbxContent1", 1},
        {"word/document.xml w:txbxContent2", 1}, {"word/header1.xml w:hdr", 1},
        {"word/footer1.xml w:ftr", 1},           {"word/footnotes.xml w:footnote", 1},
    };
    const DocxSpec spec = WholeMatchSample();
    for (const WholeMatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        WriteDocx(dir / "original.docx", spec);
        auto run = [&](const std::string& name, operations::TrackChanges mode) {
            const fs::path path = dir / (name + ".docx");
            WriteDocx(path, spec);
            optest::EngineProvider provider;
            optest::Harness h(provider);
            h.context.trackChanges = mode;
            h.context.author = QString::fromUtf8(kAuthor);
            // The story walk alone: the page-one header and footer phases would replace again
            // in what a replacement holding its match made.
            h.boxes.values = {1, 0, 0};
            const QString file = QString::fromStdString(path.string());
            if (c.form == WholeMatchCase::Replace) {
                h.answers = {QString::fromUtf8(c.find), QString::fromUtf8(c.replacement)};
                h.Run(operations::FindAndReplace, file);
            } else {
                const operations::ReplaceRule rule{QString::fromUtf8(c.find), QString::fromUtf8(c.replacement)};
                operations::ReplaceSettings settings;
                settings.regex = c.form == WholeMatchCase::Pattern;
                h.outcome = operations::ReplaceByRules(file, std::span(&rule, 1), settings, h.context);
            }
            for (const auto& report : h.reporter.reports)
                ADD_FAILURE() << name << ": report at " << report.statement << ": " << report.description.toStdString();
            EXPECT_EQ(h.outcome.changes, 6);
            return path;
        };
        const fs::path plain = run("plain", operations::TrackChanges::Never);
        const fs::path tracked = run("tracked", operations::TrackChanges::Always);

        const auto stories = OwnRevisionsByStory(tracked);
        for (const auto& [story, count] : hits) {
            const auto found = stories.find(story);
            ASSERT_NE(found, stories.end()) << story << " has no revision";
            EXPECT_EQ(found->second.deleted, std::vector<std::string>(count, c.match)) << story;
            EXPECT_EQ(found->second.inserted, std::vector<std::string>(count, c.inserted)) << story;
        }
        EXPECT_EQ(stories.size(), hits.size());
        for (const std::string& fault :
             TrackedFaults(ReadViews(dir / "original.docx"), ReadViews(plain), ReadViews(tracked)))
            ADD_FAILURE() << fault;
    }
}

} // namespace
