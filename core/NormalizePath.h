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

// A path with ".." steps as the kernel reads it: each taken from the folder its prefix
// really is, links followed (files::ResolvedPath), so that a/link/../x names the file
// the kernel opens, never a/x; the result is absolute. A path without ".." is
// returned as it is.
QString ResolvedPath(const QString& path);

} // namespace core
