#include "docx/Engine.h"

#include "docx/Document.h"
#include "docx/Error.h"
#include "files/FileName.h"
#include "automation/FindSettings.h"
#include "automation/Utf.h"
#include "automation/ViewState.h"
#include "stories/SystemUser.h"

#include <algorithm>
#include <functional>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

namespace docx {

namespace {

std::string Utf8Name(const std::filesystem::path& path)
{
    return "\"" + files::ShownPath(path.filename()) + "\"";
}

// The edge of the engine: every member below that reaches the document model
// runs inside Guarded, so what the engine throws leaves it as word::Error, with
// the engine's own text or naming the document.
template <class F>
auto Guarded(const std::string& name, F&& work) -> decltype(work())
{
    try {
        return work();
    } catch (const word::Error&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw word::Error("There is not enough memory to work on " + name + ".", word::ErrorKind::Memory);
    } catch (const std::exception& e) {
        throw word::Error(name + ": " + e.what());
    }
}

template <class F>
auto Guarded(DocumentModel& model, F&& work) -> decltype(work())
{
    return Guarded(model.DisplayName(), std::forward<F>(work));
}

[[noreturn]] void NoSuchMember()
{
    throw word::Error("The requested member of the collection does not exist.");
}

// What a range stands for, looked up again after edits that may have replaced its nodes.
struct RangeTarget {
    enum class Kind { Story, Paragraph, Frame, Selection };

    std::shared_ptr<DocumentModel> model;
    Kind kind = Kind::Story;
    int ordinal = 0; // position among the stories of its type, the paragraphs or the frames
    Story story;
    FrameInfo frame;
    std::uint64_t generation = 0;
    std::function<Story()> selected; // Kind::Selection: the story the selection is in now

    void Resolve()
    {
        if (kind != Kind::Selection && generation == model->Generation() && !story.containers.empty())
            return;
        switch (kind) {
        case Kind::Story: {
            const auto& stories = model->StoriesOf(story.type);
            if (ordinal >= static_cast<int>(stories.size()))
                throw word::Error("The story of this range no longer exists in " + model->DisplayName() + ".");
            story = stories[static_cast<std::size_t>(ordinal)];
            break;
        }
        case Kind::Paragraph: {
            const auto& paragraphs = model->Paragraphs();
            if (ordinal >= static_cast<int>(paragraphs.size()))
                throw word::Error("The paragraph of this range no longer exists in " + model->DisplayName() + ".");
            story = Story{word::wdMainTextStory,
                          model->MainPart(),
                          model->ParagraphChain(paragraphs[static_cast<std::size_t>(ordinal)]),
                          {}};
            break;
        }
        case Kind::Frame: {
            const auto& frames = model->Frames();
            if (ordinal >= static_cast<int>(frames.size()))
                throw word::Error("The frame of this range no longer exists in " + model->DisplayName() + ".");
            SetFrame(frames[static_cast<std::size_t>(ordinal)]);
            break;
        }
        case Kind::Selection: story = selected(); break;
        }
        generation = model->Generation();
    }

    void SetFrame(const FrameInfo& info)
    {
        frame = info;
        story = Story{word::wdMainTextStory, model->MainPart(), {}, {}};
        if (info.floatingTable) {
            for (pugi::xml_node row : info.table.children("w:tr")) {
                for (pugi::xml_node cell : row.children("w:tc"))
                    story.containers.push_back(cell);
            }
            if (story.containers.empty())
                story.containers.push_back(info.table);
        } else {
            story.containers = info.paragraphs;
        }
    }
};

class FindImpl : public word::SettingsFind {
public:
    explicit FindImpl(std::shared_ptr<RangeTarget> target)
        : SettingsFind(std::make_shared<word::FindSettings>())
        , m_target(std::move(target))
    {
    }

