// The OpenDocument and RTF engines against the office route and the .docx engine:
// generated documents of 200, 1,000 and 5,000 paragraphs (formatted runs, tabs, doubled
// spaces, a table every fifty, a header and a footer) are made as .docx and converted to
// .odt or .rtf by LibreOffice; each is opened, replace-all'd in every story and saved, (1)
// by the format's built-in engine, (2) through LibreOffice (the back end of --engine
// libreoffice, its office already running), (3) the .docx twin by the .docx engine.
// Prints seconds a document, the office's time over the engine's, and each engine's
// seconds per megabyte of what it reads (content.xml, the RTF file, document.xml) with
// their ratio.
//
//     build/bin/builtin_bench odt|rtf [paragraphs...]

#include "provider/RoutingProvider.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/OfficeConvert.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Open, every story's "the" replaced by "THE" and back to lower-case "a", save.
double Change(word::Provider& provider, const fs::path& path)
{
    const auto start = Clock::now();
    auto app = provider.CreateObject();
    auto document = app->Documents()->Open(path);
    auto stories = document->StoryRanges();
    for (int i = 1; i <= stories->Count(); ++i)
        for (auto range = stories->Item(i); range; range = range->NextStoryRange()) {
            auto find = range->Find();
            find->SetMatchCase(true);
            find->SetText(u"the");
            find->Replacement()->SetText(u"THE");
            find->Execute(word::wdReplaceAll);
        }
    document->SaveAs(path);
    app->Quit();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median of runs, each on a fresh copy.
double Median(word::Provider& provider, const fs::path& source, const fs::path& work, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        fs::copy_file(source, work, fs::copy_options::overwrite_existing);
        times.push_back(Change(provider, work));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double Megabytes(const fs::path& package, const std::string& part)
{
    const std::string bytes = part.empty() ? testsupport::ReadFile(package) : testsupport::ReadZipEntry(package, part);
    return double(bytes.size()) / (1 << 20);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string format = argc > 1 ? argv[1] : "";
    if (format != "odt" && format != "rtf") {
        std::fprintf(stderr, "usage: builtin_bench odt|rtf [paragraphs...]\n");
        return 2;
    }
    // What the engine reads, against the .docx engine's document.xml: the OpenDocument text's
    // content.xml, the RTF file whole.
    const std::string part = format == "odt" ? "content.xml" : "";
    std::vector<int> sizes = {200, 1000, 5000};
    if (argc > 2) {
        sizes.clear();
        for (int i = 2; i < argc; ++i)
            sizes.push_back(std::atoi(argv[i]));
    }
    testsupport::TempDir dir;
    provider::RoutingProvider engines;
    provider::RoutingProvider office(provider::RoutingOptions{provider::Engine::LibreOffice, {}, std::chrono::minutes(10)});
    std::printf("paragraphs  %s engine s  office s  office/engine  | MB %-11s  engine s/MB  MB document.xml  docx s/MB  %s/docx per MB\n",
                format.c_str(), part.empty() ? "file" : part.c_str(), format.c_str());
    bool warm = false;
    for (const int paragraphs : sizes) {
        const fs::path docx = dir / ("doc" + std::to_string(paragraphs) + ".docx");
        testsupport::WriteDocx(docx, testsupport::MixedDocument(paragraphs));
        const fs::path odt = testsupport::ConvertWithOffice(docx, format, dir.path());
        if (odt.empty()) {
            std::fprintf(stderr, "no LibreOffice to convert the documents with\n");
            return 1;
        }
        if (!warm) {
            // The office's start is not counted: a run of many documents starts it once.
            Median(office, odt, dir / ("warm." + format), 1);
            warm = true;
        }
        const double engine = Median(engines, odt, dir / ("engine." + format), 5);
        const double viaOffice = Median(office, odt, dir / ("office." + format), 1);
        const double docxEngine = Median(engines, docx, dir / "engine.docx", 5);
        const double odtMb = Megabytes(odt, part);
        const double docxMb = Megabytes(docx, "word/document.xml");
        std::printf("%10d  %12.4f  %8.3f  %12.0fx  | %14.2f  %11.4f  %15.2f  %9.4f  %14.2fx\n", paragraphs, engine,
                    viaOffice, viaOffice / engine, odtMb, engine / odtMb, docxMb, docxEngine / docxMb,
                    (engine / odtMb) / (docxEngine / docxMb));
        std::fflush(stdout);
    }
    return 0;
}
