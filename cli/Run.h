#pragma once

// quillmend-batch as a call: the program's main hands over its arguments and streams,
// and tests call it the same way with streams of their own.

#include <QStringList>

#include <cstdio>

namespace cli {

class Interruption;

// Runs the command line (the program's name first) and answers its exit status: 0 when
// no document failed, 1 when any did, 2 for a usage error, 128 + the signal's number
// when a signal ended the run early. Each document's line and the summary go to out;
// notes, usage errors and a progress bar (when err is a terminal) to err; --files-from -
// reads in. Signals reach the run through interruption, installed by the program
// before any thread started; without one, only output that nobody reads any more
// interrupts the run.
int Run(const QStringList& arguments, std::FILE* out, std::FILE* err, std::FILE* in = stdin,
        Interruption* interruption = nullptr);

// The program's arguments as text that keeps every byte of a path that is not UTF-8.
QStringList ArgumentsOf(int argc, char* argv[]);

} // namespace cli
