#pragma once

// Paths as the command line handles them: text that may carry bytes which are
// not UTF-8 (files/FileName.h), turned into file-system paths and back.

#include "files/FileName.h"

#include <QDir>
#include <QString>

#include <filesystem>

namespace cli {

inline std::filesystem::path ToPath(const QString& text)
{
    return files::PathOfText(text.toStdU16String());
}

inline QString ToText(const std::filesystem::path& path)
{
    return QDir::toNativeSeparators(QString::fromStdU16String(files::TextOfPath(path)));
}

// Absolute, without . steps, each .. resolved as the kernel resolves it (files::ResolvedPath).
inline std::filesystem::path Absolute(const std::filesystem::path& path)
{
    return files::ResolvedPath(path);
}

} // namespace cli
