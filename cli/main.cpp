// quillmend-batch: the thirteen operations without a window. The run is cli::Run; here
// only what belongs to the process.

#include "cli/Interruption.h"
#include "cli/Run.h"
#include "core/TimeZone.h"

#include <QCoreApplication>

#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// A run opens document after document of much the same size. By default glibc maps each
// block over a few hundred KB of its own and gives it back when freed, and the next document
// has every page faulted in again (twice the faults, on large documents). Blocks under 4 MB
// come from the heap, where up to 8 MB of freed memory is kept for the next; larger blocks
// (the text of a huge part) still go straight back, so a huge document's peak is unchanged.
void KeepFreedMemoryForTheNextDocument()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
#endif
}

} // namespace

int main(int argc, char* argv[])
{
    core::NameTheTimeZone();
    KeepFreedMemoryForTheNextDocument();
    // Before any other thread starts, so that every thread leaves the signals to it.
    static cli::Interruption interruption;
    interruption.Install();

    const QStringList arguments = cli::ArgumentsOf(argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillmend-batch"));
    return cli::Run(arguments, stdout, stderr, stdin, &interruption);
}
