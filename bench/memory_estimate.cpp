// SPDX-License-Identifier: GPL-3.0-or-later
// Prints what changing each document is estimated to take, in bytes, one a line, for
// bench/memory_bench.py to set against the peak it measures:
//     memory_estimate --operation NAME [--find Y] [--text X] [--track-changes on|off|auto] PATH...

#include "provider/MemoryEstimate.h"

#include <QString>

#include <cstdio>
#include <cstring>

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
    provider::ChangeDescription change = provider::DescribeOperation(operation, find, text);
    if (tracking == QLatin1String("auto"))
        change.tracked.reset();
    else
        change.tracked = tracking == QLatin1String("on");
    for (int i = first; i < argc; ++i) {
        const auto bytes = provider::EstimatedMemory(QString::fromLocal8Bit(argv[i]), change);
        std::printf("%llu\n", static_cast<unsigned long long>(bytes));
    }
    return 0;
}