    void SetMatchRegex(bool value) override { Settings().regex = value; }
    void SetMatchesKept(int count) override
    {
        if (count < 0)
            throw word::Error("The number of matches to keep cannot be negative (" + std::to_string(count) + ").");
        Settings().keepMatches = static_cast<std::size_t>(count);
    }
    std::vector<word::FoundMatch> Matches() override { return m_report.matches; }
    int Skipped() override { return m_report.skipped; }

    int Execute(int replace) override
    {
        DocumentModel& model = *m_target->model;
        m_report = {};
        return Guarded(model, [&]() -> int {
            FindRequest request = Settings().Request(replace);
            m_target->Resolve();
            if (replace != word::wdReplaceAll)
                request.replacement = request.regex ? u"$&" : u"^&";
            if (request.text.empty())
                return 0;
            if (replace == word::wdReplaceAll)
                return model.ReplaceAll(m_target->story, request, &m_report);
            // A plain search answers whether the text occurs, on a copy so the document stays as it was.
            pugi::xml_document scratch;
            std::vector<pugi::xml_node> copies;
            for (pugi::xml_node container : m_target->story.containers)
                copies.push_back(scratch.append_copy(container));
            return StoryText(copies).ReplaceAll(request, &m_report) > 0 ? 1 : 0;
        });
    }

private:
    std::shared_ptr<RangeTarget> m_target;
    FindReport m_report; // of the last Execute
};

class RowsImpl : public word::Rows {
public:
    RowsImpl(std::shared_ptr<DocumentModel> model, pugi::xml_node table, std::uint64_t generation)
        : m_model(std::move(model))
        , m_table(table)
        , m_generation(generation)
    {
    }

    bool WrapAroundText() override
    {
        return Guarded(*m_model, [&] {
            Check();
            return static_cast<bool>(m_table.child("w:tblPr").child("w:tblpPr"));
        });
    }

    void SetWrapAroundText(bool value) override
    {
        Guarded(*m_model, [&] {
            Check();
            m_model->SetTableWraps(m_table, value);
            m_generation = m_model->Generation(); // the table itself stays
        });
    }

private:
    void Check() const
    {
        if (m_generation != m_model->Generation())
            throw word::Error("The table changed after its rows were taken in " + m_model->DisplayName() + ".");
    }

    std::shared_ptr<DocumentModel> m_model;
    pugi::xml_node m_table;
    std::uint64_t m_generation;
};

class TableImpl : public word::Table {
public:
    TableImpl(std::shared_ptr<DocumentModel> model, pugi::xml_node table, std::uint64_t generation)
        : m_model(std::move(model))
        , m_table(table)
        , m_generation(generation)
    {
    }
    std::shared_ptr<word::Rows> Rows() override { return std::make_shared<RowsImpl>(m_model, m_table, m_generation); }

private:
    std::shared_ptr<DocumentModel> m_model;
    pugi::xml_node m_table;
    std::uint64_t m_generation;
};

class TablesImpl : public word::Tables {
public:
    TablesImpl(std::shared_ptr<DocumentModel> model, std::vector<pugi::xml_node> tables)
        : m_model(std::move(model))
        , m_tables(std::move(tables))
        , m_generation(m_model->Generation())
    {
    }
    int Count() override { return static_cast<int>(m_tables.size()); }
    std::shared_ptr<word::Table> Item(int index) override
    {
        if (index < 1 || index > Count())
            NoSuchMember();
        return std::make_shared<TableImpl>(m_model, m_tables[static_cast<std::size_t>(index - 1)], m_generation);
    }

private:
    std::shared_ptr<DocumentModel> m_model;
    std::vector<pugi::xml_node> m_tables;
    std::uint64_t m_generation;
};

pugi::xml_node EnclosingTable(pugi::xml_node node)
{
    for (pugi::xml_node up = node.parent(); up; up = up.parent()) {
        if (std::string_view(up.name()) == "w:tbl")
            return up;
        if (std::string_view(up.name()) == "w:txbxContent")
            break;
    }
    return {};
}

class RangeImpl : public word::Range {
public:
    explicit RangeImpl(std::shared_ptr<RangeTarget> target) : m_target(std::move(target)) {}

