#include "docx/Engine.h"

// Placeholder until the engine lands: an application that refuses every document.
namespace docx {

namespace {

class NoDocuments : public word::Documents {
public:
    std::shared_ptr<word::Document> Open(const std::filesystem::path& path) override
    {
        throw word::Error("Cannot open \"" + path.filename().string() + "\": documents cannot be opened yet.");
    }
};

class RefusingApplication : public word::Application {
public:
    std::shared_ptr<word::Documents> Documents() override { return std::make_shared<NoDocuments>(); }
    std::shared_ptr<word::Document> ActiveDocument() override { throw word::Error("No document is open."); }
    std::shared_ptr<word::Window> ActiveWindow() override { throw word::Error("No document is open."); }
    std::shared_ptr<word::Selection> Selection() override { throw word::Error("No document is open."); }
    std::u16string Name() override { return u"Microsoft Word"; }
    void Quit() override {}
};

} // namespace

std::shared_ptr<word::Application> CreateApplication(const Limits&)
{
    return std::make_shared<RefusingApplication>();
}

} // namespace docx
