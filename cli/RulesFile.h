#pragma once

// The rules file of --rules: one replacement a line, the text to find and its
// replacement separated by a tab, in UTF-8; empty lines and lines starting with #
// are left out.

#include "cli/Result.h"
#include "operations/AddRemove.h"

#include <QString>

#include <vector>

namespace cli {

struct RulesFile {
    std::vector<operations::ReplaceRule> rules;
    std::vector<int> lines; // the file's line of each rule, from 1
};

// A usage error, naming the file and the line, when a line is not a rule (no tab, more
// than one, nothing to find, not UTF-8) or the file cannot be read.
Result<RulesFile> ReadRulesFile(const QString& path);

} // namespace cli
