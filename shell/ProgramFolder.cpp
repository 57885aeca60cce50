#include "shell/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace shell {

namespace {

const QString kSamples = QStringLiteral("Samples");
// The program's own files beside the samples, relative to the program folder.
const QStringList kOwnFiles = {QStringLiteral("HAND-M.CUR"), QStringLiteral("drag.ico"), QStringLiteral("x/o.cjs"),
                               QStringLiteral("quillmend.png")};

bool FileSystemCanWrite(const QString& path)
{
#ifdef Q_OS_UNIX
    // access() also answers for read-only mounts and ACLs, which the mode bits do not show.
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
#else
    return QFileInfo(path).isWritable();
#endif
}

bool HoldsProgramFiles(const QString& folder)
{
    if (QFileInfo(folder + QLatin1Char('/') + kSamples).isDir())
        return true;
    for (const QString& name : kOwnFiles) {
        if (QFileInfo::exists(folder + QLatin1Char('/') + name))
            return true;
    }
    return false;
}

QFileInfoList SampleFiles(const QString& samplesFolder)
{
    // Hidden and system files are samples like any other.
    return QDir(samplesFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

bool SamplesWritable(const QString& samplesFolder, const std::function<bool(const QString&)>& canWrite)
{
    if (!canWrite(samplesFolder))
        return false;
    for (const QFileInfo& file : SampleFiles(samplesFolder)) {
        if (!canWrite(file.absoluteFilePath()))
            return false;
    }
    return true;
}

// Copies in pieces through a save file, so a failed copy leaves no half-written file
// and the copy is the user's to change whatever the source's permissions were.
bool CopyFile(const QString& from, const QString& to, QString& error)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(from), source.errorString());
        return false;
    }
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(to), target.errorString());
        return false;
    }
    char buffer[64 * 1024];
    for (;;) {
        const qint64 got = source.read(buffer, sizeof buffer);
        if (got < 0) {
            error = QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(from), source.errorString());
            return false;
        }
        if (got == 0)
            break;
        if (target.write(buffer, got) != got) {
            error = QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(to), target.errorString());
            return false;
        }
    }
    if (!target.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(to), target.errorString());
        return false;
    }
    return true;
}

bool SameContent(const QString& a, const QString& b)
{
    QFile fa(a);
    QFile fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    while (!fa.atEnd()) {
        if (fa.read(64 * 1024) != fb.read(64 * 1024))
            return false;
    }
    return true;
}

// The cursor, drag pointer and skin follow the installed ones at every start.
bool MirrorOwnFiles(const QString& installed, const QString& perUser, QString& error)
{
    for (const QString& name : kOwnFiles) {
        const QString from = installed + QLatin1Char('/') + name;
        const QString to = perUser + QLatin1Char('/') + name;
        if (!QFileInfo(from).isFile()) {
            if (QFileInfo::exists(to) && !QFile::remove(to)) {
                error = QStringLiteral("cannot remove %1").arg(QDir::toNativeSeparators(to));
                return false;
            }
            continue;
        }
        if (QFileInfo(to).isFile() && SameContent(from, to))
            continue;
        if (!QDir().mkpath(QFileInfo(to).absolutePath())) {
            error = QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(QFileInfo(to).absolutePath()));
            return false;
        }
        if (!CopyFile(from, to, error))
            return false;
    }
    return true;
}

// Made once: a per-user samples folder that exists is the user's, even when emptied.
// The copy is assembled beside its final place and renamed in, so it is whole or absent;
// when two starts race, the first rename wins and the other start uses its copy.
bool CopySamplesOnce(const QString& installedSamples, const QString& perUser, QString& error)
{
    const QString target = perUser + QLatin1Char('/') + kSamples;
    if (QFileInfo::exists(target))
        return true;
    QTemporaryDir partial(perUser + QStringLiteral("/.Samples-XXXXXX"));
    if (!partial.isValid()) {
        error = QStringLiteral("cannot create a folder in %1: %2")
                    .arg(QDir::toNativeSeparators(perUser), partial.errorString());
        return false;
    }
    for (const QFileInfo& file : SampleFiles(installedSamples)) {
        // Pipes and devices would block the read; a dangling link is a broken install.
        if (!file.isFile() && !file.isSymLink())
            continue;
        if (!CopyFile(file.absoluteFilePath(), partial.filePath(file.fileName()), error))
            return false;
    }
    // The copy's files are the user's to change; the folder gets the usual permissions.
    QFile::setPermissions(partial.path(), QFile::permissions(perUser));
    if (QDir().rename(partial.path(), target)) {
        partial.setAutoRemove(false);
        return true;
    }
    if (QFileInfo(target).isDir())
        return true;
    error = QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(target));
    return false;
}

} // namespace

QString FindProgramFolder(const ProgramFolderPlaces& places)
{
    if (places.executableFolder.isEmpty())
        return {};
    const QString executableFolder = QDir::cleanPath(places.executableFolder);
    if (HoldsProgramFiles(executableFolder))
        return executableFolder;

    const QString installed = QDir::cleanPath(executableFolder + QStringLiteral("/../share/quillmend"));
    if (!QFileInfo(installed).isDir())
        return executableFolder;

    const QString installedSamples = installed + QLatin1Char('/') + kSamples;
    const auto canWrite = places.canWrite ? places.canWrite : FileSystemCanWrite;
    if (!QFileInfo(installedSamples).isDir() || SamplesWritable(installedSamples, canWrite))
        return installed;

    if (places.perUserFolder.isEmpty()) {
        qWarning("Quillmend: no per-user data folder; the installed samples in %s cannot be changed",
                 qUtf8Printable(QDir::toNativeSeparators(installedSamples)));
        return installed;
    }
    const QString perUser = QDir::cleanPath(places.perUserFolder);
    QString error;
    if (!QDir().mkpath(perUser)) {
        error = QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(perUser));
    } else if (MirrorOwnFiles(installed, perUser, error) && CopySamplesOnce(installedSamples, perUser, error)) {
        return perUser;
    }
    qWarning("Quillmend: cannot make a per-user copy of the samples (%s); using %s", qUtf8Printable(error),
             qUtf8Printable(QDir::toNativeSeparators(installed)));
    return installed;
}

QString ProgramFolder()
{
    static const QString folder
        = FindProgramFolder({QCoreApplication::applicationDirPath(),
                             QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation),
                             {}});
    return folder;
}

} // namespace shell
