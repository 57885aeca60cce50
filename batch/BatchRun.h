#pragma once

// The "Start Changing" click: one pass over the document list, calling the chosen
// operation's routine for every entry.

#include "operations/Catalogue.h"
#include "operations/OperationContext.h"

#include <QString>

#include <span>

namespace core {
class Procedure;
}

namespace batch {

inline constexpr const char* kBatchRunLocation = "in Kestrine2021/08/31.Form1.PushButton7_Click ";

// What the run needs of the window.
class RunHost {
public:
    virtual ~RunHost() = default;
    virtual int EntryCount() = 0;
    virtual QString EntryText(int position) = 0; // 1-based
    virtual QString ChooserText() = 0;
    virtual void SetPointer(int pointer) = 0;    // 0 default, 11 hourglass
    virtual void SetProgressValue(double percent) = 0;
    virtual void SetProgressText(const QString& text) = 0;
};

class BatchRun {
public:
    BatchRun(RunHost& host, operations::OperationContext& context,
             std::span<const operations::CatalogueEntry> catalogue = operations::Catalogue());

    void PushButton7_Click();
    bool RunInProgress() const { return m_runInProgress; }

    // The statement numbers of an entry's test and call (0 for the separator).
    static int TestStatement(std::span<const operations::CatalogueEntry> catalogue, std::size_t index);

private:
    void RunOperation(core::Procedure& proc, const QString& path);

    RunHost& m_host;
    operations::OperationContext& m_context;
    std::span<const operations::CatalogueEntry> m_catalogue;
    bool m_runInProgress = false;
};

} // namespace batch
