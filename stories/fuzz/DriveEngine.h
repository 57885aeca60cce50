#pragma once

// What the fuzzing targets of every built-in engine do with a document once it is
// open: every story's text, replace-alls (literal, marks, a regular expression with
// kept matches), text assignments, the frames out, page one's header and footer
// typed into, and the save. Whatever fails must fail as word::Error.

#include "automation/WordAutomation.h"

#include <filesystem>

namespace fuzzing {

// recorded: the edits are recorded as revisions, whatever the document says.
void DriveEngine(word::Application& app, const std::filesystem::path& in, const std::filesystem::path& out,
                 bool recorded);

} // namespace fuzzing
