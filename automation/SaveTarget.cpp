#include "automation/SaveTarget.h"

#include "automation/WordAutomation.h"
#include "files/FileName.h"
#include "files/SafeFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace word {

namespace fs = std::filesystem;

namespace {

std::string Quoted(const fs::path& path)
{
    return "\"" + files::ShownPath(path.filename()) + "\"";
}

bool MarkedReadOnly(const fs::path& path, const struct stat& st)
{
    // Privileged users pass access(); the missing write bits still say the user wants it kept.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

} // namespace

// Word's owner file replaces the start of the name with "~$": two characters
// for names of eight or more characters before the extension, one for seven,
// none (a plain prefix) for shorter ones. Reports differ on short names, so the
// two-character form is checked as well.
std::vector<std::string> OwnerFileNames(const std::string& fileName)
{
    const auto dot = fileName.rfind('.');
    const std::size_t stem = dot == std::string::npos ? fileName.size() : dot;
    std::vector<std::string> names;
    if (stem >= 8)
        names.push_back("~$" + fileName.substr(2));
    else if (stem == 7)
        names.push_back("~$" + fileName.substr(1));
    else
        names.push_back("~$" + fileName);
    if (stem < 8 && fileName.size() > 2)
        names.push_back("~$" + fileName.substr(2));
    return names;
}

std::string SystemReason(int error)
{
    return files::Reason(error);
}

void CheckSaveTarget(const fs::path& target)
{
    const std::string name = Quoted(target);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Error(name + " could not be saved: the folder \"" + folder.string() + "\" does not exist.",
                    ErrorKind::NotFound);
    for (const auto& owner : OwnerFileNames(target.filename().string())) {
        if (::access((folder / owner).c_str(), F_OK) == 0)
            throw Error(name + " could not be saved: it is open in another program (Word's owner file \"" + owner
                            + "\" is beside it). Close it there and try again.",
                        ErrorKind::Locked);
    }
    const std::string lock = ".~lock." + target.filename().string() + "#";
    if (::access((folder / lock).c_str(), F_OK) == 0)
        throw Error(name + " could not be saved: it is open in another program (LibreOffice's lock file \"" + lock
                        + "\" is beside it). Close it there and try again.",
                    ErrorKind::Locked);
    if (MarkedReadOnly(folder, st))
        throw Error(name + " could not be saved: the folder \"" + folder.string() + "\" is read-only.",
                    ErrorKind::ReadOnly);
    struct stat file {};
    if (::stat(target.c_str(), &file) == 0) {
        if (S_ISDIR(file.st_mode))
            throw Error(name + " could not be saved: a folder of that name is in the way.");
        if (MarkedReadOnly(target, file))
            throw Error(name + " could not be saved: the file is read-only.", ErrorKind::ReadOnly);
    }
}

ErrorKind SaveFailureKind(const files::Error& error)
{
    switch (error.kind()) {
    case files::Error::Kind::ChangedByOther: return ErrorKind::ChangedByOther;
    case files::Error::Kind::Locked: return ErrorKind::Locked;
    case files::Error::Kind::Interrupted: return ErrorKind::Interrupted;
    case files::Error::Kind::Exists: return ErrorKind::Other;
    case files::Error::Kind::System: break;
    }
    return Error::KindOfSystemError(error.code());
}

std::string SaveFailure(const fs::path& target, const files::Error& error)
{
    const std::string name = Quoted(target);
    switch (error.kind()) {
    case files::Error::Kind::ChangedByOther:
        return name + " was not saved: " + error.what()
               + "; the file is left as that program wrote it, without this change.";
    case files::Error::Kind::Interrupted:
        return name + " was not saved: the run was interrupted; the file on disk is unchanged.";
    default: break;
    }
    if (error.code() == EACCES || error.code() == EPERM)
        return name + " could not be saved: the folder \"" + target.parent_path().string() + "\" is not writable.";
    return name + " could not be saved: " + error.what() + "; the file on disk is unchanged.";
}

Error SaveFailed(const fs::path& target, const files::Error& error)
{
    return Error(SaveFailure(target, error), SaveFailureKind(error));
}

fs::path OpenedPlace(const fs::path& path)
{
    std::error_code ec;
    const fs::path place = fs::weakly_canonical(path, ec);
    return ec ? path : place;
}

bool SavesOverOpened(const fs::path& target, const fs::path& place)
{
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(target, ec);
    return !place.empty() && !ec && canonical == place;
}

} // namespace word