    std::u16string Text() override
    {
        return Guarded(Model(), [&] {
            m_target->Resolve();
            return Model().Text(m_target->story);
        });
    }

    void SetText(const std::u16string& text) override
    {
        Guarded(Model(), [&] {
            m_target->Resolve();
            if (m_target->kind == RangeTarget::Kind::Paragraph)
                Model().SetParagraphText(m_target->story.containers, text);
            else
                Model().SetText(m_target->story, text);
        });
    }

    bool Information(int type) override
    {
        if (type != word::wdWithInTable)
            throw word::Error("Information " + std::to_string(type) + " is not available.");
        return Guarded(Model(), [&] {
            m_target->Resolve();
            if (m_target->kind == RangeTarget::Kind::Frame)
                return static_cast<bool>(m_target->frame.table);
            if (m_target->kind == RangeTarget::Kind::Story)
                return false;
            return static_cast<bool>(EnclosingTable(m_target->story.containers.front()));
        });
    }

    std::shared_ptr<word::Tables> Tables() override
    {
        return Guarded(Model(), [&] {
            m_target->Resolve();
            std::vector<pugi::xml_node> tables;
            pugi::xml_node enclosing = m_target->kind == RangeTarget::Kind::Frame
                                           ? m_target->frame.table
                                           : EnclosingTable(m_target->story.containers.front());
            if (enclosing) {
                tables.push_back(enclosing);
            } else {
                for (pugi::xml_node container : m_target->story.containers) {
                    for (pugi::xml_node child : container.children("w:tbl"))
                        tables.push_back(child);
                }
            }
            return std::make_shared<TablesImpl>(m_target->model, std::move(tables));
        });
    }

    std::shared_ptr<word::Find> Find() override
    {
        // The same Find for the range's whole life, so settings made on it hold for Execute.
        if (!m_find)
            m_find = std::make_shared<FindImpl>(m_target);
        return m_find;
    }

    int StoryType() override { return m_target->story.type; }

    std::shared_ptr<word::Range> NextStoryRange() override
    {
        const int type = m_target->story.type;
        if (m_target->kind != RangeTarget::Kind::Story || type <= word::wdCommentsStory)
            return nullptr;
        return Guarded(Model(), [&]() -> std::shared_ptr<word::Range> {
            m_target->Resolve();
            const auto& stories = Model().StoriesOf(type);
            const auto same
                = [&](std::size_t i) { return stories[i].containers.front() == m_target->story.containers.front(); };
            int next = m_target->ordinal + 1;
            const auto ordinal = static_cast<std::size_t>(m_target->ordinal);
            if (ordinal >= stories.size() || !same(ordinal)) {
                for (std::size_t i = 0; i < stories.size(); ++i) {
                    if (same(i))
                        next = static_cast<int>(i) + 1;
                }
            }
            if (next >= static_cast<int>(stories.size()))
                return nullptr;
            auto target = std::make_shared<RangeTarget>();
            target->model = m_target->model;
            target->ordinal = next;
            target->story = stories[static_cast<std::size_t>(next)];
            target->generation = Model().Generation();
            return std::make_shared<RangeImpl>(target);
        });
    }

private:
    DocumentModel& Model() { return *m_target->model; }

    std::shared_ptr<RangeTarget> m_target;
    std::shared_ptr<FindImpl> m_find;
};

std::shared_ptr<RangeImpl> StoryRange(const std::shared_ptr<DocumentModel>& model, int type, int ordinal)
{
    auto target = std::make_shared<RangeTarget>();
    target->model = model;
    target->ordinal = ordinal;
    target->story.type = type;
    target->generation = model->Generation() + 1; // resolved on first use
    if (type == word::wdMainTextStory) {
        target->story = model->MainStory();
        target->generation = model->Generation();
    }
    return std::make_shared<RangeImpl>(target);
}

class ParagraphImpl : public word::Paragraph {
public:
    ParagraphImpl(std::shared_ptr<DocumentModel> model, int ordinal, pugi::xml_node paragraph)
        : m_model(std::move(model))
        , m_ordinal(ordinal)
        , m_paragraph(paragraph)
        , m_generation(m_model->Generation())
    {
    }

