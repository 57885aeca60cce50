#pragma once

// What every back end checks before it writes a document over its file: the
// folder exists and may be written, the file is not marked read-only, and no
// other program holds the document open (Word's owner file, LibreOffice's lock
// file); whether a save goes over the opened file, and how a failed save is told.

#include "automation/WordAutomation.h"

#include <filesystem>
#include <string>
#include <vector>

namespace files {
class Error;
}

namespace word {

// Throws word::Error naming the file ("\"a.doc\" could not be saved: ...") when
// the document must not be written.
void CheckSaveTarget(const std::filesystem::path& target);

// The names Word's owner file may have beside a document of this name.
std::vector<std::string> OwnerFileNames(const std::string& fileName);

// A sentence for an errno value, as a user reads it ("access is denied").
std::string SystemReason(int error);

// The kind of a failed save of files/SafeFile.h, as a front tells it.
ErrorKind SaveFailureKind(const files::Error& error);

// The sentence a failed save of target is told with ("\"a.doc\" could not be saved:
// ..."), and the word::Error that tells it with its kind.
std::string SaveFailure(const std::filesystem::path& target, const files::Error& error);
Error SaveFailed(const std::filesystem::path& target, const files::Error& error);

// Where a document opened from path lives, links resolved (path itself where they
// cannot be): a later save is over the opened file when its target leads there.
std::filesystem::path OpenedPlace(const std::filesystem::path& path);
// Whether a save to target goes over the document opened at place (OpenedPlace's
// answer; empty: no document is open).
bool SavesOverOpened(const std::filesystem::path& target, const std::filesystem::path& place);

// The writing itself (temporary file, lock, the check that the file is still the
// one read, the replace) is files/SafeFile.h, shared by every back end.

} // namespace word
