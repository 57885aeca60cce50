#pragma once

// A document's stories read back through the automation interface, as a routine
// meets them: every story range by type, and what the current page's header and
// footer seeks select. Any back end: the built-in engines or the office.

#include "automation/WordAutomation.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct StoryTexts {
    // Story type -> the texts of its ranges, following NextStoryRange.
    std::map<int, std::vector<std::u16string>> byType;
    std::u16string header; // what the current page header seek selects
    std::u16string footer;
    std::u16string Main() const { return byType.at(word::wdMainTextStory).at(0); }
};

// Opens path in app, reads it and quits app.
StoryTexts ReadStories(word::Application& app, const std::filesystem::path& path);

} // namespace testsupport
