#pragma once

// Runs document routines the way a front does, with the answers a test gives,
// recording what they report and hand to the progress bar.

#include "core/ErrorReport.h"
#include "operations/AddRemove.h"
#include "operations/Catalogue.h"
#include "operations/OperationContext.h"
#include "tests/support/RecordingReporter.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

namespace optest {

using testsupport::RecordingReporter;

class Boxes : public operations::StorySelection {
public:
    bool IsTicked(operations::StoryBox box) override { return values.at(static_cast<std::size_t>(box) - 1) == 1; }
    std::array<int, 3> values{1, 1, 1};
};

class RecordingProgress : public operations::ProgressSink {
public:
    void SetValue(double percent) override { values.push_back(percent); }
    void SetText(const QString& text) override { texts.push_back(text); }
    void ProcessPendingEvents() override { ++eventPasses; }
    std::vector<double> values;
    QStringList texts;
    int eventPasses = 0;
};

struct Harness {
    explicit Harness(word::Provider& provider) : context{provider, reporter, boxes, progress, save} {}

    // Calls the routine with the answers given so far and keeps its outcome.
    operations::Outcome Run(operations::Routine routine, const QString& path)
    {
        outcome = routine(path, answers, context);
        return outcome;
    }

    QStringList answers;
    RecordingReporter reporter;
    Boxes boxes;
    RecordingProgress progress;
    operations::AlwaysSave save;
    operations::OperationContext context;
    operations::Outcome outcome;
};

} // namespace optest
