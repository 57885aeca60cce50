#pragma once

// A range's Find as every back end holds it: the settings made between calls, what
// no back end searches with, and the request Execute hands to the back end's search.

#include "automation/WordAutomation.h"

#include <cstddef>
#include <memory>
#include <string>

namespace word {

// What a find-and-replace asks for, in Word's own terms: text and replacement may
// hold Word's caret codes (FindText.h).
struct FindRequest {
    std::u16string text;
    std::u16string replacement;
    bool matchCase = true;
    bool matchWholeWord = false;
    // text is a regular expression; the replacement may use $1 ... $9 and $& besides the caret codes.
    bool regex = false;
    std::size_t keepMatches = 0; // details of this many matches go into the report
};

struct FindSettings {
    std::u16string text;
    std::u16string replacement;
    bool matchCase = false;
    bool wholeWord = false;
    bool wildcards = false;
    bool soundsLike = false;
    bool allWordForms = false;
    bool regex = false;
    std::size_t keepMatches = 0;

    // The request of Execute(Replace:=replace); throws Error for a setting no back end
    // searches with and for a replace other than none and all.
    FindRequest Request(int replace) const;
};

// The members of Find every back end answers alike, over settings kept where the back
// end keeps them (with its range, so that they hold for a later range.Find.Execute).
// Execute, and what it found (Matches, Skipped), are the back end's.
class SettingsFind : public Find {
public:
    explicit SettingsFind(std::shared_ptr<FindSettings> settings);

    std::u16string Text() override { return m_settings->text; }
    void SetText(const std::u16string& text) override { m_settings->text = text; }
    std::shared_ptr<word::Replacement> Replacement() override { return m_replacement; }
    // A replace-all covers the whole range in either direction, and never leaves it.
    void SetForward(bool) override {}
    void SetWrap(int value) override;
    void SetFormat(bool) override {}
    void SetMatchCase(bool value) override { m_settings->matchCase = value; }
    void SetMatchWholeWord(bool value) override { m_settings->wholeWord = value; }
    void SetMatchWildcards(bool value) override { m_settings->wildcards = value; }
    void SetMatchSoundsLike(bool value) override { m_settings->soundsLike = value; }
    void SetMatchAllWordForms(bool value) override { m_settings->allWordForms = value; }
    void SetMatchRegex(bool value) override { m_settings->regex = value; }
    void SetMatchesKept(int count) override;

protected:
    FindSettings& Settings() { return *m_settings; }

private:
    std::shared_ptr<FindSettings> m_settings;
    std::shared_ptr<word::Replacement> m_replacement;
};

} // namespace word
