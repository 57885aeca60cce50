#include "operations/DocumentCycle.h"

#include "automation/TextDiff.h"
#include "automation/Word1.h"
#include "files/FileName.h"
#include "operations/AddRemove.h"
#include "operations/Catalogue.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace operations {

void ThrowNotSet()
{
    throw word::Error("Object variable or With block variable not set");
}

std::size_t CodePoints(std::u16string_view text)
{
    std::size_t count = text.size();
    for (std::size_t i = 1; i < text.size(); ++i)
        if (text[i] >= 0xDC00 && text[i] <= 0xDFFF && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF)
            --count;
    return count;
}

long long ChangesMade(const std::u16string& before, const std::u16string& after, const TextChange& change)
{
    if (after == change.text)
        return change.changes;
    if (change.removals)
        return std::max<long long>(0, static_cast<long long>(CodePoints(before))
                                          - static_cast<long long>(CodePoints(after)));
    if (change.places.empty())
        return after != before ? 1 : 0;
    // A place counts when the difference between the two texts touches it.
    const std::vector<word::DiffEdit> diff = word::DiffTexts(before, after);
    long long made = 0;
    std::size_t d = 0;
    for (const auto& [start, end] : change.places) {
        while (d < diff.size() && diff[d].oldPosition + diff[d].oldLength < start)
            ++d;
        for (std::size_t k = d; k < diff.size() && diff[k].oldPosition <= end; ++k) {
            const std::size_t from = diff[k].oldPosition;
            const std::size_t to = from + diff[k].oldLength;
            if ((to > from && end > start) ? (from < end && to > start) : (from <= end && to >= start)) {
                ++made;
                break;
            }
        }
    }
    return made;
}

DocumentCycle::DocumentCycle(const QString& path, OperationContext& context, const QString& routineName,
                             const CycleNumbers& numbers)
    : m_path(path)
    , m_context(context)
    , m_numbers(numbers)
    , m_reporter(context.reporter, m_outcome)
    , m_procedure(m_reporter, RoutineLocation(routineName))
{
}

void DocumentCycle::OutcomeReporter::Report(const QString& location, int statement, const QString& description)
{
    m_outcome.failures.append(description);
    // Reports are made while their exception is handled.
    m_outcome.failureKinds.push_back(word::Error::KindOfCurrent());
    m_front.Report(location, statement, description);
}

std::shared_ptr<word::Application> DocumentCycle::App() const
{
    return Use(m_app);
}

std::shared_ptr<word::Document> DocumentCycle::ActiveDocument() const
{
    return Use(App()->ActiveDocument());
}

void DocumentCycle::AddChanges(long long count)
{
    m_outcome.changes += count;
    if (m_severalPasses)
        m_outcome.ruleChanges[m_pass] += count;
}

void DocumentCycle::SetPasses(std::size_t count, bool stopAtFailure)
{
    m_passes = count;
    m_severalPasses = true;
    m_stopAtFailure = stopAtFailure;
    m_outcome.ruleChanges.assign(count, 0);
}

std::size_t DocumentCycle::MatchesWanted() const
{
    return m_keepMatches > m_outcome.matches.size() ? m_keepMatches - m_outcome.matches.size() : 0;
}

void DocumentCycle::AddFound(int storyType, long long skipped, const std::vector<word::FoundMatch>& matches)
{
    m_outcome.skipped += skipped;
    for (const word::FoundMatch& match : matches) {
        if (MatchesWanted() == 0)
            break;
        MatchSeen seen;
        seen.rule = static_cast<int>(m_pass);
        seen.story = storyType;
        seen.paragraph = match.paragraph;
        seen.offset = match.offset;
        seen.text = QString::fromStdU16String(match.text);
        seen.replacement = QString::fromStdU16String(match.replacement);
        seen.before = QString::fromStdU16String(match.before);
        seen.after = QString::fromStdU16String(match.after);
        seen.skipped = match.skipped;
        m_outcome.matches.push_back(std::move(seen));
    }
}

