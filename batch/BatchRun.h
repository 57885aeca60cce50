#pragma once

// The "Start Changing" click: one pass over the document list, asking the chosen
// operation's questions and calling its routine for every entry.

#include "core/Pointer.h"
#include "operations/Catalogue.h"
#include "operations/OperationContext.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace core {
class ModalUi;
class Procedure;
} // namespace core

namespace batch {

// What the run needs of the window besides the routines' context; the progress bar
// is the context's.
class RunHost {
public:
    virtual ~RunHost() = default;
    virtual int EntryCount() = 0;
    virtual QString EntryText(int position) = 0; // 1-based
    virtual int ChooserIndex() = 0; // the chosen catalogue position; -1 for none
    virtual void SetPointer(core::Pointer pointer) = 0;
};

class BatchRun {
public:
    BatchRun(RunHost& host, core::ModalUi& ui, operations::OperationContext& context,
             std::span<const operations::CatalogueEntry> catalogue = operations::Catalogue());

    void PushButton7_Click();
    bool RunInProgress() const { return m_runInProgress; }

    // The statement numbers of an entry's test and call (0 for the separator).
    static int TestStatement(std::span<const operations::CatalogueEntry> catalogue, std::size_t index);

private:
    void RunOperation(core::Procedure& proc, const QString& path);
    // The answers to the entry's prompts, asked one by one; nullopt when one is left empty.
    std::optional<QStringList> AskAnswers(const operations::CatalogueEntry& entry);

    RunHost& m_host;
    core::ModalUi& m_ui;
    operations::OperationContext& m_context;
    std::span<const operations::CatalogueEntry> m_catalogue;
    bool m_runInProgress = false;
};

} // namespace batch
