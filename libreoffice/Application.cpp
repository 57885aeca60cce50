// The automation interface over UNO: one application per document cycle, which
// takes an office from the pool when a document is opened; the word:: objects over
// its session (Session.h).

#include "libreoffice/LibreOffice.h"
#include "libreoffice/Session.h"

#include "automation/FindSettings.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace libreoffice {

namespace {

using word::FindRequest;

// A story the office knows by its id, or one paragraph of the main text's list.
class RangeImpl;

// The search of a story: the shared search over the text the office read, its edits
// sent in one request. target answers the story's id when it is executed (-1: none).
class FindImpl : public word::SettingsFind {
public:
    FindImpl(std::shared_ptr<Session> session, std::shared_ptr<word::FindSettings> settings,
             std::function<int()> target)
        : SettingsFind(std::move(settings))
        , m_session(std::move(session))
        , m_target(std::move(target))
    {
    }
    int Execute(int replace) override;
    std::vector<word::FoundMatch> Matches() override { return m_report.matches; }
    int Skipped() override { return m_report.skipped; }

private:
    std::shared_ptr<Session> m_session;
    std::function<int()> m_target;
    stories::FindReport m_report; // of the last Execute
};

class RangeImpl : public word::Range, public std::enable_shared_from_this<RangeImpl> {
public:
    RangeImpl(std::shared_ptr<Session> session, int storyType, int id, int paragraph = -1,
              std::function<std::shared_ptr<word::Range>()> next = {})
        : m_session(std::move(session))
        , m_storyType(storyType)
        , m_id(id)
        , m_paragraph(paragraph)
        , m_next(std::move(next))
    {
    }

    Session& session() { return *m_session; }
    // The story's id; a paragraph becomes a story of its own when it is searched.
    int Id()
    {
        if (m_id < 0 && m_paragraph >= 0)
            m_id = m_session->ParagraphStory(m_paragraph);
        return m_id;
    }

    std::u16string Text() override
    {
        if (m_paragraph >= 0)
            return m_session->CallWaiting([&] { return m_session->ParagraphText(m_paragraph); });
        return m_session->Call([&] { return m_session->Story(m_id).text; });
    }
    void SetText(const std::u16string& text) override
    {
        if (m_paragraph >= 0) {
            m_session->CallWaiting([&] { m_session->SetParagraphText(m_paragraph, text); });
            return;
        }
        m_session->Call([&] {
            if (m_session->Story(m_id).text != text)
                OfficeText(*m_session, m_id).SetText(text);
        });
    }
    bool Information(int type) override
    {
        if (type != word::wdWithInTable)
            throw word::Error("Information " + std::to_string(type) + " is not available.");
        return m_session->CallWaiting([&] { return m_paragraph >= 0 && m_session->ParagraphInTable(m_paragraph); });
    }
    std::shared_ptr<word::Tables> Tables() override
    {
        throw word::Error("The tables of a range are not available through LibreOffice.");
    }
    std::shared_ptr<word::Find> Find() override
    {
        return std::make_shared<FindImpl>(m_session, find, [range = shared_from_this()] { return range->Id(); });
    }
    // What a range's Find holds lives with the range, so settings made through one
    // range.Find hold for a later range.Find.Execute.
    const std::shared_ptr<word::FindSettings> find = std::make_shared<word::FindSettings>();
    int StoryType() override { return m_storyType; }
    std::shared_ptr<word::Range> NextStoryRange() override { return m_next ? m_next() : nullptr; }

private:
    std::shared_ptr<Session> m_session;
    int m_storyType;
    int m_id;
    int m_paragraph;
    std::function<std::shared_ptr<word::Range>()> m_next;
};

int FindImpl::Execute(int replace)
{
    m_report = {};
    FindRequest request = Settings().Request(replace);
    // A plain search finds what a replace-all would replace, each match by itself.
    if (replace != word::wdReplaceAll)
        request.replacement = request.regex ? u"$&" : u"^&";
    Session& session = *m_session;
    return session.Call([&] {
        const int id = m_target();
        if (id < 0 || request.text.empty())
            return 0;
        OfficeText text(session, id);
        if (replace != word::wdReplaceAll)
            return text.Finds(request, &m_report) ? 1 : 0;
        const auto compiled = request.regex ? session.regexes.Compiled(request.text, request.matchCase) : nullptr;
        const int count = text.ReplaceAll(request, &m_report, compiled);
        return count - static_cast<int>(std::min<std::size_t>(text.Unmade(), static_cast<std::size_t>(count)));
    });
}

} // namespace