    std::shared_ptr<word::Range> Range() override
    {
        return Guarded(*m_model, [&] {
            auto target = std::make_shared<RangeTarget>();
            target->model = m_model;
            target->kind = RangeTarget::Kind::Paragraph;
            target->ordinal = m_ordinal;
            target->story = Story{word::wdMainTextStory, m_model->MainPart(), m_model->ParagraphChain(m_paragraph), {}};
            target->generation = m_generation;
            return std::make_shared<RangeImpl>(target);
        });
    }

private:
    std::shared_ptr<DocumentModel> m_model;
    int m_ordinal;
    pugi::xml_node m_paragraph;
    std::uint64_t m_generation;
};

class ParagraphsImpl : public word::Paragraphs {
public:
    explicit ParagraphsImpl(std::shared_ptr<DocumentModel> model) : m_model(std::move(model)) {}
    int Count() override
    {
        return Guarded(*m_model, [&] { return static_cast<int>(m_model->Paragraphs().size()); });
    }
    std::shared_ptr<word::Paragraph> Item(int index) override
    {
        return Guarded(*m_model, [&] {
            const auto& paragraphs = m_model->Paragraphs();
            if (index < 1 || index > static_cast<int>(paragraphs.size()))
                NoSuchMember();
            return std::make_shared<ParagraphImpl>(m_model, index - 1, paragraphs[static_cast<std::size_t>(index - 1)]);
        });
    }

private:
    std::shared_ptr<DocumentModel> m_model;
};

class FrameImpl : public word::Frame {
public:
    FrameImpl(std::shared_ptr<DocumentModel> model, int ordinal, FrameInfo info)
        : m_target(std::make_shared<RangeTarget>())
    {
        m_target->model = std::move(model);
        m_target->kind = RangeTarget::Kind::Frame;
        m_target->ordinal = ordinal;
        m_target->SetFrame(info);
        m_target->generation = m_target->model->Generation();
    }

    std::shared_ptr<word::Range> Range() override { return std::make_shared<RangeImpl>(m_target); }

    void Delete() override
    {
        DocumentModel& model = *m_target->model;
        Guarded(model, [&] {
            m_target->Resolve();
            model.DeleteFrame(m_target->frame);
        });
    }

private:
    std::shared_ptr<RangeTarget> m_target;
};

class FramesImpl : public word::Frames {
public:
    explicit FramesImpl(std::shared_ptr<DocumentModel> model) : m_model(std::move(model)) {}
    int Count() override
    {
        return Guarded(*m_model, [&] { return static_cast<int>(m_model->Frames().size()); });
    }
    std::shared_ptr<word::Frame> Item(int index) override
    {
        return Guarded(*m_model, [&] {
            const auto& frames = m_model->Frames();
            if (index < 1 || index > static_cast<int>(frames.size()))
                NoSuchMember();
            return std::make_shared<FrameImpl>(m_model, index - 1, frames[static_cast<std::size_t>(index - 1)]);
        });
    }

private:
    std::shared_ptr<DocumentModel> m_model;
};

class StoryRangesImpl : public word::StoryRanges {
public:
    explicit StoryRangesImpl(std::shared_ptr<DocumentModel> model) : m_model(std::move(model)) {}
    int Count() override
    {
        return Guarded(*m_model, [&] { return static_cast<int>(m_model->StoryTypesPresent().size()); });
    }
    std::shared_ptr<word::Range> Item(int position) override
    {
        return Guarded(*m_model, [&]() -> std::shared_ptr<word::Range> {
            const auto types = m_model->StoryTypesPresent();
            if (position < 1 || position > static_cast<int>(types.size()))
                NoSuchMember();
            return StoryRange(m_model, types[static_cast<std::size_t>(position - 1)], 0);
        });
    }

private:
    std::shared_ptr<DocumentModel> m_model;
};

class DocumentImpl : public word::Document {
public:
    explicit DocumentImpl(std::shared_ptr<DocumentModel> model) : m_model(std::move(model)) {}

