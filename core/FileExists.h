#pragma once

#include <QString>

namespace core {

// True when the platform can tell the path's time of last change.
bool FileExists(const QString& path);

} // namespace core
