#pragma once

// What a document routine may reach of the front that runs it: the Word provider,
// the modal seam (prompts, messages), the error report, the story check boxes and
// the progress bar. The window and the command line each supply their own.

#include <QString>

namespace word {
class Provider;
}
namespace core {
class ModalUi;
class ErrorReporter;
}

namespace operations {

class StorySelection {
public:
    virtual ~StorySelection() = default;
    // The value of Check1 (body), Check2 (header) or Check3 (footer); 1 means ticked.
    // Read at the moment a phase is reached; may throw.
    virtual int CheckValue(int box) = 0;
};

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void SetValue(double percent) = 0;
    virtual void SetText(const QString& text) = 0;
    virtual void ProcessPendingEvents() = 0;
};

// Counts what a routine changed; the window ignores it, the command line reports it.
struct ChangeTally {
    long long replacements = 0;
};

struct OperationContext {
    word::Provider& word;
    core::ModalUi& ui;
    core::ErrorReporter& reporter;
    StorySelection& stories;
    ProgressSink& progress;
    ChangeTally* tally = nullptr;
};

} // namespace operations
