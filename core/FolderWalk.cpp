#include "core/FolderWalk.h"

#include "core/NormalizePath.h"
#include "core/ErrorReport.h"
#include "files/FileName.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef __linux__
#include <cstdio>
#include <fstream>
#include <linux/magic.h>
#include <sstream>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#endif

namespace core {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr qsizetype kMaxPath = 260;
#else
constexpr qsizetype kMaxPath = PATH_MAX;
#endif
constexpr qsizetype kMaxName = 260;

fs::path FsPath(const QString& path)
{
#ifdef _WIN32
    return fs::path(path.toStdWString());
#else
    return files::PathOfText(path.toStdU16String());
#endif
}

// The name as text, or empty when the text would not name the same entry again
// and such names are not walked.
QString NameFromFs(const fs::path& name, const WalkHooks& hooks)
{
#ifdef _WIN32
    return QString::fromStdWString(name.native());
#else
    if (hooks.undecodableNames)
        return QString::fromStdU16String(files::TextOfPath(name));
    const QByteArray bytes = QByteArray::fromStdString(name.native());
    const QString text = QFile::decodeName(bytes);
    return QFile::encodeName(text) == bytes ? text : QString();
#endif
}

// A bad character rule that the bytes carried of a name that is not UTF-8 do not break.
bool HasBadFolderCharacters(const QString& name, const WalkHooks& hooks)
{
    if (!hooks.undecodableNames || !files::HasEscapedBytes(name.toStdU16String()))
        return HasBadCharacters(name);
    QString plain = name;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if (plain[i].isHighSurrogate() && i + 1 < plain.size() && plain[i + 1].isLowSurrogate())
            ++i;
        else if (plain[i].unicode() >= 0xDC80 && plain[i].unicode() <= 0xDCFF)
            plain[i] = QLatin1Char('_');
    }
    return HasBadCharacters(plain);
}

QChar Separator()
{
    return QDir::separator();
}

QString WithoutTrailingSeparators(QString path)
{
    while (path.size() > 1 && path.endsWith(Separator()))
        path.chop(1);
    return path;
}

bool IsRoot(const QString& path)
{
    std::error_code ec;
    const fs::path canonical = fs::canonical(FsPath(path), ec);
    return !ec && canonical == canonical.root_path();
}

bool IsFencedFolder(int attributes)
{
    return attributes == kHiddenSystemFolder || attributes == kHiddenSystemReparseFolder;
}

// What a walk remembers: the folders it entered, and which devices are the kernel's.
struct WalkState {
    std::set<std::string> entered;
#ifdef __linux__
    std::map<dev_t, bool> kernelDevices;
#endif
};

#ifdef __linux__
// The type /proc/self/mountinfo gives the file system of the device, or empty.
std::string MountedType(dev_t device)
{
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers, field;
        fields >> id >> parent >> numbers;
        unsigned major = 0;
        unsigned minor = 0;
        if (std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) != 2 || makedev(major, minor) != device)
            continue;
        // Optional fields run up to a lone "-"; the type follows it.
        while (fields >> field && field != "-") {
        }
        std::string type;
        fields >> type;
        return type;
    }
    return {};
}

// The kernel's own file systems: views of processes, devices and settings, never documents.
bool IsKernelFileSystem(const char* path, dev_t device)
{
    struct statfs info {};
    if (::statfs(path, &info) != 0)
        return false;
    // Not in linux/magic.h: the kernel keeps them beside each file system.
    constexpr std::uint32_t kConfigFs = 0x62656570;
    constexpr std::uint32_t kFuseControl = 0x65735543;
    constexpr std::uint32_t kMessageQueue = 0x19800202;
    constexpr std::uint32_t kRpcPipes = 0x67596969;
    static constexpr std::uint32_t kKernel[] = {
        PROC_SUPER_MAGIC, SYSFS_MAGIC,        DEVPTS_SUPER_MAGIC,    CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC,
        DEBUGFS_MAGIC,    TRACEFS_MAGIC,      SECURITYFS_MAGIC,      PSTOREFS_MAGIC,     BPF_FS_MAGIC,
        HUGETLBFS_MAGIC,  AUTOFS_SUPER_MAGIC, BINFMTFS_MAGIC,        EFIVARFS_MAGIC,     SELINUX_MAGIC,
        SMACK_MAGIC,      NSFS_MAGIC,         USBDEVICE_SUPER_MAGIC, kConfigFs,          kFuseControl,
        kMessageQueue,    kRpcPipes,
    };
    const auto type = static_cast<std::uint32_t>(info.f_type);
    if (std::find(std::begin(kKernel), std::end(kKernel), type) != std::end(kKernel))
        return true;
    // devtmpfs gives tmpfs's number, and a tmpfs may well hold documents: only the mount table tells them apart.
    return type == TMPFS_MAGIC && MountedType(device) == "devtmpfs";
}
#endif

