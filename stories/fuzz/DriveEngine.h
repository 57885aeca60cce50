#pragma once

// What the fuzzing targets of every built-in engine do with a document once it is
// open: every story's text, replace-alls (literal, marks, a regular expression with
// kept matches), text assignments, the frames out, page one's header and footer
// typed into, and the save. Whatever fails must fail as word::Error.

#include "automation/WordAutomation.h"
#include "stories/ZipPackage.h"

#include <filesystem>
#include <string>

namespace fuzzing {

// A folder of this process's own for the inputs and outputs (name: the target's).
const std::filesystem::path& WorkDir(const std::string& name);
// Limits a fuzzing run can meet quickly; with a memory budget, so every input is estimated.
stories::Limits FuzzLimits();


// recorded: the edits are recorded as revisions, whatever the document says.
void DriveEngine(word::Application& app, const std::filesystem::path& in, const std::filesystem::path& out,
                 bool recorded);

} // namespace fuzzing