Outcome DocumentCycle::Run(const BodySteps& body, const TextFunction& headerFooterText)
{
    auto& s = m_procedure;
    s.Do(m_numbers.create, [&] {
        m_app = m_context.word.CreateObject();
        if (!m_context.author.isEmpty())
            Use(m_app)->SetUserName(m_context.author.toStdU16String());
    });
    s.Do(m_numbers.open, [&] {
        m_document = Use(Use(m_app)->Documents())->Open(files::PathOfText(m_path.toStdU16String()));
        ChooseTracking();
    });

    // A document that never opened counts as still protected, without a name to show.
    const bool stillProtected = s.Test(m_numbers.isProtected, [&] {
        if (!m_document)
            return true;
        const auto check = automation::IsStillProtected(m_document);
        if (check.stillProtected && check.name)
            m_outcome.protectedName = QString::fromStdU16String(*check.name);
        return check.stillProtected;
    });
    if (stillProtected) {
        m_outcome.stillProtected = true;
    } else {
        s.Do(m_numbers.removeFrames, [&] { automation::RemoveFrames(m_document); });
        for (m_pass = 0; m_pass < m_passes && !(m_stopAtFailure && Failed()); ++m_pass) {
            if (s.Test(m_numbers.bodyTest, [&] { return m_context.stories.IsTicked(StoryBox::Body); }))
                body(*this);
            StoryPhase(StoryBox::Header, word::wdSeekCurrentPageHeader, m_numbers.header, headerFooterText);
            StoryPhase(StoryBox::Footer, word::wdSeekCurrentPageFooter, m_numbers.footer, headerFooterText);
        }
        m_outcome.revisions = m_recording && m_outcome.changes > 0;
        s.Do(m_numbers.save, [&] {
            m_outcome.save = m_context.save.Save(m_outcome, [&] {
                const auto document = ActiveDocument();
                if (m_trackingChanged)
                    document->SetTrackRevisions(m_trackingAsOpened);
                files::PendingSave save = document->SaveAs(files::PathOfText(m_path.toStdU16String()));
                m_outcome.saved = true;
                return save;
            });
        });
    }
    s.Do(m_numbers.quit, [&] { Use(m_app)->Quit(); });
    return m_outcome;
}

void DocumentCycle::ChooseTracking()
{
    m_trackingAsOpened = m_document->TrackRevisions();
    const bool wanted = m_context.trackChanges == TrackChanges::AsDocumentSays
                            ? m_trackingAsOpened
                            : m_context.trackChanges == TrackChanges::Always;
    if (wanted != m_trackingAsOpened) {
        m_document->SetTrackRevisions(wanted);
        m_trackingChanged = true;
    }
    m_recording = wanted;
}

void DocumentCycle::StoryPhase(StoryBox box, int seekView, const StoryPhaseNumbers& numbers,
                               const TextFunction& function)
{
    auto& s = m_procedure;
    if (!s.Test(numbers.test, [&] { return m_context.stories.IsTicked(box); }))
        return;

    auto view = [&] { return Use(Use(Use(App()->ActiveWindow())->ActivePane())->View()); };
    auto selection = [&] { return Use(Use(App()->ActiveWindow())->Selection()); };

    // Held as text between reading and writing back, as Word hands it over.
    std::optional<QString> keptView = s.Get<QString>(numbers.keepView, [&] { return QString::number(view()->Type()); });
    s.Do(numbers.setView, [&] { view()->SetType(word::wdPrintView); });
    s.Do(numbers.seek, [&] { view()->SetSeekView(seekView); });
    s.Do(numbers.wholeStory, [&] { Use(App()->Selection())->WholeStory(); });

    // The page-one header or footer, reported under the story type of a primary one.
    const int storyType = box == StoryBox::Header ? word::wdPrimaryHeaderStory : word::wdPrimaryFooterStory;
    if (m_selectionSteps) {
        m_selectionSteps(*this, box, numbers.read);
    } else if (numbers.read == numbers.type) {
        s.Do(numbers.read, [&] {
            const std::u16string before = selection()->Text();
            const TextChange change = function(before);
            selection()->TypeText(change.text);
            AddChanges(TypedChanges(before, change));
            if (!change.matches.empty())
                AddFound(storyType, 0, change.matches);
        });
    } else {
        // A text that could not be read is never typed back: that would wipe the story.
        const auto text = s.Get<std::u16string>(numbers.read, [&] { return selection()->Text(); });
        if (text) {
            const auto change = s.Get<TextChange>(numbers.filter, [&] { return function(*text); });
            long long made = 0;
            if (change && s.Do(numbers.type, [&] {
                    selection()->TypeText(change->text);
                    made = TypedChanges(*text, *change);
                })) {
                AddChanges(made);
                if (!change->matches.empty())
                    AddFound(storyType, 0, change->matches);
            }
        }
    }

    if (keptView) {
        s.Do(numbers.restoreView, [&] {
            bool ok = false;
            const int type = keptView->toInt(&ok);
            if (!ok)
                throw word::Error("Type mismatch");
            view()->SetType(type);
        });
    }
}

