#pragma once

// quillmend-batch run in this process through cli::Run, its streams caught, for what
// needs no process of its own: the same results as tests/support/ProgramRun.h gives
// for the built program.

#include "tests/support/ProgramRun.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace clitest {

// As RunProgram runs the program: the arguments handed over as UTF-8 bytes, input on
// standard input, in folder when one is given.
testsupport::RunResult RunInProcess(const QStringList& arguments, const QByteArray& input = {},
                                    const QString& folder = {});

// As RunProgramBytes: the arguments as bytes (file names need not be UTF-8), standard
// output as written.
testsupport::ByteRun RunInProcessBytes(const std::vector<std::string>& arguments);

} // namespace clitest
