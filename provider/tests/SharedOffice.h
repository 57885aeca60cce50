#pragma once

// The office that the office tests share. ctest starts it once, before the first test
// of the group (`quillmend_test_office start`), and ends it after the last; each test
// program finds it through QUILLMEND_TEST_OFFICE, a folder that also holds what the
// group makes once. Run on its own (outside ctest), a test starts offices of its own.

#include "provider/RoutingProvider.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace officetest {

// The shared office's UNO connection, or empty outside the group.
std::string SharedOffice();

// Options for a provider that changes (or reads) documents with the given engine,
// in the shared office where there is one.
provider::RoutingOptions OfficeOptions(provider::Engine engine = provider::Engine::Auto);

// A folder that `make` fills once for the whole group: the first test program to ask
// makes it while the others wait, and each reads it. Outside the group a folder of
// this process's own, made here. A `make` that throws leaves it for the next to try.
std::filesystem::path MadeOnce(const std::string& name, const std::function<void(const std::filesystem::path&)>& make);

// source saved by the office's own filter for extension ("odt", "doc", "rtf") into
// outDir: in the shared office, else by the office's command line. Answers the new
// file; throws std::runtime_error when the office cannot read or write it.
std::filesystem::path ConvertInOffice(const std::filesystem::path& source, const std::string& extension,
                                      const std::filesystem::path& outDir);
// The same for several documents at once (their file names must differ). With
// whatItCan, a document the office cannot read is left out of the answer instead.
std::vector<std::filesystem::path> ConvertAllInOffice(const std::vector<std::filesystem::path>& sources,
                                                      const std::string& extension,
                                                      const std::filesystem::path& outDir, bool whatItCan = false);

} // namespace officetest
