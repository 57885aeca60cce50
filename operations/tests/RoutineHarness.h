#pragma once

// Runs document routines the way a front does, recording what they report, show
// and hand to the progress bar.

#include "operations/AddRemove.h"
#include "operations/OperationContext.h"
#include "core/ErrorReport.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/ScriptedModalUi.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

namespace optest {

using testsupport::RecordingReporter;

class Boxes : public operations::StorySelection {
public:
    int CheckValue(int box) override { return values.at(static_cast<std::size_t>(box - 1)); }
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
    explicit Harness(word::Provider& provider) : context{provider, ui, reporter, boxes, progress, &tally} {}
    testsupport::ScriptedModalUi ui;
    RecordingReporter reporter;
    Boxes boxes;
    RecordingProgress progress;
    operations::ChangeTally tally;
    operations::OperationContext context;
};

} // namespace optest