// Where a folder lies: what makes it the same folder whichever link leads to it
// (empty when unknown), and whether it is on one of the kernel's own file systems.
struct FolderPlace {
    std::string identity;
    bool kernel = false;
};

FolderPlace PlaceOf(const QString& path, [[maybe_unused]] WalkState& state)
{
#ifdef _WIN32
    std::error_code ec;
    const fs::path canonical = fs::canonical(FsPath(path), ec);
    return {ec ? std::string() : canonical.string(), false};
#else
    const fs::path native = FsPath(path);
    struct stat info {};
    if (::stat(native.c_str(), &info) != 0)
        return {};
    FolderPlace place{std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino), false};
#ifdef __linux__
    const auto [known, inserted] = state.kernelDevices.emplace(info.st_dev, false);
    if (inserted)
        known->second = IsKernelFileSystem(native.c_str(), info.st_dev);
    place.kernel = known->second;
#endif
    return place;
#endif
}

bool LessForListing(const QString& a, const QString& b)
{
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
}

struct SubFolderListing {
    QStringList names;
    std::error_code failure;
};

SubFolderListing ListSubFolders(const QString& folder, const WalkHooks& hooks)
{
    SubFolderListing listing;
    fs::directory_iterator it(FsPath(folder), listing.failure);
    for (; !listing.failure && it != fs::directory_iterator(); it.increment(listing.failure)) {
        if (hooks.yield)
            hooks.yield();
        std::error_code statusError;
        if (!hooks.followLinks && it->is_symlink(statusError))
            continue;
        if (!it->is_directory(statusError))
            continue;
        const QString name = NameFromFs(it->path().filename(), hooks);
        if (name.isEmpty() || name.size() >= kMaxName || HasBadFolderCharacters(name, hooks)
            || name.contains(QLatin1Char('?')) || name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        listing.names.append(name);
    }
    std::sort(listing.names.begin(), listing.names.end(), LessForListing);
    return listing;
}

void WalkLevel(QStringList& folders, bool recurse, const WalkHooks& hooks, WalkState& state, core::Procedure& proc)
{
    QStringList found;
    const QStringList level = folders;
    for (const QString& folder : level) {
        if (!IsFolder(folder))
            continue;
        if (static_cast<qsizetype>(FsPath(folder).native().size()) >= kMaxPath)
            continue;
        if (hooks.yield)
            proc.Do(114, hooks.yield);
        if (IsFencedFolder(FileAttributes(folder)) && !IsRoot(folder))
            continue;
        SubFolderListing listing = ListSubFolders(folder, hooks);
        for (const QString& name : std::as_const(listing.names)) {
            const QString sub = folder + name + Separator();
            const FolderPlace place = PlaceOf(sub, state);
            if (place.kernel || (!place.identity.empty() && !state.entered.insert(place.identity).second))
                continue;
            if (hooks.enter && !hooks.enter(sub))
                continue;
            found.append(sub);
        }
        const int code = listing.failure.value();
        if (listing.failure && (code == EACCES || code == EPERM || code == ENOENT || code == ENOTDIR)) {
            folders.removeOne(folder);
            if (hooks.unreadable)
                hooks.unreadable(folder, code);
        }
    }
    if (recurse && !found.isEmpty())
        WalkLevel(found, true, hooks, state, proc);
    for (const QString& sub : std::as_const(found)) {
        if (!IsFolder(sub))
            continue;
        if (hooks.yield)
            proc.Do(156, hooks.yield);
        if (!IsFencedFolder(FileAttributes(sub)) || IsRoot(sub))
            folders.append(sub);
    }
}

char32_t Fold(char32_t c)
{
    return QChar::toCaseFolded(c);
}

std::vector<char32_t> FoldedCodePoints(const QString& text)
{
    std::vector<char32_t> result;
    for (const char32_t c : text.toUcs4())
        result.push_back(Fold(c));
    return result;
}

bool MatchCodePoints(const std::vector<char32_t>& pattern, const std::vector<char32_t>& name)
{
    size_t p = 0;
    size_t n = 0;
    size_t starP = std::string::npos;
    size_t starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == U'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*')
        ++p;
    return p == pattern.size();
}

bool MatchOne(const QString& pattern, const QString& name)
{
    if (MatchCodePoints(FoldedCodePoints(pattern), FoldedCodePoints(name)))
        return true;
    // "name.*" also finds a name without any extension.
    if (pattern.endsWith(QLatin1String(".*")))
        return MatchCodePoints(FoldedCodePoints(pattern.chopped(2)), FoldedCodePoints(name));
    return false;
}

} // namespace

