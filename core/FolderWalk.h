#pragma once

// The folder module: the breadth-first folder walk, the file listing with its
// wildcard rules, and the rule that decides which found files are listed.
//
// Attribute values keep the meaning they have on Windows so that the exact-value
// rules keep their purpose: a name starting with "." is hidden (2), a regular file
// carries the archive bit (32), a file or folder the user cannot write is read-only
// (1), a symbolic link is a reparse point (1024). Nothing maps to "system" (4).

#include <QString>
#include <QStringList>

#include <functional>

namespace core {

class ErrorReporter;

inline constexpr int kAttributeReadOnly = 1;
inline constexpr int kAttributeHidden = 2;
inline constexpr int kAttributeSystem = 4;
inline constexpr int kAttributeDirectory = 16;
inline constexpr int kAttributeArchive = 32;
inline constexpr int kAttributeReparsePoint = 1024;

// Folders with exactly these attributes are not entered (unless they are a root).
inline constexpr int kHiddenSystemFolder = 22;
inline constexpr int kHiddenSystemReparseFolder = 1046;
// Files with exactly these attributes are not listed.
inline constexpr int kHiddenArchiveFile = 34;

struct WalkHooks {
    std::function<void()> yield; // let the window process pending events
    core::ErrorReporter* reporter = nullptr; // failures of the walk; none: passed over
    // Names that are not valid UTF-8 are walked too, their bytes carried in the text
    // as files/FileName.h says; otherwise they are passed over.
    bool undecodableNames = false;
    // Told of each entry that matches the pattern but is neither a regular file nor
    // a folder (a pipe, a device, a link to nothing), which is not listed.
    std::function<void(const QString& path)> notRegular;
    // Told of each folder whose listing is refused, which is left out with all below it.
    std::function<void(const QString& folder, int error)> unreadable;
    // A folder for which this answers false is left out with all below it.
    std::function<bool(const QString& folder)> enter;
    // Links to folders are entered (each folder once whatever leads to it); without,
    // only real folders are, as find, fd and rg walk.
    bool followLinks = true;
};

// The attribute bits of a path, or -1 when they cannot be read.
int FileAttributes(const QString& path);
// A regular file (after following links) that exists; never fails.
bool IsExistingFile(const QString& path);
// An existing folder (after following links); never fails.
bool IsFolder(const QString& path);
// A code point below 32, from 127 to 159, a "?" or a broken surrogate.
bool HasBadCharacters(const QString& name);
// Case-insensitive "*" and "?" matching; "x.*" also matches "x"; an extension of
// three characters in the pattern also matches longer extensions starting with it.
// Several patterns separated by ";" match what any of them matches.
bool MatchesWildcard(const QString& pattern, const QString& name);
// The pattern of the files with an extension as the folder prompt and --ext take it:
// "doc" gives "*.doc", "*" every file, and "doc;rtf" (blanks around each ignored)
// "*.doc;*.rtf".
QString ExtensionPattern(const QString& extensions);

// Names (no path) of the files in the folder that match the pattern, hidden ones
// included, folders excluded, in a stable case-insensitive order. Empty when
// nothing matches or the folder cannot be listed.
QStringList GetFilesInFolder(const QString& folder, const QString& pattern, const WalkHooks& hooks = {});

// Appends to the folder list (paths ending in the separator) every folder below
// them, breadth first. A folder whose listing is refused is removed together with
// everything below it, silently. Each folder (device and inode) is entered at most
// once, so link loops end. Folders below them on the kernel's own file systems
// (proc, sysfs, devtmpfs, cgroup...) are never entered: they hold no documents, and
// their links lead everywhere.
void GetSubDirectories2016(QStringList& folders, bool recurse, const WalkHooks& hooks = {});

// A file found in a walked folder is listed when its name does not begin with "~",
// it exists as a file and its attributes are not exactly hidden + archive.
bool IsAcceptedFile(const QString& folder, const QString& name);
// The entry text of a found file: folder, separator and name, normalised.
QString ComposeFilePath(const QString& folder, const QString& name);
// A folder list entry: the folder followed by the separator.
QString FolderListEntry(const QString& folder);

// The entries a walk of the folder tree lists for the pattern, folder by folder in
// breadth-first order.
QStringList AcceptedFilesInTree(const QString& folder, const QString& pattern, const WalkHooks& hooks = {});

} // namespace core
