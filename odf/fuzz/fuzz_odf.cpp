// libFuzzer target: an arbitrary file through the OpenDocument engine: open, every
// story's text, replace-alls, text assignments, page one's header and footer, save,
// and the saved file opened again. Every failure must be a described error. An input
// that starts with '<' is taken as content.xml and packed into a valid package first,
// so mutations reach the text model instead of failing a CRC.

#include "odf/Engine.h"
#include "odf/Package.h"
#include "stories/fuzz/DriveEngine.h"

#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

using fuzzing::FuzzLimits;

bool WriteWrapped(const fs::path& path, const std::uint8_t* data, std::size_t size)
{
    static const std::string styles
        = R"(<?xml version="1.0" encoding="UTF-8"?><office:document-styles )"
          R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
          R"(xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" )"
          R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:master-styles>)"
          R"(<style:master-page style:name="Standard"><style:header><text:p>head</text:p></style:header>)"
          R"(</style:master-page></office:master-styles></office:document-styles>)";
    static const std::string manifest
        = R"(<?xml version="1.0" encoding="UTF-8"?><manifest:manifest )"
          R"(xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">)"
          R"(<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>)"
          R"(</manifest:manifest>)";
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    const std::pair<const char*, std::string> entries[] = {
        {"mimetype", "application/vnd.oasis.opendocument.text"},
        {"content.xml", std::string(reinterpret_cast<const char*>(data), size)},
        {"styles.xml", styles},
        {"META-INF/manifest.xml", manifest},
    };
    for (const auto& [name, content] : entries) {
        zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
        const zip_int64_t index = source ? zip_file_add(zip, name, source, 0) : -1;
        if (index < 0) {
            zip_source_free(source);
            zip_discard(zip);
            return false;
        }
        if (std::string(name) == "mimetype")
            zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path in = fuzzing::WorkDir("fuzz-odf") / "in.odt";
    const fs::path out = fuzzing::WorkDir("fuzz-odf") / "out.odt";
    if (size > 0 && data[0] == '<') {
        if (!WriteWrapped(in, data, size))
            return 0;
    } else {
        std::ofstream file(in, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    odf::EstimatedMemory(in);
    try {
        auto app = odf::CreateApplication(FuzzLimits());
        fuzzing::DriveEngine(*app, in, out, size % 2 == 1);
        // What was saved opens again.
        odf::CreateApplication(FuzzLimits())->Documents()->Open(out)->Range()->Text();
    } catch (const word::Error&) {
        // the only type the engine lets out: anything else is a finding
    }
    return 0;
}
