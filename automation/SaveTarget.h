#pragma once

// What every back end checks before it writes a document over its file: the
// folder exists and may be written, the file is not marked read-only, and no
// other program holds the document open (Word's owner file, LibreOffice's lock
// file). And how a finished temporary file replaces the document.

#include <filesystem>
#include <string>
#include <vector>

namespace word {

// Throws word::Error naming the file ("\"a.doc\" could not be saved: ...") when
// the document must not be written.
void CheckSaveTarget(const std::filesystem::path& target);

// The names Word's owner file may have beside a document of this name.
std::vector<std::string> OwnerFileNames(const std::string& fileName);

// A sentence for an errno value, as a user reads it ("access is denied").
std::string SystemReason(int error);

// Gives temp the target's permission bits, syncs it, renames it over target and
// syncs the folder. On failure temp is removed, target is left as it was, and
// word::Error says so.
void ReplaceWithSynced(const std::filesystem::path& temp, const std::filesystem::path& target);

} // namespace word
