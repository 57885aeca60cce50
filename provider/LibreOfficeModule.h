#pragma once

// Finds and loads the LibreOffice back end's module (libreoffice/Module.h) when the first
// document that needs it comes; once loaded, it stays for the life of the process.

#include "libreoffice/Module.h"

#include <filesystem>

namespace provider {

// There is no module (the quillmend package installed without quillmend-libreoffice), or
// it is not of this build; what() says which, as a sentence.
class ModuleNotInstalled : public word::Error {
public:
    using word::Error::Error;
};

// Where the module is installed: lib/quillmend beside the running program's folder
// (<program folder>/../lib/quillmend), as in the build tree and below /usr.
std::filesystem::path InstalledLibreOfficeModule();

// The module in this file. Throws ModuleNotInstalled when there is none or it is of
// another version, libreoffice::OfficeUnavailable when it cannot be loaded (LibreOffice's
// own libraries missing).
const libreoffice::Module& LoadLibreOfficeModule(const std::filesystem::path& file);

} // namespace provider
