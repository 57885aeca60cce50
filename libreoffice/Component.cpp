#include "libreoffice/Component.h"

#include "libreoffice/LibreOffice.h"
#include "libreoffice/Office.h"

#include <com/sun/star/container/XSet.hpp>

#include <dlfcn.h>

#include <fstream>

namespace libreoffice {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDescription = "quillmend-office.component";
constexpr const char* kTypes = "quillmend-office.rdb";

} // namespace

fs::path ComponentFolder()
{
    // Beside the code that runs this (a module of its own), or in lib/quillmend beside the
    // program's folder (the build tree, or /usr/bin with /usr/lib/quillmend).
    Dl_info info{};
    std::error_code error;
    if (::dladdr(reinterpret_cast<void*>(&ComponentFolder), &info) != 0 && info.dli_fname) {
        const fs::path self = fs::canonical(info.dli_fname, error);
        if (!error) {
            for (const fs::path& folder : {self.parent_path(), self.parent_path().parent_path() / "lib/quillmend"})
                if (fs::exists(folder / kDescription, error))
                    return folder;
        }
    }
    throw OfficeUnavailable("Quillmend's component for LibreOffice (" + std::string(kDescription)
                            + ") is not installed beside the program.");
}

namespace {

// The office's build, as its version file names it.
std::string BuildId(const fs::path& programFolder)
{
    std::ifstream version(programFolder / "versionrc");
    for (std::string line; std::getline(version, line);)
        if (line.rfind("buildid=", 0) == 0)
            return line.substr(8);
    return {};
}

} // namespace

void AddComponentTypes(const Reference<css::uno::XComponentContext>& context)
{
    const Reference<css::container::XSet> types(
        context->getValueByName("/singletons/com.sun.star.reflection.theTypeDescriptionManager"), UNO_QUERY_THROW);
    types->insert(css::uno::Any(FileUrl(ComponentFolder() / kTypes)));
}

void InstallComponent(const fs::path& profile, const fs::path& programFolder)
{
    // The file an installed extension's components and types are listed in, which the
    // office reads at start through its bootstrap variables (lounorc's PKG_UserUnoFile).
    const fs::path folder = ComponentFolder();
    const fs::path registry
        = profile / "user/uno_packages/cache/registry/com.sun.star.comp.deployment.component.PackageRegistryBackend";
    fs::create_directories(registry);
    std::ofstream unorc(registry / "unorc");
    unorc << "[Bootstrap]\n"
          << "UNO_SERVICES=" << ToUtf8(FileUrl(folder / kDescription)) << "\n"
          << "UNO_TYPES=" << ToUtf8(FileUrl(folder / kTypes)) << "\n";
    // An office that finds a profile of another build (or none) clears its extensions first.
    fs::create_directories(profile / "user/extensions");
    std::ofstream buildId(profile / "user/extensions/buildid");
    buildId << BuildId(programFolder);
    if (!unorc.flush() || !buildId.flush())
        throw OfficeUnavailable(
            "LibreOffice could not be prepared: the profile's component list could not be written.");
}

} // namespace libreoffice
