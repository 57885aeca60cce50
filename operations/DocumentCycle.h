#pragma once

// The frame every document routine runs: start Word, open, lift protection,
// remove frames, body/header/footer phases, save (as the front's policy says),
// quit. Each routine supplies its statement numbers, its body steps and the text
// function of its header and footer phases; failures are reported with the
// routine's location text and the number of the failing statement, and the cycle
// goes on. What happened comes back as the routine's outcome.

#include "automation/WordAutomation.h"
#include "core/ErrorReport.h"
#include "operations/OperationContext.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace operations {

// The header or footer phase. read, filter and type share a number when the
// routine does them on one line.
struct StoryPhaseNumbers {
    int test;
    int keepView;
    int setView;
    int seek;
    int wholeStory;
    int read;
    int filter;
    int type;
    int restoreView;
};

struct CycleNumbers {
    int create;
    int open;
    int isProtected;
    int removeFrames;
    int bodyTest;
    StoryPhaseNumbers header;
    StoryPhaseNumbers footer;
    int save;
    int quit;
};

// New story text and how many changes made it (and, when asked for, where they are).
// A word processor may keep some of what the text asks for (a field's result, an index):
// what it made is read back and counted, by the characters gone for a removal of
// characters, else by the places changed.
struct TextChange {
    std::u16string text;
    long long changes = 0;
    std::vector<word::FoundMatch> matches = {};
    bool removals = false; // only characters are removed
    std::vector<std::pair<std::size_t, std::size_t>> places = {}; // [start, end) of the old text changed, ascending
};

// Characters, a surrogate pair counting as one.
std::size_t CodePoints(std::u16string_view text);
// How many changes of `change` (made of `before`) the text `after` shows.
long long ChangesMade(const std::u16string& before, const std::u16string& after, const TextChange& change);
using TextFunction = std::function<TextChange(const std::u16string& text)>;

// The walk over every story range: each range of the collection, followed on to
// the further ranges of its type (later sections' headers, further text boxes).
struct StoryWalkNumbers {
    int start;
    int counter;
    int progressValue;
    int progressText;
    int events;
    int advance;
};

class DocumentCycle {
public:
    DocumentCycle(const QString& path, OperationContext& context, const QString& routineName,
                  const CycleNumbers& numbers);

    using BodySteps = std::function<void(DocumentCycle& cycle)>;
    Outcome Run(const BodySteps& body, const TextFunction& headerFooterText);

    // A run of several changes in one cycle: the body, header and footer phases run once
    // per pass, in that order, between one open and one save. With stopAtFailure, the
    // passes end at the first failure (the document is not saved then anyway).
    void SetPasses(std::size_t count, bool stopAtFailure);
    std::size_t Pass() const { return m_pass; }
    bool Failed() const { return !m_outcome.failures.isEmpty(); }
    // Steps that take the place of reading, changing and typing the header's or footer's
    // text, run as the phase's read statement on the selected story.
    using SelectionSteps = std::function<void(DocumentCycle& cycle, StoryBox box, int statement)>;
    void SetSelectionSteps(SelectionSteps steps) { m_selectionSteps = std::move(steps); }
    // How many matches the outcome keeps the details of, and how many more it takes.
    void KeepMatches(std::size_t count) { m_keepMatches = count; }
    std::size_t MatchesWanted() const;
    // Skipped matches and kept details, counted for the current pass.
    void AddFound(int storyType, long long skipped, const std::vector<word::FoundMatch>& matches);

    // For the body steps.
    core::Procedure& Statements() { return m_procedure; }
    OperationContext& Context() { return m_context; }
    const QString& Path() const { return m_path; }
    std::shared_ptr<word::Application> App() const;
    std::shared_ptr<word::Document> ActiveDocument() const;
    void AddChanges(long long count);

    // Progress value, the caption "Processing: " + file name, then pending events.
    void ProgressStep(int valueStatement, int textStatement, int eventsStatement,
                      const std::function<double()>& percent);

    // Calls perRange once per range; a failed start runs it once with no range.
    void WalkStoryRanges(const StoryWalkNumbers& numbers,
                         const std::function<void(const std::shared_ptr<word::Range>& range)>& perRange);

private:
    // Passes every report on to the front and keeps its description for the outcome.
    class OutcomeReporter : public core::ErrorReporter {
    public:
        OutcomeReporter(core::ErrorReporter& front, Outcome& outcome) : m_front(front), m_outcome(outcome) {}
        void Report(const QString& location, int statement, const QString& description) override;

    private:
        core::ErrorReporter& m_front;
        Outcome& m_outcome;
    };

    void StoryPhase(StoryBox box, int seekView, const StoryPhaseNumbers& numbers, const TextFunction& function);
    // The changes typing the change's text over the whole selected story made.
    long long TypedChanges(const std::u16string& before, const TextChange& change);
    // The front's choice about recording revisions, made once the document is open.
    void ChooseTracking();

    QString m_path;
    OperationContext& m_context;
    CycleNumbers m_numbers;
    Outcome m_outcome;
    OutcomeReporter m_reporter;
    core::Procedure m_procedure;
    std::shared_ptr<word::Application> m_app;
    std::shared_ptr<word::Document> m_document;
    std::size_t m_passes = 1;
    std::size_t m_pass = 0;
    bool m_severalPasses = false;
    bool m_stopAtFailure = false;
    SelectionSteps m_selectionSteps;
    std::size_t m_keepMatches = 0;
    bool m_trackingAsOpened = false;
    bool m_trackingChanged = false; // set back before saving, so the document's setting stays
    bool m_recording = false;
};

// The failure a statement meets when it needs an object an earlier failure left unset.
[[noreturn]] void ThrowNotSet();

// Objects are handed on by value so that nothing outlives the pointer that keeps it.
template <typename T>
std::shared_ptr<T> Use(std::shared_ptr<T> object)
{
    if (!object)
        ThrowNotSet();
    return object;
}

} // namespace operations
