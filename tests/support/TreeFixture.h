#pragma once

// Small helpers for building folder trees in tests.

#include <QFile>
#include <QString>

#include <filesystem>
#include <fstream>
#include <string>

#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace doclisttest {

inline std::filesystem::path Touch(const std::filesystem::path& file, const std::string& content = "x")
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

inline QString Q(const std::filesystem::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

// Makes permission bits bind the test process even when it runs as root, for as
// long as the object lives. Active() is false when that cannot be arranged.
class PermissionsEnforced {
public:
    PermissionsEnforced()
    {
#ifdef __linux__
        if (::geteuid() != 0) {
            m_active = true;
            return;
        }
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        m_lowered = syscall(SYS_capset, &m_header, lowered) == 0;
        m_active = m_lowered;
#endif
    }
    ~PermissionsEnforced()
    {
#ifdef __linux__
        if (m_lowered)
            syscall(SYS_capset, &m_header, m_saved);
#endif
    }
    PermissionsEnforced(const PermissionsEnforced&) = delete;
    PermissionsEnforced& operator=(const PermissionsEnforced&) = delete;
    bool Active() const
    {
        return m_active;
    }

private:
    bool m_active = false;
#ifdef __linux__
    bool m_lowered = false;
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
#endif
};

} // namespace doclisttest
