// Engine figures on generated documents of about 10, 100 and 1000 pages:
// open + replace-all in every story + save; a walk that rewrites every paragraph
// by index; the 99 replace-all passes of space collapsing. Then documents of
// unusual shape: thousands of sections with their own headers, of text boxes,
// of frames.
//
//   engine_bench [--tracked [CASE]]   only the recorded replace-all table, or one of its cases

#include "automation/Word1.h"
#include "docx/Engine.h"
#include "tests/support/DocxWriter.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kParagraphsPerPage = 8;

std::string Page(int page)
{
    std::string xml;
    for (int i = 0; i < kParagraphsPerPage; ++i) {
        // About 360 characters a paragraph, in differently formatted runs, with some doubled spaces.
        xml += testsupport::P(
            testsupport::R("Page " + std::to_string(page) + " paragraph " + std::to_string(i)
                           + ": the quick brown fox jumps over the lazy dog  while ")
            + testsupport::R("the cat watches from the window sill and ", "<w:b/>")
            + testsupport::R("nobody  minds. Every sentence here is ordinary text that a report might hold, ", "<w:i/>")
            + testsupport::R("with numbers 12 345 and names such as Quillmend, Word and the fox again.  End."));
        if (i == 3 && page % 5 == 0)
            xml += "<w:tbl><w:tr><w:tc>" + testsupport::Para("cell fox one") + "</w:tc><w:tc>"
                   + testsupport::Para("cell fox two") + "</w:tc></w:tr></w:tbl>";
    }
    return xml;
}

testsupport::DocxSpec Document(int pages)
{
    testsupport::DocxSpec spec;
    for (int page = 1; page <= pages; ++page)
        spec.body += Page(page);
    spec.header = testsupport::Para("The fox report  header");
    spec.footer = testsupport::Para("Page footer of the fox report");
    for (int note = 1; note <= pages / 2 + 1; ++note)
        spec.footnotes += "<w:footnote w:id=\"" + std::to_string(note) + "\">"
                          + testsupport::Para("A footnote about the fox  number " + std::to_string(note))
                          + "</w:footnote>";
    return spec;
}

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class Each>
void EveryStory(word::Document& doc, Each&& each)
{
    auto ranges = doc.StoryRanges();
    for (int i = 1; i <= ranges->Count(); ++i) {
        for (auto range = ranges->Item(i); range; range = range->NextStoryRange())
            each(*range);
    }
}

int ReplaceAll(word::Range& range, const std::u16string& find, const std::u16string& replacement)
{
    auto search = range.Find();
    search->SetText(find);
    search->Replacement()->SetText(replacement);
    search->SetMatchCase(true);
    return search->Execute(word::wdReplaceAll);
}

struct Timing {
    double replace = 0; // the replace-all calls
    double total = 0; // open + replace-all + save
    int count = 0;
    std::uintmax_t bytes = 0; // the saved file
};

// Open + replace-all in every story + save, the changes recorded as revisions or not (as the
// command line's --track-changes on / off: the document's own setting stays as it was).
Timing TimedReplace(const fs::path& source, const fs::path& work, bool tracked, const std::u16string& find,
                    const std::u16string& replacement)
{
    fs::copy_file(source, work, fs::copy_options::overwrite_existing);
    Timing t;
    const auto start = Clock::now();
    auto app = docx::CreateApplication();
    auto doc = app->Documents()->Open(work);
    doc->SetTrackRevisions(tracked);
    const auto replaceStart = Clock::now();
    EveryStory(*doc, [&](word::Range& range) { t.count += ReplaceAll(range, find, replacement); });
    t.replace = Seconds(replaceStart);
    doc->SetTrackRevisions(false);
    doc->SaveAs(work);
    app->Quit();
    t.total = Seconds(start);
    t.bytes = fs::file_size(work);
    return t;
}

