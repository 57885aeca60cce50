// Times every operation of the chooser on one medium generated document, through
// the built-in engine, with all three stories chosen.
//
//   operations_bench [--plain] [--only NAME[,NAME...]] [paragraphs] [repeats] [sections]
//
// With sections given, the document is that many sections instead, each with a
// header and a footer of its own. --plain makes the paragraphs one run each with
// no paragraph properties (the shape where a merge or split must not search the
// paragraph); --only times the operations of those command-line names.

#include "operations/AddRemove.h"
#include "operations/Catalogue.h"
#include "core/ErrorReport.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/OperationStandIns.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace testsupport;

class CountingReporter : public core::ErrorReporter {
public:
    void Report(const QString&, int, const QString&) override { ++reports; }
    int reports = 0;
};

// One run per paragraph, no w:pPr, a doubled space and a digit in each.
void WritePlainDocument(const std::filesystem::path& path, int paragraphs)
{
    DocxSpec spec;
    spec.body.reserve(static_cast<std::size_t>(paragraphs) * 64);
    for (int i = 0; i < paragraphs; ++i)
        spec.body
            += "<w:p><w:r><w:t xml:space=\"preserve\">Line " + std::to_string(i) + " of  plain text.</w:t></w:r></w:p>";
    spec.header = Para("Header  text 1");
    spec.footer = Para("Footer  text 2");
    WriteDocx(path, spec);
}

// Every section with a header and a footer part of its own.
void WriteManySections(const std::filesystem::path& path, int sections)
{
    DocxSpec spec;
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const std::string ct = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
    for (int i = 1; i < sections; ++i) {
        const std::string n = std::to_string(i);
        for (const char* kind : {"header", "footer"}) {
            const std::string root = kind == std::string("header") ? "hdr" : "ftr";
            spec.extraParts["word/" + std::string(kind) + "s" + n + ".xml"]
                = {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:" + root + NamespaceDeclarations()
                       + ">" + Para(std::string(kind) + "  of section " + n) + "</w:" + root + ">",
                   ct + kind + "+xml"};
            spec.extraRelationships.emplace_back("rId" + std::string(kind) + n, rel + kind,
                                                 std::string(kind) + "s" + n + ".xml");
        }
        spec.body += P(R("Section  " + n + " text, with a few  words."),
                       "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdheader" + n
                           + "\"/><w:footerReference w:type=\"default\" r:id=\"rIdfooter" + n + "\"/></w:sectPr>");
    }
    spec.body += Para("Last  section.");
    spec.header = Para("Header  last");
    spec.footer = Para("Footer  last");
    WriteDocx(path, spec);
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    bool plain = false;
    std::vector<std::string> only;
    std::vector<const char*> numbers;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--plain") {
            plain = true;
        } else if (arg == "--only" && i + 1 < argc) {
            std::string list = argv[++i];
            for (std::size_t start = 0; start <= list.size();) {
                const std::size_t comma = std::min(list.find(',', start), list.size());
                only.push_back(list.substr(start, comma - start));
                start = comma + 1;
            }
        } else {
            numbers.push_back(argv[i]);
        }
    }
    const int paragraphs = numbers.size() > 0 ? std::max(1, std::atoi(numbers[0])) : 1000;
    const int repeats = numbers.size() > 1 ? std::max(1, std::atoi(numbers[1])) : 3;
    const int sections = numbers.size() > 2 ? std::max(1, std::atoi(numbers[2])) : 0;
    TempDir dir;
    const auto original = dir / "medium.docx";
    if (sections > 0) {
        WriteManySections(original, sections);
        std::printf("document: %d sections, each with its own header and footer, %ju bytes; best of %d runs\n",
                    sections, static_cast<std::uintmax_t>(std::filesystem::file_size(original)), repeats);
    } else {
        if (plain)
            WritePlainDocument(original, paragraphs);
        else
            WriteDocx(original, MixedDocument(paragraphs));
        std::printf("document: %d%s paragraphs, %ju bytes; best of %d runs\n", paragraphs,
                    plain ? " plain (one run, no properties)" : "",
                    static_cast<std::uintmax_t>(std::filesystem::file_size(original)), repeats);
    }

    EngineProvider provider;
    AllStoriesTicked stories;
    IgnoredProgress progress;
    for (const auto& entry : operations::Catalogue()) {
        if (!entry.routine)
            continue;
        if (!only.empty() && std::find(only.begin(), only.end(), entry.cliName) == only.end())
            continue;
        double best = 1e300;
        long long changes = 0;
        int reports = 0;
        for (int r = 0; r < repeats; ++r) {
            const auto copy = dir / "work.docx";
            std::filesystem::copy_file(original, copy, std::filesystem::copy_options::overwrite_existing);
            CountingReporter reporter;
            operations::AlwaysSave save;
            operations::OperationContext context{provider, reporter, stories, progress, save};
            const auto start = std::chrono::steady_clock::now();
            const auto outcome = entry.routine(QString::fromStdString(copy.string()), {"o", "0"}, context);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            best = std::min(best, took.count());
            changes = outcome.changes;
            reports = reporter.reports;
        }
        std::printf("%-28s %9.1f ms  %8lld changes  %d reports\n", entry.routineName, best, changes, reports);
    }
    return 0;
}
