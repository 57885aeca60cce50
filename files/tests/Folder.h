#pragma once

// A fresh folder of a test's own, and reading and writing whole files in it.

#include "files/SafeFile.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class Folder {
public:
    Folder()
    {
        std::random_device random;
        m_path = fs::temp_directory_path() / ("quillmend-files-" + std::to_string(random()));
        fs::create_directory(m_path);
    }
    ~Folder() { fs::remove_all(m_path); }
    fs::path operator/(const std::string& name) const { return m_path / name; }
    const fs::path& path() const { return m_path; }

    // The names in the folder that follow the temporary-file pattern.
    std::vector<std::string> Temporaries() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(m_path)) {
            if (files::IsTemporaryName(entry.path().filename().string()))
                found.push_back(entry.path().filename().string());
        }
        return found;
    }

private:
    fs::path m_path;
};

inline void Write(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace
