#pragma once

// Paths as the command line handles them: text that may carry bytes which are
// not UTF-8 (files/FileName.h), turned into file-system paths and back.

#include "files/FileName.h"

#include <QDir>
#include <QString>

#include <filesystem>
#include <system_error>

namespace cli {

inline std::filesystem::path ToPath(const QString& text)
{
    return files::PathOfText(text.toStdU16String());
}

inline QString ToText(const std::filesystem::path& path)
{
    return QDir::toNativeSeparators(QString::fromStdU16String(files::TextOfPath(path)));
}

// Absolute and without . or .. steps, the links left as they are.
inline std::filesystem::path Absolute(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec)
        absolute = path.lexically_normal();
    if (absolute.filename().empty() && absolute.has_relative_path())
        absolute = absolute.parent_path();
    return absolute;
}

} // namespace cli