std::shared_ptr<word::Find> Session::ShownFind()
{
    CheckUsable();
    // The story the view is in when the search runs; a header or footer that does not exist holds nothing.
    return std::make_shared<FindImpl>(shared_from_this(), std::make_shared<word::FindSettings>(),
                                      [session = shared_from_this()] { return session->SelectedStory(false); });
}

namespace {

// The stories by type, in the order Word's StoryRanges walks them.
using StoryHeads = std::vector<std::pair<int, std::vector<int>>>;

std::shared_ptr<word::Range> StoryRange(const std::shared_ptr<Session>& session,
                                        const std::shared_ptr<const StoryHeads>& heads, std::size_t head,
                                        std::size_t index)
{
    if (head >= heads->size() || index >= (*heads)[head].second.size())
        return nullptr;
    return std::make_shared<RangeImpl>(
        session, (*heads)[head].first, (*heads)[head].second[index], -1,
        [session, heads, head, index] { return StoryRange(session, heads, head, index + 1); });
}

class StoryRangesImpl : public word::StoryRanges {
public:
    StoryRangesImpl(std::shared_ptr<Session> session, const std::vector<StoryView>& stories)
        : m_session(std::move(session))
    {
        auto heads = std::make_shared<StoryHeads>();
        for (const StoryView& story : stories) {
            if (heads->empty() || heads->back().first != story.type)
                heads->push_back({story.type, {}});
            heads->back().second.push_back(story.id);
        }
        m_heads = std::move(heads);
    }
    int Count() override { return static_cast<int>(m_heads->size()); }
    std::shared_ptr<word::Range> Item(int position) override
    {
        if (position < 1 || position > Count())
            throw word::Error("The requested member of the collection does not exist.");
        return StoryRange(m_session, m_heads, static_cast<std::size_t>(position - 1), 0);
    }

private:
    std::shared_ptr<Session> m_session;
    std::shared_ptr<const StoryHeads> m_heads;
};

class ParagraphImpl : public word::Paragraph {
public:
    ParagraphImpl(std::shared_ptr<Session> session, int index) : m_session(std::move(session)), m_index(index) {}
    std::shared_ptr<word::Range> Range() override
    {
        return std::make_shared<RangeImpl>(m_session, word::wdMainTextStory, -1, m_index);
    }

private:
    std::shared_ptr<Session> m_session;
    int m_index;
};

class ParagraphsImpl : public word::Paragraphs {
public:
    explicit ParagraphsImpl(std::shared_ptr<Session> session) : m_session(std::move(session)) {}
    int Count() override
    {
        return m_session->CallWaiting([&] { return m_session->ParagraphCount(); });
    }
    std::shared_ptr<word::Paragraph> Item(int index) override
    {
        return m_session->CallWaiting([&]() -> std::shared_ptr<word::Paragraph> {
            if (index < 1 || index > m_session->ParagraphCount())
                throw word::Error("The requested member of the collection does not exist.");
            return std::make_shared<ParagraphImpl>(m_session, index - 1);
        });
    }

private:
    std::shared_ptr<Session> m_session;
};

// Writer's frames from Word documents are their text boxes, which stay as stories.
class FramesImpl : public word::Frames {
public:
    int Count() override { return 0; }
    std::shared_ptr<word::Frame> Item(int) override
    {
        throw word::Error("The requested member of the collection does not exist.");
    }
};

class DocumentImpl : public word::Document {
public:
    explicit DocumentImpl(std::shared_ptr<Session> session) : m_session(std::move(session)) {}
    int ProtectionType() override
    {
        return m_session->Call([&] { return m_session->ProtectionType(); });
    }
    void Unprotect() override
    {
        m_session->Call([&] { m_session->Unprotect(); });
    }
    std::u16string Name() override
    {
        m_session->CheckUsable();
        return m_session->Path().filename().u16string();
    }
    std::shared_ptr<word::Frames> Frames() override
    {
        m_session->CheckUsable();
        return std::make_shared<FramesImpl>();
    }
    std::shared_ptr<word::Paragraphs> Paragraphs() override
    {
        m_session->CheckUsable();
        return std::make_shared<ParagraphsImpl>(m_session);
    }
    std::shared_ptr<word::Range> Range() override
    {
        return m_session->Call(
            [&] { return std::make_shared<RangeImpl>(m_session, word::wdMainTextStory, m_session->MainText()); });
    }
    std::shared_ptr<word::StoryRanges> StoryRanges() override
    {
        return m_session->Call([&] { return std::make_shared<StoryRangesImpl>(m_session, m_session->Stories()); });
    }
    files::PendingSave SaveAs(const std::filesystem::path& path) override
    {
        return m_session->Call([&] { return m_session->SaveAs(path); });
    }
    // LibreOffice records changes while the document's RecordChanges is on; it starts as the file says.
    bool TrackRevisions() override
    {
        return m_session->Call([&] { return Get<bool>(DocumentProperties(), "RecordChanges"); });
    }
    void SetTrackRevisions(bool on) override
    {
        m_session->Call([&] { DocumentProperties()->setPropertyValue("RecordChanges", css::uno::Any(on)); });
    }

private:
    Reference<css::beans::XPropertySet> DocumentProperties()
    {
        return Reference<css::beans::XPropertySet>(m_session->Model(), UNO_QUERY_THROW);
    }

