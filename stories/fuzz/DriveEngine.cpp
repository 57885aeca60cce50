#include "stories/fuzz/DriveEngine.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace fuzzing {

const std::filesystem::path& WorkDir(const std::string& name)
{
    static const std::filesystem::path dir = [&] {
        std::string pattern = (std::filesystem::temp_directory_path() / ("quillmend-" + name + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return std::filesystem::path(pattern);
    }();
    return dir;
}

stories::Limits FuzzLimits()
{
    stories::Limits limits;
    limits.maxPartBytes = 32u << 20;
    limits.maxTotalBytes = 64u << 20;
    // Set, so that the estimate (which reads the directory before the parts are checked) runs on every input.
    limits.memoryBudget = 1ull << 30;
    return limits;
}

void DriveEngine(word::Application& app, const std::filesystem::path& in, const std::filesystem::path& out,
                 bool recorded)
{
    auto document = app.Documents()->Open(in);
    // Half the inputs have their edits recorded as revisions, whatever their settings say.
    if (recorded)
        document->SetTrackRevisions(true);
    auto stories = document->StoryRanges();
    const int count = stories->Count();
    for (int i = 1; i <= count; ++i) {
        int guard = 0;
        for (auto range = stories->Item(i); range && guard < 1000; range = range->NextStoryRange(), ++guard) {
            range->Text();
            auto find = range->Find();
            find->SetText(u"e");
            find->Replacement()->SetText(u"ee");
            find->SetWrap(word::wdFindStop);
            find->Execute(word::wdReplaceAll);
            find->SetText(u"^p^p");
            find->Replacement()->SetText(u"^p");
            find->Execute(word::wdReplaceAll);
            // Groups moved across runs, marks and cell ends, with the matches kept.
            find->SetMatchRegex(true);
            find->SetMatchesKept(8);
            find->SetText(u"(\\w+)(\\W+)(\\w)");
            find->Replacement()->SetText(u"$3$2$1");
            find->Execute(word::wdReplaceAll);
            find->Matches();
            find->SetMatchRegex(false);
            find->SetMatchesKept(0);
        }
    }
    auto main = document->Range();
    main->SetText(u"x" + main->Text() + u"\ty");
    auto paragraphs = document->Paragraphs();
    if (paragraphs->Count() > 0)
        paragraphs->Item(1)->Range()->SetText(u"first");

    // What the document cycle does besides text: frames out, then page one's header and footer retyped.
    auto frames = document->Frames();
    for (int guard = 0; frames->Count() > 0 && guard < 100; ++guard) {
        auto frame = frames->Item(1);
        if (frame->Range()->Information(word::wdWithInTable))
            frame->Range()->Tables()->Item(1)->Rows()->SetWrapAroundText(false);
        else
            frame->Delete();
    }
    auto view = app.ActiveWindow()->ActivePane()->View();
    view->SetType(word::wdPrintView);
    for (const int seek : {word::wdSeekCurrentPageHeader, word::wdSeekCurrentPageFooter}) {
        view->SetSeekView(seek);
        auto selection = app.ActiveWindow()->Selection();
        selection->WholeStory();
        selection->TypeText(u"h " + selection->Text());
    }
    document->SaveAs(out);
    app.Quit();
}

} // namespace fuzzing
