#include "core/NormalizePath.h"

#include "files/FileName.h"

#include <QDir>

namespace core {

namespace {

QString CollapsePairs(QStringView text, QChar separator)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        result.append(text[i]);
        if (text[i] == separator && i + 1 < text.size() && text[i + 1] == separator)
            ++i;
    }
    return result;
}

} // namespace

QString NormalizePath(const QString& path, QChar separator)
{
    if (!path.startsWith(separator))
        return CollapsePairs(path, separator);
    qsizetype rest = 1;
    while (rest < path.size() && path[rest] == separator)
        ++rest;
    const QString prefix = separator == QLatin1Char('\\') ? QString(2, separator) : QString(separator);
    return prefix + CollapsePairs(QStringView(path).mid(rest), separator);
}

QString NormalizePath(const QString& path)
{
    return NormalizePath(path, QDir::separator());
}

QString ResolvedPath(const QString& path)
{
    const QString separator = QDir::separator();
    const QString parent = QStringLiteral("..");
    const bool stepsUp = path == parent || path.startsWith(parent + separator) || path.endsWith(separator + parent)
                         || path.contains(separator + parent + separator);
    if (!stepsUp)
        return path;
    const auto resolved = files::ResolvedPath(files::PathOfText(QDir::fromNativeSeparators(path).toStdU16String()));
    return QDir::toNativeSeparators(QString::fromStdU16String(files::TextOfPath(resolved)));
}

} // namespace core