    int ProtectionType() override
    {
        return Guarded(*m_model, [&] { return m_model->ProtectionType(); });
    }
    void Unprotect() override
    {
        Guarded(*m_model, [&] { m_model->Unprotect(); });
    }
    std::u16string Name() override
    {
        return Guarded(*m_model, [&] { return m_model->Name(); });
    }
    std::shared_ptr<word::Frames> Frames() override { return std::make_shared<FramesImpl>(m_model); }
    std::shared_ptr<word::Paragraphs> Paragraphs() override { return std::make_shared<ParagraphsImpl>(m_model); }
    std::shared_ptr<word::Range> Range() override
    {
        return Guarded(*m_model, [&] { return StoryRange(m_model, word::wdMainTextStory, 0); });
    }
    std::shared_ptr<word::StoryRanges> StoryRanges() override { return std::make_shared<StoryRangesImpl>(m_model); }
    void SaveAs(const std::filesystem::path& path) override
    {
        Guarded(*m_model, [&] { m_model->SaveAs(path); });
    }
    bool TrackRevisions() override { return m_model->TrackRevisions(); }
    void SetTrackRevisions(bool on) override { m_model->SetTrackRevisions(on); }

private:
    std::shared_ptr<DocumentModel> m_model;
};

// What one application instance holds: its document, its view and its selection.
struct AppState : word::ViewHost, std::enable_shared_from_this<AppState> {
    Limits limits;
    std::shared_ptr<DocumentModel> document;
    std::u16string userName = stories::SystemUserName();
    bool quit = false;
    word::ViewState view;

    DocumentModel& Model()
    {
        if (quit)
            throw word::Error("Word has quit; the instance cannot be used any more.");
        if (!document)
            throw word::Error("No document is open.");
        return *document;
    }

    // The header or footer the seek view points at; part empty when it does not exist yet.
    struct Seeked {
        bool main = true;
        HeaderKind kind = HeaderKind::Header;
        std::string refType;
        std::string part;
    };

    Seeked Current()
    {
        DocumentModel& model = Model();
        const int seek = view.Seek();
        Seeked seeked;
        if (seek == word::wdSeekMainDocument)
            return seeked;
        seeked.main = false;
        if (seek == word::wdSeekCurrentPageHeader || seek == word::wdSeekCurrentPageFooter) {
            seeked.kind = seek == word::wdSeekCurrentPageHeader ? HeaderKind::Header : HeaderKind::Footer;
            const auto pageOne = model.PageOneHeaderFooter(seeked.kind);
            seeked.refType = pageOne.refType;
            seeked.part = pageOne.part;
            return seeked;
        }
        // 1 to 6: primary, first-page and even header, then the same footers, of the first section.
        static const char* const kTypes[] = {"default", "first", "even"};
        seeked.kind = seek <= 3 ? HeaderKind::Header : HeaderKind::Footer;
        seeked.refType = kTypes[(seek - 1) % 3];
        seeked.part = model.HeaderFooterOfFirstSection(seeked.kind, seeked.refType).part;
        return seeked;
    }

    Story StoryOf(const Seeked& seeked)
    {
        DocumentModel& model = Model();
        return seeked.main ? model.MainStory() : model.HeaderFooterStory(seeked.part);
    }

    word::ViewState& View() override { return view; }
    void CheckUsable() override { Model(); }

