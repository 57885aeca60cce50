#pragma once

// Gives the routines the built-in engine, one new instance per document, but
// holds back their save and quit: the command line decides afterwards whether
// the document is written at all (not for a dry run, nothing that changed, or a
// failure on the way) and backs the original up first.

#include "automation/WordAutomation.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace cli {

class HeldSaveProvider : public word::Provider {
public:
    HeldSaveProvider() = default;
    ~HeldSaveProvider() override;
    HeldSaveProvider(const HeldSaveProvider&) = delete;
    HeldSaveProvider& operator=(const HeldSaveProvider&) = delete;

    std::shared_ptr<word::Application> CreateObject() override;
    std::shared_ptr<word::Application> GetObject() override;

    bool EngineStarted() const { return !m_instances.empty(); }
    bool SaveRequested() const { return m_saveDocument != nullptr; }
    const std::filesystem::path& SavePath() const { return m_savePath; }
    // Writes the document the routine asked to save, as it asked. Throws word::Error.
    void CommitSave();
    // Ends every instance the routine started; never throws.
    void QuitAll() noexcept;

    // Called by the wrappers.
    void HoldSave(std::shared_ptr<word::Document> document, const std::filesystem::path& path);

private:
    std::vector<std::shared_ptr<word::Application>> m_instances;
    std::shared_ptr<word::Document> m_saveDocument;
    std::filesystem::path m_savePath;
};

} // namespace cli
