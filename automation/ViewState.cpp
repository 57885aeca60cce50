#include "automation/ViewState.h"

#include <algorithm>
#include <utility>

namespace word {

void ViewState::SetType(int type)
{
    if (type < wdNormalView || type > 8)
        throw Error("View type " + std::to_string(type) + " is not a valid view.");
    m_type = type;
    // Headers and footers are shown only in print layout: another view leaves them.
    if (type != wdPrintView && m_seek != wdSeekMainDocument) {
        m_seek = wdSeekMainDocument;
        m_wholeStory = false;
        m_caret = 0;
    }
}

void ViewState::SetSeek(int seek)
{
    const bool known = seek == wdSeekMainDocument || (seek >= 1 && seek <= 6) || seek == wdSeekCurrentPageHeader
                       || seek == wdSeekCurrentPageFooter;
    if (!known)
        throw Error("Seek view " + std::to_string(seek) + " is not available.");
    if (seek != wdSeekMainDocument && m_type != wdPrintView)
        throw Error("Headers and footers can only be reached in print layout view (view type 3); the view type is "
                    + std::to_string(m_type) + ".");
    m_seek = seek;
    m_wholeStory = false;
    m_caret = 0;
}

void ViewState::SelectWholeStory()
{
    m_wholeStory = true;
    m_caret = 0;
}

void ViewState::Reset()
{
    *this = ViewState();
}

std::u16string ViewState::SelectedText(const std::u16string& story)
{
    if (!story.empty() && story.back() == kParagraphMark)
        return story.substr(0, story.size() - 1);
    return story;
}

ViewState::Typing ViewState::Type(const std::u16string& story, const std::u16string& text) const
{
    const std::size_t body = SelectedText(story).size();
    Typing typing;
    if (m_wholeStory) {
        typing.wholeStory = true;
        typing.result = text + story.substr(body);
    } else {
        typing.position = std::min(m_caret, body);
        typing.result = story.substr(0, typing.position) + text + story.substr(typing.position);
    }
    typing.caret = typing.position + text.size();
    return typing;
}

void ViewState::Typed(const Typing& typing)
{
    m_wholeStory = false;
    m_caret = typing.caret;
}

namespace {

std::shared_ptr<Selection> SelectionOf(std::shared_ptr<ViewHost> host);

class ViewImpl : public View {
public:
    explicit ViewImpl(std::shared_ptr<ViewHost> host) : m_host(std::move(host)) {}
    int Type() override
    {
        m_host->CheckUsable();
        return m_host->View().Type();
    }
    void SetType(int type) override
    {
        m_host->CheckUsable();
        m_host->View().SetType(type);
    }
    int SeekView() override
    {
        m_host->CheckUsable();
        return m_host->View().Seek();
    }
    void SetSeekView(int seek) override
    {
        m_host->CheckUsable();
        m_host->View().SetSeek(seek);
    }

private:
    std::shared_ptr<ViewHost> m_host;
};

class PaneImpl : public Pane {
public:
    explicit PaneImpl(std::shared_ptr<ViewHost> host) : m_host(std::move(host)) {}
    std::shared_ptr<word::View> View() override { return std::make_shared<ViewImpl>(m_host); }

private:
    std::shared_ptr<ViewHost> m_host;
};

class SelectionImpl : public Selection {
public:
    explicit SelectionImpl(std::shared_ptr<ViewHost> host) : m_host(std::move(host)) {}
    void WholeStory() override
    {
        m_host->CheckUsable();
        m_host->View().SelectWholeStory();
    }
    std::u16string Text() override
    {
        m_host->CheckUsable();
        if (!m_host->View().WholeStory())
            return {};
        const std::optional<std::u16string> story = m_host->ShownText();
        return story ? ViewState::SelectedText(*story) : std::u16string();
    }
    void TypeText(const std::u16string& text) override
    {
        m_host->CheckUsable();
        if (m_host->View().Changes(text))
            m_host->TypeText(text);
    }
    std::shared_ptr<word::Find> Find() override
    {
        if (auto find = m_host->ShownFind())
            return find;
        return Selection::Find();
    }

private:
    std::shared_ptr<ViewHost> m_host;
};

class WindowImpl : public Window {
public:
    explicit WindowImpl(std::shared_ptr<ViewHost> host) : m_host(std::move(host)) {}
    std::shared_ptr<Pane> ActivePane() override { return std::make_shared<PaneImpl>(m_host); }
    std::shared_ptr<word::Selection> Selection() override { return SelectionOf(m_host); }

private:
    std::shared_ptr<ViewHost> m_host;
};

std::shared_ptr<Selection> SelectionOf(std::shared_ptr<ViewHost> host)
{
    return std::make_shared<SelectionImpl>(std::move(host));
}

} // namespace

std::shared_ptr<Window> ViewedApplication::ActiveWindow()
{
    std::shared_ptr<ViewHost> host = Host();
    host->CheckUsable();
    return std::make_shared<WindowImpl>(std::move(host));
}

std::shared_ptr<Selection> ViewedApplication::Selection()
{
    std::shared_ptr<ViewHost> host = Host();
    host->CheckUsable();
    return SelectionOf(std::move(host));
}

} // namespace word
