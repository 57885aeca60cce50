// libFuzzer target: an arbitrary file through open, story text, replace-all,
// text assignment and save. Every failure must be a described error.

#include "docx/Engine.h"
#include "docx/Package.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path& WorkDir()
{
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "quillmend-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return fs::path(pattern);
    }();
    return dir;
}

docx::Limits FuzzLimits()
{
    docx::Limits limits;
    limits.maxPartBytes = 32u << 20;
    limits.maxTotalBytes = 64u << 20;
    return limits;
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

void ThroughEngine(const fs::path& in, const fs::path& out)
{
    auto app = docx::CreateApplication(FuzzLimits());
    auto document = app->Documents()->Open(in);
    auto stories = document->StoryRanges();
    const int count = stories->Count();
    for (int i = 1; i <= count; ++i) {
        int guard = 0;
        for (auto range = stories->Item(i); range && guard < 1000; range = range->NextStoryRange(), ++guard) {
            range->Text();
            auto find = range->Find();
            find->SetText(u"e");
            find->Replacement()->SetText(u"ee");
            find->SetWrap(word::wdFindStop);
            find->Execute(word::wdReplaceAll);
            find->SetText(u"^p^p");
            find->Replacement()->SetText(u"^p");
            find->Execute(word::wdReplaceAll);
        }
    }
    auto main = document->Range();
    main->SetText(u"x" + main->Text() + u"\ty");
    auto paragraphs = document->Paragraphs();
    if (paragraphs->Count() > 0)
        paragraphs->Item(1)->Range()->SetText(u"first");
    document->SaveAs(out);
    app->Quit();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path in = WorkDir() / "in.docx";
    const fs::path out = WorkDir() / "out.docx";
    {
        std::ofstream file(in, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        ThroughPackage(in, out);
    } catch (const docx::PackageError&) {
    }
    try {
        ThroughEngine(in, out);
    } catch (const word::Error&) {
    } catch (const docx::PackageError&) {
    }
    return 0;
}
