#pragma once

// A scripted Word for the cycle's tests: documents with a protection and frames,
// providers that create, refuse or attach.

#include "automation/WordAutomation.h"

#include <vector>

namespace batchtest {

// One scripted frame: inTable decides what its range answers to wdWithInTable, and removable
// decides whether Delete or turning wrapping off really erases it.
struct FakeFrame {
    bool inTable = false;
    bool removable = true;
};

// Shared by every fake below. Tests set protection, unprotectWorks and frames beforehand, then
// inspect calls, unprotectCalls and quitCalls.
struct FakeState {
    int protection = word::wdNoProtection;
    bool unprotectWorks = true;
    int unprotectCalls = 0;
    std::vector<FakeFrame> frames;
    // Holds Delete and WrapAroundText=1 or WrapAroundText=0 in call order, because std::to_string
    // turns the bool into 1 or 0.
    std::vector<std::string> calls;
    int quitCalls = 0;
};

class FakeRows : public word::Rows {
public:
    FakeRows(FakeState& state, std::size_t index) : m_state(state), m_index(index) {}
    bool WrapAroundText() override { return true; }
    // Logs first, then erases only when wrapping is switched off and the frame is removable.
    // Erasing shifts every later frame down one place, so an object made for position 2 now
    // reaches what was position 3. A non-removable frame stays and Count does not drop.
    void SetWrapAroundText(bool value) override
    {
        m_state.calls.push_back("WrapAroundText=" + std::to_string(value));
        if (!value && m_state.frames[m_index].removable)
            m_state.frames.erase(m_state.frames.begin() + static_cast<std::ptrdiff_t>(m_index));
    }

private:
    FakeState& m_state;
    std::size_t m_index;
};

class FakeTable : public word::Table {
public:
    FakeTable(FakeState& state, std::size_t index) : m_state(state), m_index(index) {}
    std::shared_ptr<word::Rows> Rows() override { return std::make_shared<FakeRows>(m_state, m_index); }

private:
    FakeState& m_state;
    std::size_t m_index;
};

class FakeTables : public word::Tables {
public:
    FakeTables(FakeState& state, std::size_t index) : m_state(state), m_index(index) {}
    // Always exactly one table, whose rows act on the same frame position as the range that
    // produced it.
    int Count() override { return 1; }
    std::shared_ptr<word::Table> Item(int) override { return std::make_shared<FakeTable>(m_state, m_index); }

private:
    FakeState& m_state;
    std::size_t m_index;
};

class FakeRange : public word::Range {
public:
    FakeRange(FakeState& state, std::size_t index) : m_state(state), m_index(index) {}
    std::u16string Text() override { return u""; }
    void SetText(const std::u16string&) override {}
    // True only for the wdWithInTable query on a frame marked inTable; every other query gets
    // false.
    bool Information(int type) override { return type == word::wdWithInTable && m_state.frames[m_index].inTable; }
    std::shared_ptr<word::Tables> Tables() override { return std::make_shared<FakeTables>(m_state, m_index); }
    std::shared_ptr<word::Find> Find() override { throw word::Error("not here"); }
    int StoryType() override { return word::wdMainTextStory; }
    std::shared_ptr<word::Range> NextStoryRange() override { return nullptr; }

private:
    FakeState& m_state;
    std::size_t m_index;
};

class FakeFrameObject : public word::Frame {
public:
    FakeFrameObject(FakeState& state, std::size_t index) : m_state(state), m_index(index) {}
    std::shared_ptr<word::Range> Range() override { return std::make_shared<FakeRange>(m_state, m_index); }
    void Delete() override
    {
        m_state.calls.push_back("Delete");
        if (m_state.frames[m_index].removable)
            m_state.frames.erase(m_state.frames.begin() + static_cast<std::ptrdiff_t>(m_index));
    }

private:
    FakeState& m_state;
    std::size_t m_index;
};

class FakeFrames : public word::Frames {
public:
    explicit FakeFrames(FakeState& state) : m_state(state) {}
    int Count() override { return static_cast<int>(m_state.frames.size()); }
    // One-based as in Word: 1 to Count() map to positions 0 to Count()-1, and anything else
    // throws. Count is read live, so after an erase the valid range shrinks; with three frames,
    // deleting the first makes Item(3) throw.
    std::shared_ptr<word::Frame> Item(int index) override
    {
        if (index < 1 || index > Count())
            throw word::Error("The requested member of the collection does not exist.");
        return std::make_shared<FakeFrameObject>(m_state, static_cast<std::size_t>(index - 1));
    }

private:
    FakeState& m_state;
};

class FakeDocument : public word::Document {
public:
    explicit FakeDocument(FakeState& state) : m_state(state) {}
    int ProtectionType() override { return m_state.protection; }
    // Counts every attempt, failed ones too. On success protection becomes wdNoProtection; on
    // failure it keeps its earlier value.
    void Unprotect() override
    {
        ++m_state.unprotectCalls;
        if (!m_state.unprotectWorks)
            throw word::Error("The password is incorrect.");
        m_state.protection = word::wdNoProtection;
    }
    std::u16string Name() override { return u"Letter.docx"; }
    std::shared_ptr<word::Frames> Frames() override { return std::make_shared<FakeFrames>(m_state); }
    std::shared_ptr<word::Paragraphs> Paragraphs() override { throw word::Error("not here"); }
    std::shared_ptr<word::Range> Range() override { throw word::Error("not here"); }
    std::shared_ptr<word::StoryRanges> StoryRanges() override { throw word::Error("not here"); }
    void SaveAs(const std::filesystem::path&) override {}

private:
    FakeState& m_state;
};

// Only Name and Quit do anything here; every other member throws word::Error.
class FakeApplication : public word::Application {
public:
    FakeApplication(FakeState& state, std::u16string name) : m_state(state), m_name(std::move(name)) {}
    std::shared_ptr<word::Documents> Documents() override { throw word::Error("not here"); }
    std::shared_ptr<word::Document> ActiveDocument() override { throw word::Error("not here"); }
    std::shared_ptr<word::Window> ActiveWindow() override { throw word::Error("not here"); }
    std::shared_ptr<word::Selection> Selection() override { throw word::Error("not here"); }
    std::u16string Name() override { return m_name; }
    // Counts only, so tests can check how often an instance was shut down.
    void Quit() override { ++m_state.quitCalls; }

private:
    FakeState& m_state;
    std::u16string m_name;
};

// Creates when `canCreate`; attaches to a running instance named `runningName` (none when empty).
class FakeProvider : public word::Provider {
public:
    // When canCreate is false, CreateObject throws; when createReturnsNothing is set instead, it
    // returns null rather than an application.
    bool canCreate = true;
    bool createReturnsNothing = false;
    std::u16string runningName;
    // Incremented at the start of GetObject, before the runningName check, so attaches that throw
    // are counted too.
    int attachCalls = 0;
    FakeState state;

    std::shared_ptr<word::Application> CreateObject() override
    {
        if (!canCreate)
            throw word::Error("ActiveX component can't create object");
        if (createReturnsNothing)
            return nullptr;
        return std::make_shared<FakeApplication>(state, u"Microsoft Word");
    }
    std::shared_ptr<word::Application> GetObject() override
    {
        ++attachCalls;
        if (runningName.empty())
            throw word::Error("ActiveX component can't create object");
        return std::make_shared<FakeApplication>(state, runningName);
    }
};

} // namespace batchtest
