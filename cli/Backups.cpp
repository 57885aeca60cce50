#include "cli/Backups.h"

#include "cli/PathText.h"
#include "automation/WordAutomation.h"
#include "files/SafeFile.h"

#include <fcntl.h>
#include <unistd.h>


namespace cli {

namespace fs = std::filesystem;

void BackupFolder::Keep(const DocumentTarget& target)
{
    const fs::path destination = (m_root / target.backupName).lexically_normal();
    const fs::path original = ToPath(target.absolutePath);
    const std::string shown = files::ShownPath(destination);
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_written.find(destination); it != m_written.end()) {
            // The same document named twice: the first backup already holds its original.
            if (it->second == original)
                return;
            throw word::Error("backup " + shown + " already holds another document of this run");
        }
        m_written.emplace(destination, original);
    }
    try {
        files::OwnedFile folder;
        try {
            folder = files::OpenFolderBelow(m_root, target.backupName.parent_path());
        } catch (const files::Error& error) {
            throw word::Error("cannot create the backup folder " + files::ShownPath(destination.parent_path()) + ": "
                                  + error.what(),
                              word::Error::KindOfSystemError(error.code()));
        }
        const int fd = ::open(original.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            throw word::Error("cannot read the original to keep it: " + files::Reason(errno),
                              word::Error::KindOfSystemError(errno));
        const files::OwnedFile source(fd, {});
        try {
            files::CopyToNewFile(source.Fd(), folder, destination.parent_path(), destination.filename().native());
        } catch (const files::Error& error) {
            if (error.kind() == files::Error::Kind::Exists)
                throw word::Error("backup " + shown + " already exists; it is left as it is");
            throw word::Error("cannot copy the original to " + shown + ": " + error.what(),
                              word::Error::KindOfSystemError(error.code()));
        }
    } catch (...) {
        std::lock_guard lock(m_mutex);
        m_written.erase(destination);
        throw;
    }
}

} // namespace cli
