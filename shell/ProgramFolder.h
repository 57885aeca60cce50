#pragma once

#include <QString>

namespace shell {

// The folder holding the program's own files (HAND-M.CUR, drag.ico, x/o.cjs,
// Samples), without a trailing separator.
QString ProgramFolder();

} // namespace shell
