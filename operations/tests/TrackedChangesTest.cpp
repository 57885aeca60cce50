// The thirteen routines on documents that track changes: generated documents with
// fields, tables, text boxes, frames, headers and footers, notes, comments and
// revisions already there, changed through the built-in engine and read back with a
// reader of their own (tests/support/RevisionViews) in both views.

#include "operations/Catalogue.h"
#include "operations/tests/EngineDocs.h"
#include "operations/tests/RoutineHarness.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/RevisionViews.h"

#include <gtest/gtest.h>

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
           + content + "</wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>"
           "<mc:Fallback><w:pict><v:shape id=\"Box" + id + "\"><v:textbox>" + content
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
    spec.body =
        P(R("Alpha  beta, ") + R("Bold7", "<w:b/>") + R(" and") + "<w:r><w:tab/></w:r>" + R("gamma page ")
          + Field("PAGE", "12") + R(" end."))
        + P(R("W", "<w:sz w:val=\"72\"/><w:position w:val=\"-8\"/>"),
            "<w:framePr w:dropCap=\"drop\" w:lines=\"3\" w:wrap=\"around\" w:vAnchor=\"text\" w:hAnchor=\"text\"/>")
        + Para("ord begins a paragraph, a drop cap before it.")
        + P(R("In a frame 3."), "<w:framePr w:w=\"2000\" w:wrap=\"around\" w:vAnchor=\"text\" w:hAnchor=\"page\" w:x=\"1\"/>")
        + P("<w:bookmarkStart w:id=\"7\" w:name=\"mark\"/>" + R("Kept ") + Revision("ins", 1, own, R("inserted, a lot "))
            + Revision("del", 2, other, Deleted("deleted text ")) + R("then 42.", "<w:i/>")
            + "<w:bookmarkEnd w:id=\"7\"/>")
        + P(R("A mark B deleted "), "<w:rPr>" + Revision("del", 3, other, "") + "</w:rPr>")
        + P(R("joins this one."))
        + P(R("A mark B inserted"), "<w:rPr>" + Revision("ins", 4, other, "") + "</w:rPr>")
        + P(Revision("ins", 5, other, R("All new by B.")))
        + "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tr><w:tc>" + Para("cell a1") + P("")
        + "</w:tc><w:tc>" + Para("cell b 5") + "</w:tc></w:tr></w:tbl>"
        + "<w:tbl><w:tblPr><w:tblpPr w:leftFromText=\"180\" w:rightFromText=\"180\" w:vertAnchor=\"text\" "
          "w:tblpY=\"1\"/><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tr><w:tc>"
        + Para("floating 6") + "</w:tc></w:tr></w:tbl>"
        + P(R("See") + "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:footnoteReference w:id=\"1\"/></w:r>"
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
    spec.endnotes = "<w:endnote w:id=\"1\">" + P(R("End note ") + Revision("del", 6, other, Deleted("gone "))
                                                 + R("6.")) + "</w:endnote>";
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
                for (const char* part : {"word/document.xml", "word/header1.xml", "word/footer1.xml",
                                         "word/footnotes.xml", "word/endnotes.xml", "word/comments.xml",
                                         "word/settings.xml"})
                    EXPECT_EQ(ReadZipEntry(automatic.path, part), ReadZipEntry(plain.path, part)) << part;
            }
        }
    }
}

} // namespace
