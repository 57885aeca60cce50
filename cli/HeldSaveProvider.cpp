#include "cli/HeldSaveProvider.h"

#include "docx/Engine.h"

namespace cli {

namespace {

class HeldDocument : public word::Document {
public:
    HeldDocument(std::shared_ptr<word::Document> inner, HeldSaveProvider& owner)
        : m_inner(std::move(inner)), m_owner(owner)
    {
    }
    int ProtectionType() override { return m_inner->ProtectionType(); }
    void Unprotect() override { m_inner->Unprotect(); }
    std::u16string Name() override { return m_inner->Name(); }
    std::shared_ptr<word::Frames> Frames() override { return m_inner->Frames(); }
    std::shared_ptr<word::Paragraphs> Paragraphs() override { return m_inner->Paragraphs(); }
    std::shared_ptr<word::Range> Range() override { return m_inner->Range(); }
    std::shared_ptr<word::StoryRanges> StoryRanges() override { return m_inner->StoryRanges(); }
    void SaveAs(const std::filesystem::path& path) override { m_owner.HoldSave(m_inner, path); }

private:
    std::shared_ptr<word::Document> m_inner;
    HeldSaveProvider& m_owner;
};

std::shared_ptr<word::Document> Held(std::shared_ptr<word::Document> document, HeldSaveProvider& owner)
{
    if (!document)
        return nullptr;
    return std::make_shared<HeldDocument>(std::move(document), owner);
}

class HeldDocuments : public word::Documents {
public:
    HeldDocuments(std::shared_ptr<word::Documents> inner, HeldSaveProvider& owner)
        : m_inner(std::move(inner)), m_owner(owner)
    {
    }
    std::shared_ptr<word::Document> Open(const std::filesystem::path& path) override
    {
        return Held(m_inner->Open(path), m_owner);
    }

private:
    std::shared_ptr<word::Documents> m_inner;
    HeldSaveProvider& m_owner;
};

class HeldApplication : public word::Application {
public:
    HeldApplication(std::shared_ptr<word::Application> inner, HeldSaveProvider& owner)
        : m_inner(std::move(inner)), m_owner(owner)
    {
    }
    std::shared_ptr<word::Documents> Documents() override
    {
        auto documents = m_inner->Documents();
        if (!documents)
            return nullptr;
        return std::make_shared<HeldDocuments>(std::move(documents), m_owner);
    }
    std::shared_ptr<word::Document> ActiveDocument() override
    {
        return Held(m_inner->ActiveDocument(), m_owner);
    }
    std::shared_ptr<word::Window> ActiveWindow() override { return m_inner->ActiveWindow(); }
    std::shared_ptr<word::Selection> Selection() override { return m_inner->Selection(); }
    std::u16string Name() override { return m_inner->Name(); }
    // The instance stays until the command line has decided about the save.
    void Quit() override {}

private:
    std::shared_ptr<word::Application> m_inner;
    HeldSaveProvider& m_owner;
};

} // namespace

HeldSaveProvider::~HeldSaveProvider()
{
    QuitAll();
}

std::shared_ptr<word::Application> HeldSaveProvider::CreateObject()
{
    auto instance = docx::CreateApplication();
    if (!instance)
        throw word::Error("The document engine could not be started.");
    m_instances.push_back(instance);
    return std::make_shared<HeldApplication>(std::move(instance), *this);
}

std::shared_ptr<word::Application> HeldSaveProvider::GetObject()
{
    throw word::Error("No running instance to attach to.");
}

void HeldSaveProvider::HoldSave(std::shared_ptr<word::Document> document, const std::filesystem::path& path)
{
    m_saveDocument = std::move(document);
    m_savePath = path;
}

void HeldSaveProvider::CommitSave()
{
    if (m_saveDocument)
        m_saveDocument->SaveAs(m_savePath);
}

void HeldSaveProvider::QuitAll() noexcept
{
    m_saveDocument.reset();
    for (auto& instance : m_instances) {
        try {
            instance->Quit();
        } catch (...) {
        }
    }
    m_instances.clear();
}

} // namespace cli