// The two runs alternate, so that a busy moment of a shared machine falls on both alike;
// each keeps its fastest round.
std::pair<Timing, Timing> PlainAndTracked(const fs::path& source, const fs::path& work, const std::u16string& find,
                                          const std::u16string& replacement)
{
    std::pair<Timing, Timing> best;
    for (int round = 0; round < 9; ++round) {
        const Timing plain = TimedReplace(source, work, false, find, replacement);
        const Timing tracked = TimedReplace(source, work, true, find, replacement);
        if (round == 0 || plain.total < best.first.total)
            best.first = plain;
        if (round == 0 || tracked.total < best.second.total)
            best.second = tracked;
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const bool trackedOnly = argc > 1 && std::string(argv[1]) == "--tracked";
    const std::string onlyCase = trackedOnly && argc > 2 ? argv[2] : "";
    testsupport::TempDir dir;
    if (!trackedOnly)
        std::printf("%-6s %9s %9s %12s %10s %12s %14s %12s\n", "pages", "text MB", "file MB", "replace s", "s per MB",
                    "paragraphs", "walk s", "collapse s");
    for (const int pages : {10, 100, 1000}) {
        const fs::path source = dir / ("bench-" + std::to_string(pages) + ".docx");
        testsupport::WriteDocx(source, Document(pages));
        if (trackedOnly)
            continue;
        const fs::path work = dir / "work.docx";

        // Open + replace-all in every story + save.
        fs::copy_file(source, work, fs::copy_options::overwrite_existing);
        auto start = Clock::now();
        double textMb = 0;
        {
            auto app = docx::CreateApplication();
            auto doc = app->Documents()->Open(work);
            EveryStory(*doc, [&](word::Range& range) {
                textMb += static_cast<double>(range.Text().size()) / (1024.0 * 1024.0);
                ReplaceAll(range, u"fox", u"wolf");
            });
            doc->SaveAs(work);
            app->Quit();
        }
        const double replaceSeconds = Seconds(start);

        // A walk that rewrites every paragraph by index, reading the count each time.
        fs::copy_file(source, work, fs::copy_options::overwrite_existing);
        int paragraphCount = 0;
        start = Clock::now();
        {
            auto app = docx::CreateApplication();
            auto doc = app->Documents()->Open(work);
            auto paragraphs = app->ActiveDocument()->Paragraphs();
            for (int i = 1; i <= paragraphs->Count(); ++i) {
                auto range = paragraphs->Item(i)->Range();
                range->SetText(u"> " + range->Text());
                paragraphCount = i;
            }
            doc->SaveAs(work);
            app->Quit();
        }
        const double walkSeconds = Seconds(start);

        // Space collapsing: 99 passes of replace-all of two spaces by one over every story.
        fs::copy_file(source, work, fs::copy_options::overwrite_existing);
        start = Clock::now();
        {
            auto app = docx::CreateApplication();
            auto doc = app->Documents()->Open(work);
            for (int pass = 0; pass < 99; ++pass)
                EveryStory(*doc, [&](word::Range& range) { ReplaceAll(range, u"  ", u" "); });
            doc->SaveAs(work);
            app->Quit();
        }
        const double collapseSeconds = Seconds(start);

        const double fileMb = static_cast<double>(fs::file_size(source)) / (1024.0 * 1024.0);
        std::printf("%-6d %9.2f %9.2f %12.3f %10.3f %12d %14.3f %12.3f\n", pages, textMb, fileMb, replaceSeconds,
                    replaceSeconds / textMb, paragraphCount, walkSeconds, collapseSeconds);
        std::fflush(stdout);
    }

    // The same replace-all recorded as revisions: deletions, insertions and their ids cost more XML.
    // "file" compares the saved files: the revision markup a dense replace adds has to be
    // written and packed, whatever the engine does.
    std::printf("\n%-6s %-18s %9s %12s %12s %10s %12s %12s %10s %8s\n", "pages", "replace", "hits", "plain s",
                "tracked s", "ratio", "plain all s", "tracked all", "ratio", "file");
    for (const int pages : {100, 1000}) {
        const fs::path source = dir / ("bench-" + std::to_string(pages) + ".docx");
        const fs::path work = dir / "work.docx";
        const std::pair<const char*, std::pair<std::u16string, std::u16string>> cases[]
            = {{"once a page", {u"paragraph 0:", u"paragraph zero:"}}, // as a party's name might be
               {"report -> record", {u"report", u"record"}},
               {"fox -> wolf", {u"fox", u"wolf"}},
               {"two spaces -> one", {u"  ", u" "}},
               {"e -> E", {u"e", u"E"}}};
        for (const auto& [name, texts] : cases) {
            if (!onlyCase.empty() && std::string(name).find(onlyCase) == std::string::npos)
                continue;
            const auto [plain, tracked] = PlainAndTracked(source, work, texts.first, texts.second);
            std::printf("%-6d %-18s %9d %12.3f %12.3f %10.2f %12.3f %12.3f %10.2f %8.2f\n", pages, name, tracked.count,
                        plain.replace, tracked.replace, tracked.replace / plain.replace, plain.total, tracked.total,
                        tracked.total / plain.total,
                        static_cast<double>(tracked.bytes) / static_cast<double>(plain.bytes));
            std::fflush(stdout);
        }
    }
    if (trackedOnly)
        return 0;

    // Unusual shapes: every story walked and replaced, then every frame removed.
    const int many = 5000;
    testsupport::DocxSpec sections, boxes, frames;
    for (int i = 0; i < many; ++i) {
        const std::string id = "rH" + std::to_string(i);
        sections.body += testsupport::P(testsupport::R("s"), "<w:sectPr><w:headerReference w:type=\"default\" r:id=\""
                                                                 + id + "\"/></w:sectPr>");
        sections.extraParts["word/h" + std::to_string(i) + ".xml"]
            = {"<w:hdr" + testsupport::NamespaceDeclarations() + ">" + testsupport::Para("head fox") + "</w:hdr>",
               "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"};
        sections.extraRelationships.emplace_back(
            id, "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header",
            "h" + std::to_string(i) + ".xml");
        const std::string box = "<w:txbxContent>" + testsupport::Para("fox box") + "</w:txbxContent>";
        boxes.body += testsupport::P(
            "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wps:wsp><wps:txbx>" + box
            + "</wps:txbx></wps:wsp></w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape><v:textbox>" + box
            + "</v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>");
        frames.body += testsupport::P(testsupport::R("framed"), "<w:framePr w:w=\"" + std::to_string(1000 + i) + "\"/>")
                       + testsupport::Para("plain");
        if (i % 2 == 0)
            frames.body += "<w:tbl><w:tblPr><w:tblpPr w:tblpY=\"1\"/></w:tblPr><w:tr><w:tc>" + testsupport::Para("c")
                           + "</w:tc></w:tr></w:tbl>";
    }
    std::printf("\n%-30s %10s %10s\n", "shape", "items", "seconds");
    const std::pair<const char*, testsupport::DocxSpec*> shapes[]
        = {{"sections with own headers", &sections}, {"text boxes", &boxes}, {"frames and floating tables", &frames}};
    for (const auto& [name, spec] : shapes) {
        const fs::path path = dir / "shape.docx";
        testsupport::WriteDocx(path, *spec);
        const auto start = Clock::now();
        auto app = docx::CreateApplication();
        auto doc = app->Documents()->Open(path);
        int items = doc->Frames()->Count();
        automation::RemoveFrames(doc);
        EveryStory(*doc, [&](word::Range& range) {
            ReplaceAll(range, u"fox", u"wolf");
            ++items;
        });
        doc->SaveAs(path);
        app->Quit();
        std::printf("%-30s %10d %10.3f\n", name, items, Seconds(start));
    }
    return 0;
}