    std::optional<std::u16string> ShownText() override
    {
        DocumentModel& model = Model();
        return Guarded(model, [&]() -> std::optional<std::u16string> {
            const auto seeked = Current();
            if (!seeked.main && seeked.part.empty())
                return std::nullopt;
            return model.Text(StoryOf(seeked));
        });
    }

    void TypeText(const std::u16string& text) override
    {
        DocumentModel& model = Model();
        Guarded(model, [&] {
            auto seeked = Current();
            if (!seeked.main && seeked.part.empty()) {
                if (text.empty())
                    return; // nothing typed into a header or footer that does not exist: none is made
                seeked.part = model.CreateHeaderFooter(seeked.kind, seeked.refType);
            }
            const Story story = StoryOf(seeked);
            const auto typing = view.Type(model.Text(story), text);
            model.SetText(story, typing.result);
            view.Typed(typing);
        });
    }

    // Searches the story the view is in: a header or footer that does not exist holds nothing to find.
    std::shared_ptr<word::Find> ShownFind() override
    {
        DocumentModel& model = Model();
        auto target = std::make_shared<RangeTarget>();
        target->model = document;
        target->kind = RangeTarget::Kind::Selection;
        target->generation = model.Generation() + 1; // resolved on use
        target->selected = [state = shared_from_this()] {
            const auto seeked = state->Current();
            DocumentModel& current = state->Model();
            if (seeked.main)
                return current.MainStory();
            if (seeked.part.empty())
                return Story{};
            return current.HeaderFooterStory(seeked.part);
        };
        return std::make_shared<FindImpl>(target);
    }
};

class DocumentsImpl : public word::Documents {
public:
    explicit DocumentsImpl(std::shared_ptr<AppState> state) : m_state(std::move(state)) {}

    std::shared_ptr<word::Document> Open(const std::filesystem::path& path) override
    {
        if (m_state->quit)
            throw word::Error("Word has quit; the instance cannot be used any more.");
        auto model = Guarded(Utf8Name(path), [&] { return DocumentModel::Open(path, m_state->limits); });
        model->SetAuthor(word::ToUtf8(m_state->userName));
        m_state->document = model;
        m_state->view.Reset();
        return std::make_shared<DocumentImpl>(model);
    }

    std::shared_ptr<word::Document> Add() override
    {
        if (m_state->quit)
            throw word::Error("Word has quit; the instance cannot be used any more.");
        auto model = Guarded(std::string("A new document"), [&] { return DocumentModel::Blank(m_state->limits); });
        m_state->document = model;
        m_state->view.Reset();
        return std::make_shared<DocumentImpl>(model);
    }

private:
    std::shared_ptr<AppState> m_state;
};

class ApplicationImpl : public word::Application {
public:
    explicit ApplicationImpl(const Limits& limits) : m_state(std::make_shared<AppState>()) { m_state->limits = limits; }

    std::shared_ptr<word::Documents> Documents() override { return std::make_shared<DocumentsImpl>(m_state); }
    std::shared_ptr<word::Document> ActiveDocument() override
    {
        m_state->Model();
        return std::make_shared<DocumentImpl>(m_state->document);
    }
    std::shared_ptr<word::Window> ActiveWindow() override
    {
        m_state->Model();
        return word::WindowOf(m_state);
    }
    std::shared_ptr<word::Selection> Selection() override
    {
        m_state->Model();
        return word::SelectionOf(m_state);
    }
    std::u16string Name() override { return u"Microsoft Word"; }
    std::u16string UserName() override { return m_state->userName; }
    void SetUserName(const std::u16string& name) override
    {
        m_state->userName = name;
        if (m_state->document)
            m_state->document->SetAuthor(word::ToUtf8(name));
    }
    void Quit() override
    {
        m_state->document.reset();
        m_state->quit = true;
    }

private:
    std::shared_ptr<AppState> m_state;
};

} // namespace

std::shared_ptr<word::Application> CreateApplication(const Limits& limits)
{
    return std::make_shared<ApplicationImpl>(limits);
}

} // namespace docx