long long DocumentCycle::TypedChanges(const std::u16string& before, const TextChange& change)
{
    if (change.text == before)
        return 0;
    // What the story reads now, the whole of it selected as it was read.
    const auto selection = Use(App()->Selection());
    selection->WholeStory();
    return ChangesMade(before, selection->Text(), change);
}

void DocumentCycle::ProgressStep(int valueStatement, int textStatement, int eventsStatement,
                                 const std::function<double()>& percent)
{
    auto& s = m_procedure;
    s.Do(valueStatement, [&] { m_context.progress.SetValue(percent()); });
    s.Do(textStatement,
         [&] { m_context.progress.SetText(QStringLiteral("Processing: ") + GetFileNameFromPath(m_path)); });
    s.Do(eventsStatement, [&] { m_context.progress.ProcessPendingEvents(); });
}

namespace {

// Every range of the walk, the further ranges of each type included, read afresh.
int CountAllStoryRanges(const std::shared_ptr<word::Document>& document)
{
    const auto collection = Use(document->StoryRanges());
    const int count = collection->Count();
    int total = 0;
    for (int position = 1; position <= count; ++position) {
        for (auto range = collection->Item(position); range; range = range->NextStoryRange()) {
            if (total == std::numeric_limits<std::int16_t>::max())
                throw word::Error("Overflow");
            ++total;
        }
    }
    return total;
}

} // namespace

void DocumentCycle::WalkStoryRanges(const StoryWalkNumbers& numbers,
                                    const std::function<void(const std::shared_ptr<word::Range>& range)>& perRange)
{
    auto& s = m_procedure;
    std::shared_ptr<word::StoryRanges> collection;
    std::shared_ptr<word::Range> range;
    int position = 1;
    int collectionCount = 0;
    const bool started = s.Do(numbers.start, [&] {
        collection = ActiveDocument()->StoryRanges();
        collectionCount = Use(collection)->Count();
        if (collectionCount >= 1)
            range = collection->Item(position);
    });
    if (started && !range)
        return;

    std::int16_t counter = 0;
    // The collection's count is read afresh at every step; the further ranges are counted
    // again only when it changed, so a document of many sections is not walked once per range.
    int countedFor = -1;
    int total = 0;
    for (;;) {
        // The counter is 16 bits wide; a walk that outgrows it ends rather than going round for ever.
        const bool counted = s.Do(numbers.counter, [&] {
            if (counter == std::numeric_limits<std::int16_t>::max())
                throw word::Error("Overflow");
            ++counter;
        });
        if (!counted)
            return;
        ProgressStep(numbers.progressValue, numbers.progressText, numbers.events, [&] {
            const auto document = ActiveDocument();
            const int now = Use(document->StoryRanges())->Count();
            if (now != countedFor || counter > total) {
                total = CountAllStoryRanges(document);
                countedFor = now;
            }
            if (total == 0)
                throw word::Error("Division by zero");
            return static_cast<double>(counter) / static_cast<double>(total) * 100.0;
        });
        perRange(range);

        const bool advanced = s.Do(numbers.advance, [&] {
            Use(collection);
            auto next = Use(range)->NextStoryRange();
            while (!next && position < collectionCount)
                next = collection->Item(++position);
            range = std::move(next);
        });
        if (!advanced || !range)
            return;
    }
}

} // namespace operations
