#pragma once

#include <QChar>
#include <QString>

namespace core {

// Cleans a path composed from a folder and a file name: doubled separators
// collapse pairwise from the left ("a\\\\b" becomes "a\\b"). A leading run of
// backslashes becomes exactly two (a network path); a leading run of slashes
// becomes exactly one, since "//" is no network prefix on a POSIX system and a
// folder list rooted at "/" composes its paths as "//name".
QString NormalizePath(const QString& path, QChar separator);

// The same with the platform's own separator.
QString NormalizePath(const QString& path);

} // namespace core
