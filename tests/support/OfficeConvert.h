#pragma once

// Documents in LibreOffice's formats for tests, made from generated .docx files
// by LibreOffice's own command line (with a profile of its own).

#include <filesystem>
#include <string>

namespace testsupport {

// The office program the build found, or empty when built without LibreOffice.
std::filesystem::path OfficeProgram();

// source converted to extension ("doc", "rtf", "odt") in outDir; empty when there is
// no office to do it. Throws std::runtime_error when the office fails.
std::filesystem::path ConvertWithOffice(const std::filesystem::path& source, const std::string& extension,
                                        const std::filesystem::path& outDir);

} // namespace testsupport
