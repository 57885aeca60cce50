#pragma once

// A small in-memory stand-in for Word, for the Word cycle's and the routines'
// logic: members listed in `failing` throw, every story is plain text, the main
// story's paragraphs are its text cut after each mark, frames and protection are
// scripted, and the provider creates, refuses or attaches as told.

#include "automation/WordAutomation.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fakeword {

struct Frame {
    bool inTable = false; // a floating table: removed by turning its rows' wrapping off
    bool removable = true; // false: Delete leaves it in place
};

struct State {
    // Story ranges: each entry is one story type's chain (its first range, then NextStoryRange's).
    std::vector<std::vector<std::u16string>> chains;
    std::u16string header = u"Header\r";
    std::u16string footer = u"Footer\r";
    int protection = word::wdNoProtection;
    bool unprotectWorks = true;
    int unprotectCalls = 0;
    std::u16string name = u"fake.docx";
    std::vector<Frame> frames;
    bool openFails = false;
    std::set<std::string> failing; // e.g. "Find.SetText", "Range.Text", "Paragraphs.Count"
    std::vector<std::string> calls; // Execute, TypeText, SaveAs, Quit, Delete, WrapAroundText=0 ...
    int seek = 0;
    int viewType = 1;

    std::u16string& Main() { return chains.at(0).at(0); }
    void Fail(const std::string& member) const
    {
        if (failing.count(member))
            throw word::Error(member + " failed");
    }
};

// Creates when `canCreate`; attaches to a running instance named `runningName` (none when empty).
class Provider : public word::Provider {
public:
    Provider() : state(std::make_shared<State>()) {}
    explicit Provider(std::shared_ptr<State> shared) : state(std::move(shared)) {}
    std::shared_ptr<word::Application> CreateObject() override;
    std::shared_ptr<word::Application> GetObject() override;

    std::shared_ptr<State> state;
    bool canCreate = true;
    bool createReturnsNothing = false;
    std::u16string runningName;
    int attachCalls = 0;
};

// The document the stand-in opens, for tests of the cycle's pieces that take one.
std::shared_ptr<word::Document> MakeDocument(std::shared_ptr<State> state);

} // namespace fakeword