    std::shared_ptr<Session> m_session;
};

class DocumentsImpl : public word::Documents {
public:
    explicit DocumentsImpl(std::shared_ptr<Session> session) : m_session(std::move(session)) {}
    std::shared_ptr<word::Document> Open(const std::filesystem::path& path) override
    {
        m_session->Open(path);
        return std::make_shared<DocumentImpl>(m_session);
    }

private:
    std::shared_ptr<Session> m_session;
};

class ApplicationImpl : public word::ViewedApplication {
public:
    explicit ApplicationImpl(std::shared_ptr<Pool> pool) : m_session(std::make_shared<Session>(std::move(pool))) {}
    ~ApplicationImpl() override { m_session->End(); }

    std::shared_ptr<word::Documents> Documents() override
    {
        if (m_session->quit())
            throw word::Error("Word has quit; the instance cannot be used any more.");
        return std::make_shared<DocumentsImpl>(m_session);
    }
    std::shared_ptr<word::Document> ActiveDocument() override
    {
        m_session->CheckUsable();
        return std::make_shared<DocumentImpl>(m_session);
    }
    std::u16string Name() override { return u"Microsoft Word"; }
    std::u16string UserName() override { return m_session->userName; }
    // LibreOffice signs revisions with its user profile's name: written there as each document opens.
    void SetUserName(const std::u16string& name) override { m_session->userName = name; }
    void Quit() override { m_session->Quit(); }

private:
    std::shared_ptr<word::ViewHost> Host() override { return m_session; }

    std::shared_ptr<Session> m_session;
};

} // namespace

std::shared_ptr<word::Application> CreateApplication(const std::shared_ptr<Pool>& pool)
{
    return std::make_shared<ApplicationImpl>(pool);
}

} // namespace libreoffice
