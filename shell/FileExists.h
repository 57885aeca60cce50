#pragma once

#include <QString>

namespace shell {

// True when the platform can tell the path's time of last change.
bool FileExists(const QString& path);

} // namespace shell