int FileAttributes(const QString& path)
{
    const fs::path p = FsPath(WithoutTrailingSeparators(path));
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(p, ec);
    if (ec || !fs::exists(own))
        return -1;
    fs::file_status target = own;
    bool dangling = false;
    if (fs::is_symlink(own)) {
        target = fs::status(p, ec);
        dangling = ec || !fs::exists(target);
    }
    int attributes = 0;
    if (!dangling && fs::is_directory(target))
        attributes |= kAttributeDirectory;
    else if (dangling || fs::is_regular_file(target))
        attributes |= kAttributeArchive;
    if (fs::is_symlink(own))
        attributes |= kAttributeReparsePoint;
    const QString name = QFile::decodeName(QByteArray::fromStdString(p.filename().string()));
    if (name.startsWith(QLatin1Char('.')) && name != QLatin1String(".") && name != QLatin1String(".."))
        attributes |= kAttributeHidden;
#ifndef _WIN32
    if (::faccessat(AT_FDCWD, p.c_str(), W_OK, AT_EACCESS) != 0)
        attributes |= kAttributeReadOnly;
#endif
    return attributes;
}

bool IsExistingFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    std::error_code ec;
    return fs::is_regular_file(FsPath(path), ec) && !ec;
}

bool IsFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    std::error_code ec;
    return fs::is_directory(FsPath(path), ec) && !ec;
}

bool HasBadCharacters(const QString& name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, name[i + 1]);
            if (code >= 127 && code <= 159)
                return true;
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return true;
        const char16_t code = c.unicode();
        if (code < 32 || (code >= 127 && code <= 159) || code == u'?')
            return true;
    }
    return false;
}

bool MatchesWildcard(const QString& pattern, const QString& name)
{
    if (pattern.contains(QLatin1Char(';'))) {
        const QStringList patterns = pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](const QString& one) { return MatchesWildcard(one, name); });
    }
    if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*"))
        return true;
    if (MatchOne(pattern, name))
        return true;
    // The short-name twin of a long extension: "report.docx" is also "report.doc".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || name.size() - dot - 1 <= 3)
        return false;
    return MatchOne(pattern, name.left(dot + 4));
}

QString ExtensionPattern(const QString& extensions)
{
    if (!extensions.contains(QLatin1Char(';')))
        return QStringLiteral("*.") + extensions;
    QStringList patterns;
    for (const QString& extension : extensions.split(QLatin1Char(';'))) {
        if (!extension.trimmed().isEmpty())
            patterns.append(QStringLiteral("*.") + extension.trimmed());
    }
    return patterns.join(QLatin1Char(';'));
}

QStringList GetFilesInFolder(const QString& folder, const QString& pattern, const WalkHooks& hooks)
{
    QString prefix = folder;
    if (!prefix.endsWith(Separator()))
        prefix += Separator();
    QStringList names;
    std::error_code ec;
    fs::directory_iterator it(FsPath(prefix), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code statusError;
        if (it->is_directory(statusError))
            continue;
        const QString name = NameFromFs(it->path().filename(), hooks);
        if (name.isEmpty() || !MatchesWildcard(pattern, name))
            continue;
        if (IsExistingFile(prefix + name))
            names.append(name);
        else if (hooks.notRegular && !name.startsWith(QLatin1Char('~')) && !IsFolder(prefix + name))
            hooks.notRegular(ComposeFilePath(folder, name));
    }
    std::sort(names.begin(), names.end(), LessForListing);
    return names;
}

void GetSubDirectories2016(QStringList& folders, bool recurse, const WalkHooks& hooks)
{
    core::SilentReporter silent;
    core::Procedure proc(hooks.reporter ? *hooks.reporter : silent,
                         LocationText(QStringLiteral("AddFolder"), QStringLiteral("GetSubDirectories2016"),
                                      QStringLiteral("DorvaneTitle")));
    WalkState state;
    for (const QString& folder : std::as_const(folders)) {
        const std::string key = PlaceOf(folder, state).identity;
        if (!key.empty())
            state.entered.insert(key);
    }
    WalkLevel(folders, recurse, hooks, state, proc);
}

bool IsAcceptedFile(const QString& folder, const QString& name)
{
    if (name.startsWith(QLatin1Char('~')))
        return false;
    const QString path = folder + Separator() + name;
    if (!IsExistingFile(path))
        return false;
    // Only a hidden name can carry exactly hidden + archive.
    return !name.startsWith(QLatin1Char('.')) || FileAttributes(path) != kHiddenArchiveFile;
}

QString ComposeFilePath(const QString& folder, const QString& name)
{
    return NormalizePath(folder + Separator() + name);
}

QString FolderListEntry(const QString& folder)
{
    return folder + Separator();
}

QStringList AcceptedFilesInTree(const QString& folder, const QString& pattern, const WalkHooks& hooks)
{
    QStringList folders{FolderListEntry(folder)};
    GetSubDirectories2016(folders, true, hooks);
    QStringList files;
    for (QString entry : std::as_const(folders)) {
        entry.chop(1);
        const QStringList names = GetFilesInFolder(entry, pattern, hooks);
        for (const QString& name : names) {
            if (IsAcceptedFile(entry, name))
                files.append(ComposeFilePath(entry, name));
        }
    }
    return files;
}

} // namespace core
