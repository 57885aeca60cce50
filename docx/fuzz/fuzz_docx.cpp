// libFuzzer target: an arbitrary file through open, story text, replace-all,
// text assignment and save. Every failure must be a described error. An input
// that starts with '<' is taken as the main part's XML and packed into a valid
// package first, so mutations reach the text model instead of failing the CRC.

#include "docx/Engine.h"
#include "docx/Estimate.h"
#include "docx/Package.h"
#include "stories/ZipPackage.h"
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
    static const std::string types
        = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
          R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
          R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
          R"(<Default Extension="xml" ContentType="application/xml"/>)"
          R"(<Override PartName="/word/document.xml" )"
          R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";
    static const std::string rels
        = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
          R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
          R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" )"
          R"(Target="word/document.xml"/></Relationships>)";
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    const std::pair<const char*, std::string> entries[] = {
        {"[Content_Types].xml", types},
        {"_rels/.rels", rels},
        {"word/document.xml", std::string(reinterpret_cast<const char*>(data), size)},
    };
    for (const auto& [name, content] : entries) {
        zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
        if (!source || zip_file_add(zip, name, source, 0) < 0) {
            zip_source_free(source);
            zip_discard(zip);
            return false;
        }
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        return false;
    }
    return true;
}

void ThroughPackage(const fs::path& in, const fs::path& out)
{
    auto package = docx::Package::Open(in, FuzzLimits());
    for (const auto& name : package->PartNames()) {
        const std::string type = package->ContentType(name);
        if (type.size() >= 3 && type.compare(type.size() - 3, 3, "xml") == 0)
            package->Xml(name);
        package->Relationships(name);
    }
    package->MarkChanged(package->MainPartName());
    const std::string header = package->UnusedPartName("word/header%d.xml");
    package->AddXmlPart(header, "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml");
    package->AddRelationship(package->MainPartName(),
                             "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header",
                             header.substr(header.rfind('/') + 1));
    package->SaveAs(out);
    docx::Package::Open(out, FuzzLimits());
}

// The estimate a run makes before opening, of a change chosen by the input: it scans
// the main part's bytes as they are.
void EstimateAsChanged(const fs::path& in, const std::uint8_t* data, std::size_t size)
{
    using Edits = word::ChangeCost::Edits;
    word::ChangeCost change;
    const std::uint8_t pick = size > 1 ? data[size - 1] : 0;
    change.recorded = pick % 2 == 1;
    switch (pick / 2 % 4) {
    case 0: change.edits = Edits::LineStart; break;
    case 1:
        change.edits = Edits::KeepCharacters;
        change.characters = u"abc \r";
        break;
    case 2: change.replacements = {{u"e", u"^p"}, {u"&", u""}, {u"^p", u"x"}}; break;
    default:
        change.regex = true;
        change.replacements = {{u"(a|b)+c?", u"$1"}, {u"[", u""}};
        break;
    }
    docx::EstimatedMemory(in, change);
}

void ThroughEngine(const fs::path& in, const fs::path& out, bool recorded)
{
    auto app = docx::CreateApplication(FuzzLimits());
    fuzzing::DriveEngine(*app, in, out, recorded);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path in = fuzzing::WorkDir("fuzz") / "in.docx";
    const fs::path out = fuzzing::WorkDir("fuzz") / "out.docx";
    if (size > 0 && data[0] == '<') {
        if (!WriteWrapped(in, data, size))
            return 0;
    } else {
        std::ofstream file(in, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // As a run has it: what the estimate read is there for the opening that follows to take.
    stories::ReadAhead readAhead;
    EstimateAsChanged(in, data, size);
    try {
        ThroughPackage(in, out);
    } catch (const docx::Error&) {
    }
    try {
        ThroughEngine(in, out, size % 2 == 1);
    } catch (const word::Error&) {
        // the only type the engine lets out: anything else is a finding
    }
    return 0;
}
