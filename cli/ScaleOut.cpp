#include "cli/ScaleOut.h"

#include "files/FileName.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <algorithm>

namespace cli {

namespace {

constexpr qint64 kChunk = 64 * 1024;

} // namespace

Result<QStringList> ReadPathList(const QString& list, bool nulSeparated, std::FILE* standardInput)
{
    QFile file;
    const bool fromInput = list == QStringLiteral("-");
    const bool opened = fromInput ? file.open(standardInput, QIODevice::ReadOnly)
                                  : (file.setFileName(list), file.open(QIODevice::ReadOnly));
    const QString name = fromInput ? QStringLiteral("standard input") : QDir::toNativeSeparators(list);
    if (!opened)
        return UsageError{QStringLiteral("cannot read the list %1: %2").arg(name, file.errorString())};
    const char separator = nulSeparated ? '\0' : '\n';
    QStringList paths;
    QByteArray pending;
    bool first = true;
    const auto take = [&](QByteArray entry) {
        // A list written on Windows: lines end in CR LF, and the editor may have put a byte order mark first.
        if (!nulSeparated) {
            if (first && entry.startsWith("\xEF\xBB\xBF"))
                entry.remove(0, 3);
            if (entry.endsWith('\r'))
                entry.chop(1);
        }
        first = false;
        if (!entry.isEmpty())
            paths << QString::fromStdU16String(
                files::TextOfName(std::string_view(entry.constData(), static_cast<std::size_t>(entry.size()))));
    };
    // Read in chunks: a pipe gives no size, and a list can be long.
    while (true) {
        const QByteArray chunk = file.read(kChunk);
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                return UsageError{QStringLiteral("cannot read the list %1: %2").arg(name, file.errorString())};
            break;
        }
        pending += chunk;
        qsizetype start = 0;
        for (qsizetype end; (end = pending.indexOf(separator, start)) >= 0; start = end + 1)
            take(pending.mid(start, end - start));
        pending.remove(0, start);
    }
    take(pending);
    return paths;
}

int ShardOf(const QString& path, int count)
{
    const QByteArray digest = QCryptographicHash::hash(QDir::cleanPath(path).toUtf8(), QCryptographicHash::Sha256);
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<unsigned char>(digest[i]);
    return static_cast<int>(value % static_cast<quint64>(count));
}

void KeepShard(std::vector<DocumentTarget>& documents, int shard, int count)
{
    if (count <= 1)
        return;
    std::erase_if(documents, [&](const DocumentTarget& target) { return ShardOf(target.path, count) != shard - 1; });
}

void KeepShard(TargetList& targets, int shard, int count)
{
    KeepShard(targets.documents, shard, count);
    if (count <= 1)
        return;
    std::erase_if(targets.walkFailures,
                  [&](const DocumentOutcome& outcome) { return ShardOf(outcome.path, count) != shard - 1; });
    std::erase_if(targets.sameAs, [&](const auto& names) { return ShardOf(names.first.path, count) != shard - 1; });
}

} // namespace cli
