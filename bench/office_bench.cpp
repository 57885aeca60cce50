// Milliseconds per .doc document through one resident LibreOffice, against the
// built-in engine on the .docx twin: open, find-and-replace in every story,
// header and footer, save, quit.
//
//   office_bench [paragraphs] [documents]

#include "provider/RoutingProvider.h"
#include "provider/tests/OfficeDriver.h"
#include "tests/support/DocxWriter.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

double MillisecondsPerDocument(provider::RoutingProvider& provider, const fs::path& source, const fs::path& dir,
                               int documents)
{
    const officetest::Change change{"FindAndReplace", u"THE", u"the"};
    double total = 0;
    for (int i = 0; i < documents; ++i) {
        const fs::path path = dir / ("run" + std::to_string(i) + source.extension().string());
        fs::copy_file(source, path, fs::copy_options::overwrite_existing);
        const auto start = std::chrono::steady_clock::now();
        const auto failures = officetest::RunChange(provider, change, path);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!failures.empty())
            std::fprintf(stderr, "%s: %s\n", path.filename().c_str(), failures.front().c_str());
    }
    return total / documents;
}

} // namespace

int main(int argc, char** argv)
{
    const int paragraphs = argc > 1 ? std::stoi(argv[1]) : 200;
    const int documents = argc > 2 ? std::stoi(argv[2]) : 20;
    TempDir dir;
    WriteDocx(dir / "twin.docx", MixedDocument(paragraphs));
    const fs::path doc = officetest::Convert(dir / "twin.docx", "doc", dir.path());

    provider::RoutingProvider provider;
    // The first document starts the office; it is timed on its own.
    const double first = MillisecondsPerDocument(provider, doc, dir.path(), 1);
    const double office = MillisecondsPerDocument(provider, doc, dir.path(), documents);
    const double builtin = MillisecondsPerDocument(provider, dir / "twin.docx", dir.path(), documents);
    std::printf("%d paragraphs, %d documents: .doc through one resident LibreOffice %.0f ms per document "
                "(the first, which starts the office, %.0f ms); .docx twin through the built-in engine %.1f ms per "
                "document\n",
                paragraphs, documents, office, first, builtin);
    return 0;
}
