#pragma once

// What every back end checks before it writes a document over its file: the
// folder exists and may be written, the file is not marked read-only, and no
// other program holds the document open (Word's owner file, LibreOffice's lock
// file).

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

// The writing itself (temporary file, lock, the check that the file is still the
// one read, the replace) is files/SafeFile.h, shared by every back end.

} // namespace word
