#include "tests/support/OfficeConvert.h"

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace fs = std::filesystem;

fs::path OfficeProgram()
{
#ifdef QUILLMEND_SOFFICE
    if (fs::exists(QUILLMEND_SOFFICE))
        return QUILLMEND_SOFFICE;
#endif
    return {};
}

fs::path ConvertWithOffice(const fs::path& source, const std::string& extension, const fs::path& outDir)
{
    const fs::path office = OfficeProgram();
    if (office.empty())
        return {};
    const std::string command = "'" + office.string() + "' --headless --norestore -env:UserInstallation=file://"
                                + (outDir / "converter-profile").string() + " --convert-to " + extension + " --outdir '"
                                + outDir.string() + "' '" + source.string() + "' >/dev/null 2>&1";
    const fs::path result = outDir / source.filename().replace_extension(extension);
    if (std::system(command.c_str()) != 0 || !fs::exists(result))
        throw std::runtime_error("LibreOffice could not convert " + source.string() + " to " + extension);
    return result;
}

} // namespace testsupport
