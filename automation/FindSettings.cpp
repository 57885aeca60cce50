#include "automation/FindSettings.h"

#include <utility>

namespace word {

namespace {

class SettingsReplacement : public Replacement {
public:
    explicit SettingsReplacement(std::shared_ptr<FindSettings> settings) : m_settings(std::move(settings)) {}
    std::u16string Text() override { return m_settings->replacement; }
    void SetText(const std::u16string& text) override { m_settings->replacement = text; }

private:
    std::shared_ptr<FindSettings> m_settings;
};

} // namespace

FindRequest FindSettings::Request(int replace) const
{
    if (wildcards)
        throw Error("Searching with wildcards (MatchWildcards) is not available; only literal text is found.");
    if (soundsLike)
        throw Error("Searching for words that sound alike (MatchSoundsLike) is not available.");
    if (allWordForms)
        throw Error("Searching for all word forms (MatchAllWordForms) is not available.");
    if (regex && wholeWord)
        throw Error("Whole-word matching (MatchWholeWord) does not combine with a regular expression; "
                    "write \\b in the expression instead.");
    if (replace == wdReplaceOne)
        throw Error("Replacing only the first occurrence is not available; replace all (2) is.");
    if (replace != wdReplaceNone && replace != wdReplaceAll)
        throw Error("Replace " + std::to_string(replace) + " is not a valid setting.");
    return {text, replacement, matchCase, wholeWord, regex, keepMatches};
}

SettingsFind::SettingsFind(std::shared_ptr<FindSettings> settings)
    : m_settings(std::move(settings))
    , m_replacement(std::make_shared<SettingsReplacement>(m_settings))
{
}

void SettingsFind::SetWrap(int value)
{
    if (value < wdFindStop || value > 2)
        throw Error("Wrap " + std::to_string(value) + " is not a valid setting.");
}

void SettingsFind::SetMatchesKept(int count)
{
    if (count < 0)
        throw Error("The number of matches to keep cannot be negative (" + std::to_string(count) + ").");
    m_settings->keepMatches = static_cast<std::size_t>(count);
}

} // namespace word
