#pragma once

// Reads a saved .docx the way a reviewer sees its tracked changes, straight from
// the XML and without the engine's text model: every story (each story part, and
// each text box in it) with all revisions accepted and with all rejected.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct StoryViews {
    std::string accepted; // deletions dropped, insertions kept, deleted marks joined; "¶" ends a paragraph
    std::string rejected; // insertions and inserted marks dropped, deletions kept
    // Rejected: the run formatting of each character (recorded formatting changes undone).
    std::vector<std::string> rejectedFormats;
};

struct DocumentViews {
    std::map<std::string, StoryViews> stories; // "word/document.xml", "word/document.xml#box2", ...
    std::map<std::string, int> idUses; // every w:id value in the story parts -> how often
    std::vector<std::string> revisionIds; // the w:id of every revision element
    std::map<std::string, int> revisionsBy; // author -> revision elements
    bool tracksChanges = false; // the settings' w:trackRevisions, not switched off
};

DocumentViews ReadViews(const std::filesystem::path& docx);

// What is wrong with a tracked output: its accepted stories must read as the untracked
// output's, its rejected stories as the original's (formatting too), and each revision id
// must be used by nothing else. One line per fault.
std::vector<std::string> TrackedFaults(const DocumentViews& original, const DocumentViews& untracked,
                                       const DocumentViews& tracked);

} // namespace testsupport
