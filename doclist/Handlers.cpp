#include "doclist/Handlers.h"

#include "core/FolderWalk.h"
#include "doclist/DocumentList.h"
#include "core/NormalizePath.h"
#include "core/AppTitle.h"
#include "core/DocumentFormats.h"
#include "core/ErrorReport.h"
#include "core/ModalUi.h"
#include "core/SettingsStore.h"

#include <QDir>

namespace doclist {

namespace {

const QChar kNul(u'\0');

// Splits a full path into its folder (a root keeps its separator) and its name.
std::pair<QString, QString> SplitPath(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    const qsizetype cut = native.lastIndexOf(QDir::separator());
    if (cut < 0)
        return {QString(), native};
    QString folder = native.left(cut);
    if (folder.isEmpty() || folder.endsWith(QLatin1Char(':')))
        folder += QDir::separator();
    return {folder, native.mid(cut + 1)};
}

} // namespace

QString JoinedOpenDialogResult(const QStringList& files)
{
    if (files.size() == 1)
        return files.front();
    QString joined = files.isEmpty() ? QString() : SplitPath(files.front()).first;
    for (const QString& file : files)
        joined += kNul + SplitPath(file).second;
    return joined;
}

void PushButton1_Click(DocumentList& list, DocListHost& host)
{
    core::Procedure proc(host.reporter,
                         core::LocationText(QStringLiteral("Form1"), QStringLiteral("PushButton1_Click")));
    proc.Do(100, [&] {
        if (!host.IsBusy())
            list.clear();
    });
}

void PushButton3_Click(DocumentList& list, DocListHost& host)
{
    core::Procedure proc(host.reporter,
                         core::LocationText(QStringLiteral("Form1"), QStringLiteral("PushButton3_Click")));
    core::OpenDialogRequest request;
    request.title = QStringLiteral("Add File(s) - Hold Ctrl to select multiple files");
    // After the two it always offered: one that also shows what goes through LibreOffice.
    request.filters
        = {QStringLiteral("Word Documents (*.do*)"), QStringLiteral("All Files (*.*)"), core::ChangedDocumentsFilter()};
    request.multiSelect = true;

    QStringList files;
    proc.Do(112, [&] { files = host.ui.OpenFiles(request); });
    if (files.isEmpty())
        return;
    if (JoinedOpenDialogResult(files).size() > kOpenDialogResultRoom) {
        host.ui.Message(QStringLiteral("You've selected too many files to add.") + QStringLiteral("\r\r")
                            + QStringLiteral("Please try adding via the \"Add All\" button."),
                        core::AppTitle(), core::MessageIcon::None, core::MessageButtons::Ok);
        return;
    }
    if (files.size() == 1) {
        proc.Do(122, [&] { list.AddEntry(files.front()); });
        return;
    }
    for (const QString& file : std::as_const(files)) {
        const auto [folder, name] = SplitPath(file);
        QString path;
        if (!proc.Do(138, [&] { path = core::NormalizePath(folder + QDir::separator() + name); }))
            continue;
        proc.Do(140, [&] { list.AddEntry(path); });
    }
}

void PushButton6_Click(DocumentList& list, DocListHost& host)
{
    core::Procedure proc(host.reporter,
                         core::LocationText(QStringLiteral("Form1"), QStringLiteral("PushButton6_Click")));
    QString answer;
    proc.Do(100, [&] {
        answer = host.ui.Prompt(QStringLiteral("Enter file extension to load:") + QStringLiteral("\r\r")
                                    + QStringLiteral("(* for all files, txt for all txt files, doc for all doc "
                                                     "files, etc.)"),
                                core::AppTitle(),
                                host.settings.Read(QStringLiteral("Extension"), core::ChangedDocumentsPromptAnswer()));
        if (!answer.isEmpty())
            host.settings.Write(QStringLiteral("Extension"), answer);
    });
    if (answer.isEmpty())
        return;

    QString folder;
    proc.Do(104, [&] {
        const QString last = host.settings.Read(QStringLiteral("LastFolder"), QString());
        folder = host.ui.BrowseForFolder(QStringLiteral("Please select folder:"), last);
    });
    if (folder.isEmpty())
        return;
    proc.Do(334, [&] { host.settings.Write(QStringLiteral("LastFolder"), folder); });

    proc.Do(112, [&] { host.setPointer(core::Pointer::Hourglass); });
    QStringList files;
    proc.Do(116, [&] {
        core::WalkHooks hooks;
        hooks.yield = host.processEvents;
        hooks.reporter = &host.reporter;
        files = core::AcceptedFilesInTree(folder, core::ExtensionPattern(answer), hooks);
    });
    for (const QString& file : std::as_const(files))
        proc.Do(132, [&] { list.AddEntry(file); });
    proc.Do(136, [&] { host.setPointer(core::Pointer::Default); });
}

} // namespace doclist
