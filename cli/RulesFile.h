#pragma once

// The rules file of --rules: one replacement a line, the text to find and its
// replacement separated by a tab, in UTF-8; empty lines and lines starting with #
// are left out.

#include "operations/AddRemove.h"

#include <QString>

#include <optional>
#include <vector>

namespace cli {

struct RulesFile {
    std::vector<operations::ReplaceRule> rules;
    std::vector<int> lines; // the file's line of each rule, from 1
};

// Answers nothing and sets error, naming the file and the line, when a line is not a
// rule (no tab, more than one, nothing to find, not UTF-8) or the file cannot be read.
std::optional<RulesFile> ReadRulesFile(const QString& path, QString& error);

} // namespace cli
