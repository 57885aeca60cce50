#pragma once

// What quillmend-batch says about how it is called: --help, the usage after a usage
// error, the operations' names.

#include <QString>

namespace cli {

QString UsageText();
QString ShortUsageText();
// The operations' command-line names, comma-separated, wrapped to the help's column.
QString OperationNames();

} // namespace cli
