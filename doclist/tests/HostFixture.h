#pragma once

// A document list with a host around it, as the main window provides them, but
// with the scripted modal seam and a settings file of the test's own.

#include "doclist/DocListHost.h"
#include "doclist/DocumentList.h"
#include "core/ErrorReport.h"
#include "core/SettingsStore.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/ScriptedModalUi.h"

#include <QCoreApplication>

#include <memory>

namespace doclisttest {

using testsupport::RecordingReporter;

struct HostFixture {
    testsupport::TempDir tmp;
    testsupport::ScriptedModalUi ui;
    RecordingReporter reporter;
    core::SettingsStore settings{QString::fromStdString((tmp / "settings.ini").string())};
    core::Pointer pointer = core::Pointer::Default;
    QList<core::Pointer> pointerHistory;
    std::unique_ptr<doclist::DocumentList> list = std::make_unique<doclist::DocumentList>();
    doclist::DocListHost host{ui,
                              reporter,
                              settings,
                              [this] { return pointer; },
                              [this](core::Pointer value) {
                                  pointer = value;
                                  pointerHistory.append(value);
                              },
                              [] { QCoreApplication::processEvents(); },
                              QString::fromStdString(tmp.path().string()),
                              nullptr};

    HostFixture()
    {
        list->SetBusyProbe([this] { return pointer == core::Pointer::Hourglass; });
        list->SetWindowPointerSetter([this](core::Pointer value) { pointer = value; });
        list->SetProgramFolder(host.programFolder);
    }
    void Fill(const QStringList& entries)
    {
        for (const QString& entry : entries)
            list->AddEntry(entry);
    }
};

} // namespace doclisttest
