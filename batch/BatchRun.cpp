#include "batch/BatchRun.h"

#include "automation/Word1.h"
#include "core/AppTitle.h"
#include "core/ErrorReport.h"
#include "core/ModalUi.h"

namespace batch {

namespace {

constexpr int kPointerDefault = 0;
constexpr int kPointerHourglass = 11;

bool Holds(const operations::CatalogueEntry& entry, const QString& chooserText)
{
    const QString caption = QString::fromUtf8(entry.caption);
    switch (entry.test) {
    case operations::CaptionTest::Contains:
        return chooserText.contains(caption, Qt::CaseSensitive);
    case operations::CaptionTest::Equals:
        return chooserText == caption;
    case operations::CaptionTest::None:
        break;
    }
    return false;
}

} // namespace

BatchRun::BatchRun(RunHost& host, operations::OperationContext& context,
                   std::span<const operations::CatalogueEntry> catalogue)
    : m_host(host), m_context(context), m_catalogue(catalogue)
{
}

int BatchRun::TestStatement(std::span<const operations::CatalogueEntry> catalogue, std::size_t index)
{
    if (index >= catalogue.size() || catalogue[index].test == operations::CaptionTest::None)
        return 0;
    int statement = 116;
    for (std::size_t i = 0; i < index; ++i) {
        if (catalogue[i].test != operations::CaptionTest::None)
            statement += 4;
    }
    return statement;
}

void BatchRun::PushButton7_Click()
{
    if (m_runInProgress)
        return;
    m_runInProgress = true;
    struct EndOfRun {
        bool& flag;
        ~EndOfRun() { flag = false; }
    } endOfRun{m_runInProgress};

    core::Procedure proc(m_context.reporter, QString::fromLatin1(kBatchRunLocation));
    const auto tell = [&](const QString& text) {
        m_context.ui.Message(text, core::AppTitle(), core::MessageIcon::None, core::MessageButtons::Ok);
    };

    if (proc.Test(104, [&] { return m_host.EntryCount() == 0; })) {
        proc.Do(178, [&] { tell(QStringLiteral("No files added.")); });
        return;
    }
    if (proc.Test(106, [&] { return automation::CancelForOpenWord(m_context.word, m_context.ui); }))
        return;

    proc.For(108, 1, [&] { return m_host.EntryCount(); }, 176, [&](int position) {
        // Entries removed while a routine yielded: nothing is left at this position.
        try {
            if (position > m_host.EntryCount())
                return false;
        } catch (...) {
        }
        proc.Do(110, [&] { m_host.SetPointer(kPointerHourglass); });
        QString path;
        proc.Do(112, [&] { path = m_host.EntryText(position); });
        proc.Do(114, [&] { m_host.SetPointer(kPointerHourglass); });
        RunOperation(proc, path);
        proc.Do(168, [&] { m_host.SetPointer(kPointerDefault); });
        proc.Do(170, [&] { m_host.SetProgressValue(0); });
        proc.Do(172, [&] { m_host.SetProgressText(QStringLiteral("Progress Bar")); });
        proc.Do(174, [&] { tell(QStringLiteral("Done.")); });
        return true;
    });
}

void BatchRun::RunOperation(core::Procedure& proc, const QString& path)
{
    for (std::size_t i = 0; i < m_catalogue.size(); ++i) {
        const auto& entry = m_catalogue[i];
        const int test = TestStatement(m_catalogue, i);
        if (test == 0)
            continue;
        if (proc.Test(test, [&] { return Holds(entry, m_host.ChooserText()); })) {
            proc.Do(test + 2, [&] {
                if (entry.routine)
                    entry.routine(path, m_context);
            });
            return;
        }
    }
}

} // namespace batch
