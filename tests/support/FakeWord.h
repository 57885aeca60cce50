#pragma once

// A small in-memory stand-in for Word, for the routines' statement numbers and
// continuation rules: members listed in `failing` throw, every story is plain
// text, and the main story's paragraphs are its text cut after each mark.

#include "automation/WordAutomation.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fakeword {

struct State {
    // Story ranges: each entry is one story type's chain (its first range, then NextStoryRange's).
    std::vector<std::vector<std::u16string>> chains;
    std::u16string header = u"Header\r";
    std::u16string footer = u"Footer\r";
    int protection = word::wdNoProtection;
    bool openFails = false;
    std::set<std::string> failing; // e.g. "Find.SetText", "Range.Text", "Paragraphs.Count"
    std::vector<std::string> calls; // Execute, TypeText, SaveAs, Quit, SetText ...
    int seek = 0;
    int viewType = 1;

    std::u16string& Main() { return chains.at(0).at(0); }
    void Fail(const std::string& member) const
    {
        if (failing.count(member))
            throw word::Error(member + " failed");
    }
};

class Provider : public word::Provider {
public:
    explicit Provider(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<word::Application> CreateObject() override;
    std::shared_ptr<word::Application> GetObject() override { throw word::Error("not running"); }

private:
    std::shared_ptr<State> m_state;
};

} // namespace fakeword
