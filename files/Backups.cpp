#include "files/Backups.h"

#include "files/FileName.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace files {

namespace fs = std::filesystem;

void BackupFolder::Keep(const fs::path& original, const fs::path& name)
{
    const fs::path destination = (m_root / name).lexically_normal();
    const std::string shown = ShownPath(destination);
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_written.find(destination); it != m_written.end()) {
            // The same document named twice: the first backup already holds its original.
            if (it->second == original)
                return;
            throw Error(Error::Kind::Exists, "backup " + shown + " already holds another document of this run");
        }
        m_written.emplace(destination, original);
    }
    try {
        OwnedFile folder;
        try {
            folder = OpenFolderBelow(m_root, name.parent_path());
        } catch (const Error& error) {
            throw Error(Error::Kind::System,
                        "cannot create the backup folder " + ShownPath(destination.parent_path()) + ": " + error.what(),
                        error.code());
        }
        const int fd = ::open(original.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            throw Error(Error::Kind::System, "cannot read the original to keep it: " + Reason(errno), errno);
        const OwnedFile source(fd, {});
        try {
            CopyToNewFile(source.Fd(), folder, destination.parent_path(), destination.filename().native());
        } catch (const Error& error) {
            if (error.kind() == Error::Kind::Exists)
                throw Error(Error::Kind::Exists, "backup " + shown + " already exists; it is left as it is");
            throw Error(error.kind(), "cannot copy the original to " + shown + ": " + error.what(), error.code());
        }
    } catch (...) {
        std::lock_guard lock(m_mutex);
        m_written.erase(destination);
        throw;
    }
}

} // namespace files
