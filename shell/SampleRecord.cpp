#include "shell/Samples.h"

#include "core/FolderWalk.h"
#include "core/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>

namespace shell {

namespace {

// Long texts let the window repaint now and then.
constexpr qsizetype kYieldEvery = 256;

enum class Direction { Scramble, Unscramble };

QByteArray Shift(const QByteArray& bytes, const QString& key, Direction direction)
{
    const QByteArray keyBytes = key.toUtf8();
    if (keyBytes.isEmpty())
        return bytes;
    QByteArray result(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i % kYieldEvery == kYieldEvery - 1 && QCoreApplication::instance())
            QCoreApplication::processEvents();
        const int a = static_cast<unsigned char>(bytes[i]);
        const int k = static_cast<unsigned char>(keyBytes[i % keyBytes.size()]);
        int s = 0;
        if (direction == Direction::Scramble) {
            s = a + k;
            if (s > 255)
                s -= 255;
        } else {
            s = a - k;
            if (s < 1)
                s += 255;
        }
        result[i] = static_cast<char>(s);
    }
    return result;
}

} // namespace

QString ScrambleText(const QString& text, const QString& key)
{
    return QString::fromLatin1(Shift(text.toUtf8(), key, Direction::Scramble));
}

QString UnscrambleText(const QString& text, const QString& key)
{
    return QString::fromUtf8(Shift(text.toLatin1(), key, Direction::Unscramble));
}

void RecordSampleFiles(core::SettingsStore& settings, const QString& programFolder)
{
    const QString folder = programFolder + QDir::separator() + QStringLiteral("Samples");
    const QStringList names = core::GetFilesInFolder(folder, QStringLiteral("*.*"));
    QStringList paths;
    for (const QString& name : names)
        paths.append(folder + QDir::separator() + name);
    settings.Write(QString::fromLatin1(kSnapshotKey),
                   ScrambleText(paths.join(QLatin1Char('|')), QString::fromLatin1(kSampleScrambleKey)));
}

} // namespace shell
