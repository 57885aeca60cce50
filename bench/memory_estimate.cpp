// SPDX-License-Identifier: GPL-3.0-or-later
// Prints what changing each document is estimated to take, in bytes, one a line, for
// bench/memory_bench.py to set against the peak it measures:
//     memory_estimate --operation NAME [--find Y] [--text X] [--track-changes on|off|auto] PATH...

#include "operations/Catalogue.h"
#include "provider/MemoryEstimate.h"

#include <QString>

#include <cstdio>
#include <cstring>
#include <filesystem>

int main(int argc, char** argv)
{
    QString operation, find, text, tracking = QStringLiteral("off");
    int first = 1;
    for (; first + 1 < argc && std::strncmp(argv[first], "--", 2) == 0; first += 2) {
        const QString value = QString::fromLocal8Bit(argv[first + 1]);
        const std::string option = argv[first];
        (option == "--operation" ? operation
         : option == "--find"    ? find
         : option == "--text"    ? text
                                 : tracking)
            = value;
    }
    const operations::CatalogueEntry* entry = operations::FindByCliName(operation);
    if (!entry) {
        std::fprintf(stderr, "memory_estimate: no operation is called \"%s\"\n", qPrintable(operation));
        return 2;
    }
    word::ChangeCost change = operations::CostOf(*entry, find, text);
    if (tracking == QLatin1String("auto"))
        change.recorded.reset();
    else
        change.recorded = tracking == QLatin1String("on");
    for (int i = first; i < argc; ++i) {
        const auto bytes = provider::EstimatedMemory(std::filesystem::path(argv[i]), change);
        std::printf("%llu\n", static_cast<unsigned long long>(bytes));
    }
    return 0;
}
