#include "shell/Samples.h"

#include "doclist/DocListHost.h"
#include "doclist/DocumentList.h"
#include "core/AppTitle.h"
#include "core/ErrorReport.h"
#include "core/FileExists.h"
#include "core/ModalUi.h"
#include "core/SettingsStore.h"

#include <QDir>

namespace shell {

bool IsInDocumentList(const doclist::DocumentList& list, const QString& path)
{
    bool found = false;
    for (int position = 1; position <= list.Count(); ++position) {
        if (list.EntryText(position) == path)
            found = true;
    }
    return found;
}

void LoadSampleFiles(doclist::DocumentList& list, doclist::DocListHost& host)
{
    const QString recorded = UnscrambleText(host.settings.Read(QString::fromLatin1(kSnapshotKey), QString()),
                                            QString::fromLatin1(kSampleScrambleKey));
    const QStringList parts = recorded.split(QLatin1Char('|'));
    for (const QString& part : parts) {
        if (core::FileExists(part) && !IsInDocumentList(list, part))
            list.AddEntry(part);
    }
    const core::MessageAnswer answer = host.ui.Message(
        QStringLiteral("Would you like this software to open the folder where these sample files are stored (so "
                       "that you can view them before working with them)?"),
        core::AppTitle(), core::MessageIcon::None, core::MessageButtons::YesNo);
    if (answer == core::MessageAnswer::Yes)
        host.ui.OpenFolder(host.programFolder + QDir::separator() + QStringLiteral("Samples"));
}

void PushButton2_Click(doclist::DocumentList& list, doclist::DocListHost& host)
{
    core::Procedure proc(host.reporter,
                         core::LocationText(QStringLiteral("Form1"), QStringLiteral("PushButton2_Click")));
    proc.Do(100, [&] { LoadSampleFiles(list, host); });
}

} // namespace shell
