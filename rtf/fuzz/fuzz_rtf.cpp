// libFuzzer target: an arbitrary file through the RTF engine: the memory estimate,
// open, every story's text, replace-alls, text assignments, page one's header and
// footer, save, and the saved file opened again. Every failure must be a described
// error. An input that does not start with "{\rtf" gets that start, so that
// mutations reach the reader rather than its first check.

#include "rtf/Engine.h"
#include "stories/fuzz/DriveEngine.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path in = fuzzing::WorkDir("fuzz-rtf") / "in.rtf";
    const fs::path out = fuzzing::WorkDir("fuzz-rtf") / "out.rtf";
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream file(in, std::ios::binary | std::ios::trunc);
        if (!bytes.starts_with("{\\rtf"))
            file << "{\\rtf1";
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    rtf::EstimatedMemory(in);
    try {
        auto app = rtf::CreateApplication(fuzzing::FuzzLimits());
        fuzzing::DriveEngine(*app, in, out, size % 2 == 1);
        // What was saved opens again.
        rtf::CreateApplication(fuzzing::FuzzLimits())->Documents()->Open(out)->Range()->Text();
    } catch (const word::Error&) {
        // the only type the engine lets out: anything else is a finding
    }
    return 0;
}
