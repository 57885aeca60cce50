#pragma once

// What changing a .docx is expected to take in memory, beside what the program takes
// over no document. The cost of a change grows with the places it edits, and a
// recorded edit (a revision) costs ten times a plain one, so the estimate counts the
// places in a sample of the main part and scales them to the whole.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace provider {

struct ChangeDescription {
    enum class Kind {
        Unknown, // an unrecorded removal of every letter and digit is assumed
        LineStart, // text put at the start of each paragraph
        LineEnd, // text put at the end of each paragraph
        Replace, // each of `replacements` in turn: what is found, what it becomes
        RemoveCharacters, // the characters of `characters` removed
        KeepCharacters, // all but the characters of `characters` removed
        CollapseSpaces, // runs of spaces made one
    };
    Kind kind = Kind::Unknown;
    std::vector<std::pair<QString, QString>> replacements; // "^p" or U+000D: a paragraph mark
    bool regex = false;
    QString characters;
    // Whether the edits are recorded as revisions; none: as the document itself says.
    std::optional<bool> tracked = false;
};

// The change a command-line operation makes (its name as --operation takes it,
// with its --find and --text answers); Unknown for a name it does not know.
ChangeDescription DescribeOperation(const QString& operation, const QString& find = {}, const QString& text = {});

// The estimate in bytes; 0 when the file is no package whose main part can be read
// (opening will say why), and twice the file's size for a package of another kind.
std::uint64_t EstimatedMemory(const QString& path, const ChangeDescription& change);
std::uint64_t EstimatedMemory(const std::filesystem::path& path, const ChangeDescription& change);

// The size as the program's messages give it ("812 MB", "3.1 GB").
std::string MemorySize(std::uint64_t bytes);

} // namespace provider
