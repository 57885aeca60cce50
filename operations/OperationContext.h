#pragma once

// What a document routine may reach of the front that runs it, and what it hands
// back. The routine takes its answers as given; who asked for them, and whether the
// document is written, is the front's business.

#include "automation/WordAutomation.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace word {
class Provider;
}
namespace core {
class ErrorReporter;
}

namespace operations {

// The window's story check boxes, in the order the phases read them.
enum class StoryBox { Body = 1, Header = 2, Footer = 3 };

class StorySelection {
public:
    virtual ~StorySelection() = default;
    // Whether the box is ticked, read at the moment its phase is reached; may throw.
    virtual bool IsTicked(StoryBox box) = 0;
};

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void SetValue(double percent) = 0;
    virtual void SetText(const QString& text) = 0;
    virtual void ProcessPendingEvents() = 0;
};

// One match a replacement met, for a preview of what changes.
struct MatchSeen {
    int rule = 0; // which replacement of the routine met it, from 0
    int story = 0; // Word's story type number
    int paragraph = 0; // 1-based within the story
    int offset = 0; // UTF-16 units from the paragraph's start
    QString text; // what was found
    QString replacement; // what it became; empty when skipped
    QString before; // some text before and after it
    QString after;
    bool skipped = false; // left alone: it would have changed the document's structure
};

// What one routine did to its document.
struct Outcome {
    long long changes = 0; // replacements, characters or paragraphs changed
    bool stillProtected = false; // left unchanged and unsaved because protection stayed on
    std::optional<QString> protectedName; // the document's name then, when it could be read
    QStringList failures; // descriptions of the failures reported on the way, in order
    std::vector<word::ErrorKind> failureKinds; // the kind of each, beside it
    bool saved = false; // written over its own file
    files::PendingSave save; // that save, which may still be being finished
    std::vector<long long> ruleChanges; // a run of several replacements: what each changed
    long long skipped = 0; // matches left alone because they would change the document's structure
    std::vector<MatchSeen> matches; // the first ones met, when the routine was asked to keep them
    bool revisions = false; // its changes were recorded as revisions (tracked changes)
};

// Whether a document's changes are recorded as revisions.
enum class TrackChanges {
    AsDocumentSays, // as the document's own Track Changes setting says, as Word does
    Always, // in every document; the setting itself stays as it was
    Never, // changes made in place; the setting itself stays as it was
};

// Decides at the save step whether the document is written. write() saves it and
// may throw; a throw from Save is reported at the routine's save statement. Answers
// the save write() made (none when it was not called).
class SavePolicy {
public:
    virtual ~SavePolicy() = default;
    virtual files::PendingSave Save(const Outcome& sofar, const std::function<files::PendingSave()>& write) = 0;
};

// The window's rule: every document that got this far is saved.
class AlwaysSave : public SavePolicy {
public:
    files::PendingSave Save(const Outcome&, const std::function<files::PendingSave()>& write) override
    {
        return write();
    }
};

struct OperationContext {
    word::Provider& word;
    core::ErrorReporter& reporter;
    StorySelection& stories;
    ProgressSink& progress;
    SavePolicy& save;
    TrackChanges trackChanges = TrackChanges::AsDocumentSays;
    QString author = {}; // signs the revisions; empty: the word processor's own user name
};

} // namespace operations
