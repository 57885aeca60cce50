#pragma once

// The main window: the document list and its buttons, the operation chooser, the
// story check boxes, "Start Changing" and the progress bar.

#include "batch/BatchRun.h"
#include "doclist/DocListHost.h"
#include "operations/Catalogue.h"
#include "operations/OperationContext.h"
#include "core/ErrorReport.h"
#include "core/Pointer.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <span>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;

namespace word {
class Provider;
}
namespace doclist {
class DocumentList;
}

namespace core {
class ModalUi;
class SettingsStore;
} // namespace core

namespace shell {

class ProgressBar;

struct Form1Dependencies {
    core::ModalUi& ui;
    core::SettingsStore& settings;
    word::Provider& word;
    QString programFolder; // without a trailing separator
    std::span<const operations::CatalogueEntry> catalogue = operations::Catalogue();
    // Called when a run is over (the provider ends the word processors it started for it).
    std::function<void()> runEnded = {};
};

class Form1 : public QWidget,
              private batch::RunHost,
              private operations::StorySelection,
              private operations::ProgressSink {
    Q_OBJECT
public:
    explicit Form1(Form1Dependencies dependencies, QWidget* parent = nullptr);
    ~Form1() override;

    // Start-up. Answers whether the window is to be shown; false means the program ends.
    bool Form_Load();

    // The hand looks like the default pointer when no hand pointer file was loaded.
    core::Pointer MousePointer() const { return m_pointer; }
    void SetMousePointer(core::Pointer pointer);
    bool HasCustomPointer() const { return m_customCursor.has_value(); }

    void ApplySkin();

    doclist::DocumentList& List() { return *m_list; }
    ProgressBar& Progress() { return *m_progress; }
    doclist::DocListHost& Host() { return m_host; }
    batch::BatchRun& Run() { return m_run; }

    // What closing the window does while a run or a folder walk is under way: the
    // program ends at once (tests replace it).
    void SetProgramEnder(std::function<void()> end) { m_endProgram = std::move(end); }

    // Twips to pixels at the window's logical resolution.
    int Px(int twips) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    int EntryCount() override;
    QString EntryText(int position) override;
    int ChooserIndex() override;
    void SetPointer(core::Pointer pointer) override { SetMousePointer(pointer); }
    bool IsTicked(operations::StoryBox box) override;
    void SetValue(double percent) override;
    void SetText(const QString& text) override;
    void ProcessPendingEvents() override;

    void BuildControls();
    void ConnectHandlers();
    void PlainPointerOver();
    void HandPointerOver();
    void WriteSetting(const char* handler, const QString& key, const QString& value);
    void LoadHandPointer(const QString& path);

    core::ModalUi& m_ui;
    core::SettingsStore& m_settings;
    word::Provider& m_word;
    std::function<void()> m_runEnded;
    QString m_programFolder;
    std::span<const operations::CatalogueEntry> m_catalogue;
    core::MessageBoxReporter m_reporter;
    doclist::DocListHost m_host;
    operations::AlwaysSave m_saveAll;
    operations::OperationContext m_context;
    batch::BatchRun m_run;

    core::Pointer m_pointer = core::Pointer::Default;
    std::optional<QCursor> m_customCursor;
    std::function<void()> m_endProgram;

    doclist::DocumentList* m_list = nullptr;
    QPushButton* m_clearListButton = nullptr;
    QPushButton* m_loadSamplesButton = nullptr;
    QPushButton* m_addFilesButton = nullptr;
    QPushButton* m_addFolderButton = nullptr;
    QPushButton* m_startButton = nullptr;
    QGroupBox* m_operationFrame = nullptr;
    QGroupBox* m_storiesFrame = nullptr;
    QComboBox* m_operationChooser = nullptr;
    QCheckBox* m_bodyBox = nullptr;
    QCheckBox* m_headerBox = nullptr;
    QCheckBox* m_footerBox = nullptr;
    ProgressBar* m_progress = nullptr;
    // When the routine last let the window handle its events: a routine asks after
    // every paragraph, far more often than anyone can see or click.
    QElapsedTimer m_eventsHandled;
};

// A check box's value: 1 ticked, 0 not ticked.
int CheckValueOf(const QCheckBox* box);

} // namespace shell
