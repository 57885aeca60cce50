#include "batch/BatchRun.h"

#include "automation/Word1.h"
#include "operations/AddRemove.h"
#include "operations/WordQuestions.h"
#include "core/AppTitle.h"
#include "core/ErrorReport.h"
#include "core/ModalUi.h"

namespace batch {

BatchRun::BatchRun(RunHost& host, core::ModalUi& ui, operations::OperationContext& context,
                   std::span<const operations::CatalogueEntry> catalogue)
    : m_host(host)
    , m_ui(ui)
    , m_context(context)
    , m_catalogue(catalogue)
{
}

int BatchRun::TestStatement(std::span<const operations::CatalogueEntry> catalogue, std::size_t index)
{
    if (index >= catalogue.size() || catalogue[index].IsSeparator())
        return 0;
    int statement = 116;
    for (std::size_t i = 0; i < index; ++i) {
        if (!catalogue[i].IsSeparator())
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

    core::Procedure proc(m_context.reporter,
                         core::LocationText(QStringLiteral("Form1"), QStringLiteral("PushButton7_Click")));
    const auto tell = [&](const QString& text) {
        m_ui.Message(text, core::AppTitle(), core::MessageIcon::None, core::MessageButtons::Ok);
    };

    if (proc.Test(104, [&] { return m_host.EntryCount() == 0; })) {
        proc.Do(178, [&] { tell(QStringLiteral("No files added.")); });
        return;
    }
    if (proc.Test(106, [&] { return operations::CancelForOpenWord(m_context.word, m_ui); }))
        return;

    proc.For(
        108, 1, [&] { return m_host.EntryCount(); }, 176,
        [&](int position) {
            // Entries removed while a routine yielded: nothing is left at this position.
            try {
                if (position > m_host.EntryCount())
                    return false;
            } catch (...) {
            }
            proc.Do(110, [&] { m_host.SetPointer(core::Pointer::Hourglass); });
            QString path;
            proc.Do(112, [&] { path = m_host.EntryText(position); });
            proc.Do(114, [&] { m_host.SetPointer(core::Pointer::Hourglass); });
            RunOperation(proc, path);
            proc.Do(168, [&] { m_host.SetPointer(core::Pointer::Default); });
            proc.Do(170, [&] { m_context.progress.SetValue(0); });
            proc.Do(172, [&] { m_context.progress.SetText(QStringLiteral("Progress Bar")); });
            proc.Do(174, [&] { tell(QStringLiteral("Done.")); });
            return true;
        });
}

void BatchRun::RunOperation(core::Procedure& proc, const QString& path)
{
    const int index = m_host.ChooserIndex();
    if (index < 0)
        return;
    const int test = TestStatement(m_catalogue, static_cast<std::size_t>(index));
    if (test == 0)
        return;
    const auto& entry = m_catalogue[static_cast<std::size_t>(index)];
    // The chooser is read at the test; the routine is called at the statement after it.
    proc.Do(test + 2, [&] {
        const auto answers = AskAnswers(entry);
        if (!answers)
            return;
        const operations::Outcome outcome = entry.routine(path, *answers, m_context);
        if (outcome.stillProtected && outcome.protectedName) {
            try {
                m_ui.Message(
                    QString::fromStdU16String(automation::ProtectedMessage(outcome.protectedName->toStdU16String())),
                    core::AppTitle(), core::MessageIcon::None, core::MessageButtons::Ok);
            } catch (...) {
                // as before: the protection check passes over its own failures
            }
        }
    });
}

std::optional<QStringList> BatchRun::AskAnswers(const operations::CatalogueEntry& entry)
{
    QStringList answers;
    const auto ask = [&](const operations::Prompt& prompt) {
        return m_ui.Prompt(QString::fromUtf8(prompt.text), core::AppTitle(), QString());
    };
    if (entry.promptReport == operations::PromptReport::ByRoutine) {
        // Asked as the routine's first statement: a failure is reported under the routine's name.
        core::Procedure own(m_context.reporter, operations::RoutineLocation(QString::fromLatin1(entry.routineName)));
        for (const auto& prompt : entry.prompts) {
            QString answer;
            own.Do(operations::kPromptStatement, [&] { answer = ask(prompt); });
            if (own.Test(operations::kPromptTestStatement, [&] { return operations::LeavesDocumentAlone(answer); }))
                return std::nullopt;
            answers << answer;
        }
        return answers;
    }
    for (const auto& prompt : entry.prompts) {
        QString answer = ask(prompt);
        if (operations::LeavesDocumentAlone(answer))
            return std::nullopt;
        answers << answer;
    }
    return answers;
}

} // namespace batch
