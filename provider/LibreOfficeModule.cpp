#include "provider/LibreOfficeModule.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

namespace provider {

namespace fs = std::filesystem;

fs::path InstalledLibreOfficeModule()
{
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return program.parent_path().parent_path() / "lib/quillmend" / libreoffice::kModuleFile;
}

const libreoffice::Module& LoadLibreOfficeModule(const fs::path& file)
{
    static std::mutex mutex;
    static std::map<fs::path, const libreoffice::Module*> loaded;
    std::lock_guard lock(mutex);
    if (const auto found = loaded.find(file); found != loaded.end())
        return *found->second;

    std::error_code error;
    if (file.empty() || !fs::is_regular_file(file, error))
        throw ModuleNotInstalled("Quillmend's LibreOffice support is not installed.");
    // Never closed: what the module made (applications, pools, their deleters, the
    // exceptions it throws) may be in use until the process ends.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw libreoffice::OfficeUnavailable("Quillmend's LibreOffice support could not be loaded ("
                                             + std::string(::dlerror()) + ").");
    const auto entry = reinterpret_cast<libreoffice::ModuleEntry>(::dlsym(handle, libreoffice::kModuleEntry));
    const libreoffice::Module* module = entry ? entry(libreoffice::kModuleVersion) : nullptr;
    if (!module)
        throw ModuleNotInstalled("Quillmend's LibreOffice support (" + file.string()
                                 + ") is not of this version of Quillmend.");
    loaded.emplace(file, module);
    return *module;
}

} // namespace provider
