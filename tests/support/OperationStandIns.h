#pragma once

// What a routine needs of a front, for tests and benchmarks that run real
// documents: the built-in engine as the provider, every box ticked, no progress bar.

#include "automation/WordAutomation.h"
#include "operations/OperationContext.h"

namespace testsupport {

class EngineProvider : public word::Provider {
public:
    std::shared_ptr<word::Application> CreateObject() override;
    std::shared_ptr<word::Application> GetObject() override; // no running word processor
    int created = 0;
};

class AllStoriesTicked : public operations::StorySelection {
public:
    bool IsTicked(operations::StoryBox) override { return true; }
};

class IgnoredProgress : public operations::ProgressSink {
public:
    void SetValue(double) override {}
    void SetText(const QString&) override {}
    void ProcessPendingEvents() override {}
};

} // namespace testsupport
