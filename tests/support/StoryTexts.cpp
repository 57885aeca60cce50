#include "tests/support/StoryTexts.h"

namespace testsupport {

StoryTexts ReadStories(word::Application& app, const std::filesystem::path& path)
{
    StoryTexts stories;
    auto document = app.Documents()->Open(path);
    auto collection = document->StoryRanges();
    for (int position = 1; position <= collection->Count(); ++position)
        for (auto range = collection->Item(position); range; range = range->NextStoryRange())
            stories.byType[range->StoryType()].push_back(range->Text());
    auto view = app.ActiveWindow()->ActivePane()->View();
    view->SetType(word::wdPrintView);
    view->SetSeekView(word::wdSeekCurrentPageHeader);
    app.Selection()->WholeStory();
    stories.header = app.ActiveWindow()->Selection()->Text();
    view->SetSeekView(word::wdSeekCurrentPageFooter);
    app.Selection()->WholeStory();
    stories.footer = app.ActiveWindow()->Selection()->Text();
    app.Quit();
    return stories;
}

} // namespace testsupport
