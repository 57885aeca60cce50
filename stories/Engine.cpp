/*
 * Builds the automation objects of one application over a Model that does the real work.
 * ApplicationImpl owns a shared AppState with the model source, the single open document, the user
 * name, the quit flag and the view. Documents, document, collection, range, table and frame
 * wrappers are made fresh on each call and share the model by shared_ptr. Calls into the model run
 * inside Guarded with the document's display name, except a few such as StoryType and
 * TrackRevisions. Open or Add replaces the document and resets the view; Quit drops it, and later
 * uses of the state then throw.
 */
#include "stories/Engine.h"

#include "automation/FindSettings.h"
#include "automation/ViewState.h"
#include "files/FileName.h"
#include "stories/SystemUser.h"

#include <optional>
#include <utility>

namespace stories {

// Used by each collection's Item, so an index out of range reads the same everywhere; Guarded lets
// this word::Error through unchanged.
void NoSuchMember()
{
    throw word::Error("The requested member of the collection does not exist.");
}

namespace {

// The last path component in double quotes, used where no model exists yet to give a DisplayName.
std::string Utf8Name(const std::filesystem::path& path)
{
    return "\"" + files::ShownPath(path.filename()) + "\"";
}

// Find over one RangeTarget: the settings live in the base's own FindSettings, and each Execute
// turns them into a request and keeps the report that Matches and Skipped answer until the next
// Execute.
class FindImpl : public word::SettingsFind {
public:
    FindImpl(std::shared_ptr<Model> model, std::shared_ptr<RangeTarget> target)
        : SettingsFind(std::make_shared<word::FindSettings>())
        , m_model(std::move(model))
        , m_target(std::move(target))
    {
    }

    std::vector<word::FoundMatch> Matches() override { return m_report.matches; }
    int Skipped() override { return m_report.skipped; }

    int Execute(int replace) override
    {
        // Cleared before anything can throw, so a failed Execute never leaves the previous run's
        // matches to be read.
        m_report = {};
        return Guarded(m_model->DisplayName(), [&]() -> int {
            FindRequest request = Settings().Request(replace);
            // Check runs before the empty-text test, so a range whose place is gone throws even
            // for an empty search.
            m_target->Check();
            // Except for replace-all, the replacement becomes the found text itself ($& in a
            // regex, ^& otherwise), and only Finds runs.
            if (replace != word::wdReplaceAll)
                request.replacement = request.regex ? u"$&" : u"^&";
            if (request.text.empty())
                return 0;
            // Replace-all answers the count ReplaceAll gives; every other mode answers 1 when
            // something is found and 0 when not.
            if (replace == word::wdReplaceAll)
                return m_target->ReplaceAll(request, m_report);
            return m_target->Finds(request, m_report) ? 1 : 0;
        });
    }

private:
    std::shared_ptr<Model> m_model;
    std::shared_ptr<RangeTarget> m_target;
    FindReport m_report; // of the last Execute
};

// Rows of one table, serving only WrapAroundText, read and written straight through the
// TableTarget.
class RowsImpl : public word::Rows {
public:
    RowsImpl(std::shared_ptr<Model> model, std::shared_ptr<TableTarget> table)
        : m_model(std::move(model))
        , m_table(std::move(table))
    {
    }
    bool WrapAroundText() override
    {
        return Guarded(m_model->DisplayName(), [&] { return m_table->Wraps(); });
    }
    void SetWrapAroundText(bool value) override
    {
        Guarded(m_model->DisplayName(), [&] { m_table->SetWraps(value); });
    }

private:
    std::shared_ptr<Model> m_model;
    std::shared_ptr<TableTarget> m_table;
};

class TableImpl : public word::Table {
public:
    TableImpl(std::shared_ptr<Model> model, std::shared_ptr<TableTarget> table)
        : m_model(std::move(model))
        , m_table(std::move(table))
    {
    }
    // A fresh Rows on each call over the same TableTarget, so a setting made through one is seen
    // through any other.
    std::shared_ptr<word::Rows> Rows() override { return std::make_shared<RowsImpl>(m_model, m_table); }

private:
    std::shared_ptr<Model> m_model;
    std::shared_ptr<TableTarget> m_table;
};

class TablesImpl : public word::Tables {
public:
    TablesImpl(std::shared_ptr<Model> model, std::vector<std::shared_ptr<TableTarget>> tables)
        : m_model(std::move(model))
        , m_tables(std::move(tables))
    {
    }
    int Count() override { return static_cast<int>(m_tables.size()); }
    // Item is 1-based: Item(1) is m_tables[0], and 0 or Count() + 1 throw.
    std::shared_ptr<word::Table> Item(int index) override
    {
        if (index < 1 || index > Count())
            NoSuchMember();
        return std::make_shared<TableImpl>(m_model, m_tables[static_cast<std::size_t>(index - 1)]);
    }

private:
    std::shared_ptr<Model> m_model;
    std::vector<std::shared_ptr<TableTarget>> m_tables;
};

// A range over one RangeTarget; its calls go through Guarded, and Find keeps one FindImpl for the
// life of each RangeImpl.
class RangeImpl : public word::Range {
public:
    RangeImpl(std::shared_ptr<Model> model, std::shared_ptr<RangeTarget> target)
        : m_model(std::move(model))
        , m_target(std::move(target))
    {
    }

    std::u16string Text() override
    {
        return Guarded(m_model->DisplayName(), [&] { return m_target->Text(); });
    }
    void SetText(const std::u16string& text) override
    {
        Guarded(m_model->DisplayName(), [&] { m_target->SetText(text); });
    }
    bool Information(int type) override
    {
        // Only wdWithInTable is answered; any other type throws before the model is touched.
        if (type != word::wdWithInTable)
            throw word::Error("Information " + std::to_string(type) + " is not available.");
        return Guarded(m_model->DisplayName(), [&] { return m_target->InTable(); });
    }
    std::shared_ptr<word::Tables> Tables() override
    {
        // Tables() is asked of the target once, so the collection holds the tables found at this
        // call.
        return Guarded(m_model->DisplayName(),
                       [&] { return std::make_shared<TablesImpl>(m_model, m_target->Tables()); });
    }
    std::shared_ptr<word::Find> Find() override
    {
        // The same Find for the range's whole life, so settings made on it hold for Execute.
        if (!m_find)
            m_find = std::make_shared<FindImpl>(m_model, m_target);
        return m_find;
    }
    int StoryType() override { return m_target->StoryType(); }
    // nullptr when no further range of the story type exists, which ends a NextStoryRange walk.
    std::shared_ptr<word::Range> NextStoryRange() override
    {
        return Guarded(m_model->DisplayName(), [&]() -> std::shared_ptr<word::Range> {
            auto next = m_target->NextStory();
            return next ? std::make_shared<RangeImpl>(m_model, std::move(next)) : nullptr;
        });
    }

private:
    std::shared_ptr<Model> m_model;
    std::shared_ptr<RangeTarget> m_target;
    std::shared_ptr<FindImpl> m_find;
};

class ParagraphImpl : public word::Paragraph {
public:
    ParagraphImpl(std::shared_ptr<Model> model, std::shared_ptr<RangeTarget> target)
        : m_model(std::move(model))
        , m_target(std::move(target))
    {
    }
    // Keeps the target the model gave when Item was called; each Range call wraps it anew.
    std::shared_ptr<word::Range> Range() override { return std::make_shared<RangeImpl>(m_model, m_target); }

private:
    std::shared_ptr<Model> m_model;
    std::shared_ptr<RangeTarget> m_target;
};

class ParagraphsImpl : public word::Paragraphs {
public:
    explicit ParagraphsImpl(std::shared_ptr<Model> model) : m_model(std::move(model)) {}
    int Count() override
    {
        return Guarded(m_model->DisplayName(), [&] { return m_model->ParagraphCount(); });
    }
    std::shared_ptr<word::Paragraph> Item(int index) override
    {
        return Guarded(m_model->DisplayName(), [&] {
            // The count is asked again inside the guard, so the index is checked against the
            // document as it is now; Item(1) maps to Paragraph(0).
            if (index < 1 || index > m_model->ParagraphCount())
                NoSuchMember();
            return std::make_shared<ParagraphImpl>(m_model, m_model->Paragraph(index - 1));
        });
    }

private:
    std::shared_ptr<Model> m_model;
};

class FrameImpl : public word::Frame {
public:
    FrameImpl(std::shared_ptr<Model> model, std::shared_ptr<FrameTarget> frame)
        : m_model(std::move(model))
        , m_frame(std::move(frame))
    {
    }
    std::shared_ptr<word::Range> Range() override { return std::make_shared<RangeImpl>(m_model, m_frame->Range()); }
    void Delete() override
    {
        Guarded(m_model->DisplayName(), [&] { m_frame->Delete(); });
    }

private:
    std::shared_ptr<Model> m_model;
    std::shared_ptr<FrameTarget> m_frame;
};

class FramesImpl : public word::Frames {
public:
    explicit FramesImpl(std::shared_ptr<Model> model) : m_model(std::move(model)) {}
    int Count() override
    {
        return Guarded(m_model->DisplayName(), [&] { return m_model->FrameCount(); });
    }
    std::shared_ptr<word::Frame> Item(int index) override
    {
        return Guarded(m_model->DisplayName(), [&] {
            // Same 1-based mapping as paragraphs: Item(n) asks the model for Frame(n - 1).
            if (index < 1 || index > m_model->FrameCount())
                NoSuchMember();
            return std::make_shared<FrameImpl>(m_model, m_model->Frame(index - 1));
        });
    }

private:
    std::shared_ptr<Model> m_model;
};

class StoryRangesImpl : public word::StoryRanges {
public:
    explicit StoryRangesImpl(std::shared_ptr<Model> model) : m_model(std::move(model)) {}
    int Count() override
    {
        // Counts story types present, not stories: further ranges of one type are reached through
        // NextStoryRange.
        return Guarded(m_model->DisplayName(), [&] { return static_cast<int>(m_model->StoryTypesPresent().size()); });
    }
    std::shared_ptr<word::Range> Item(int position) override
    {
        return Guarded(m_model->DisplayName(), [&]() -> std::shared_ptr<word::Range> {
            // Position n picks the nth type in StoryTypesPresent order and its first story; with
            // types {1, 7}, Item(2) gives the first story of type 7.
            const auto types = m_model->StoryTypesPresent();
            if (position < 1 || position > static_cast<int>(types.size()))
                NoSuchMember();
            return std::make_shared<RangeImpl>(m_model, m_model->Story(types[static_cast<std::size_t>(position - 1)]));
        });
    }

private:
    std::shared_ptr<Model> m_model;
};

// One open document; each accessor wraps the same Model, so objects got from different calls see
// the same content.
class DocumentImpl : public word::Document {
public:
    explicit DocumentImpl(std::shared_ptr<Model> model) : m_model(std::move(model)) {}

    int ProtectionType() override
    {
        return Guarded(m_model->DisplayName(), [&] { return m_model->ProtectionType(); });
    }
    void Unprotect() override
    {
        Guarded(m_model->DisplayName(), [&] { m_model->Unprotect(); });
    }
    std::u16string Name() override
    {
        return Guarded(m_model->DisplayName(), [&] { return m_model->Name(); });
    }
    std::shared_ptr<word::Frames> Frames() override { return std::make_shared<FramesImpl>(m_model); }
    std::shared_ptr<word::Paragraphs> Paragraphs() override { return std::make_shared<ParagraphsImpl>(m_model); }
    std::shared_ptr<word::Range> Range() override
    {
        // The main text story, asked of the model anew on each call.
        return Guarded(m_model->DisplayName(),
                       [&] { return std::make_shared<RangeImpl>(m_model, m_model->Story(word::wdMainTextStory)); });
    }
    std::shared_ptr<word::StoryRanges> StoryRanges() override { return std::make_shared<StoryRangesImpl>(m_model); }
    files::PendingSave SaveAs(const std::filesystem::path& path) override
    {
        return Guarded(m_model->DisplayName(), [&] { return m_model->SaveAs(path); });
    }
    bool TrackRevisions() override { return m_model->TrackRevisions(); }
    void SetTrackRevisions(bool on) override { m_model->SetTrackRevisions(on); }

private:
    std::shared_ptr<Model> m_model;
};

// The story the view shows, whichever it is when asked.
class ShownTarget : public RangeTarget {
public:
    ShownTarget(std::shared_ptr<Model> model, std::function<int()> seek)
        : m_model(std::move(model))
        , m_seek(std::move(seek))
    {
    }
    // When the shown story does not exist, reads give empty text, type 0 and no match, and SetText
    // does nothing; only TypeText creates the missing story.
    std::u16string Text() override
    {
        const auto shown = Now();
        return shown ? shown->Text() : std::u16string();
    }
    void SetText(const std::u16string& text) override
    {
        if (const auto shown = Now())
            shown->SetText(text);
    }
    void Check() override
    {
        if (const auto shown = Now())
            shown->Check();
    }
    int ReplaceAll(const FindRequest& request, FindReport& report) override
    {
        const auto shown = Now();
        return shown ? shown->ReplaceAll(request, report) : 0;
    }
    bool Finds(const FindRequest& request, FindReport& report) override
    {
        const auto shown = Now();
        return shown && shown->Finds(request, report);
    }
    // The shown story never counts as inside a table and offers no tables and no next story.
    bool InTable() override { return false; }
    std::vector<std::shared_ptr<TableTarget>> Tables() override { return {}; }
    int StoryType() override
    {
        const auto shown = Now();
        return shown ? shown->StoryType() : 0;
    }
    std::shared_ptr<RangeTarget> NextStory() override { return nullptr; }

private:
    // Seek and model are asked on every call, so a change of the view's seek between calls is
    // followed.
    std::shared_ptr<RangeTarget> Now() { return m_model->Shown(m_seek()); }

    std::shared_ptr<Model> m_model;
    std::function<int()> m_seek;
};

// What one application instance holds: its document, its view and its selection.
struct AppState : word::ViewHost, std::enable_shared_from_this<AppState> {
    ModelSource source;
    std::shared_ptr<Model> document;
    // Taken from the system user at creation; SetUserName replaces it and passes it on as the
    // document's author.
    std::u16string userName = SystemUserName();
    bool quit = false;
    word::ViewState view;

    // Quit is tested before the missing document, since Quit also drops the document and must be
    // told as quitting.
    Model& Document()
    {
        if (quit)
            throw word::Error("Word has quit; the instance cannot be used any more.");
        if (!document)
            throw word::Error("No document is open.");
        return *document;
    }

    word::ViewState& View() override { return view; }
    void CheckUsable() override { Document(); }

    std::optional<std::u16string> ShownText() override
    {
        Model& model = Document();
        return Guarded(model.DisplayName(), [&]() -> std::optional<std::u16string> {
            // view.Seek() picks the story; a header or footer that does not exist answers nullopt
            // rather than empty text.
            const auto shown = model.Shown(view.Seek());
            if (!shown)
                return std::nullopt;
            return shown->Text();
        });
    }

    void TypeText(const std::u16string& text) override
    {
        Model& model = Document();
        Guarded(model.DisplayName(), [&] {
            auto shown = model.Shown(view.Seek());
            if (!shown) {
                if (text.empty())
                    return; // nothing typed into a header or footer that does not exist: none is made
                // Typing real text into a missing header or footer creates it first.
                shown = model.MakeShown(view.Seek());
            }
            // view.Type works out the new text from the old one and what is typed; it is written
            // before view.Typed records it, so a failed SetText leaves the view as it was.
            const auto typing = view.Type(shown->Text(), text);
            shown->SetText(typing.result);
            view.Typed(typing);
        });
    }

    // Searches the story the view is in: a header or footer that does not exist holds nothing to find.
    std::shared_ptr<word::Find> ShownFind() override
    {
        // Called only for its checks: it throws on quit or with no document before any target is
        // built.
        Document();
        // The lambda holds AppState by shared_ptr, so the Find keeps the state alive and follows
        // the view's current seek, but stays on the document open now.
        auto target = std::make_shared<ShownTarget>(document, [state = shared_from_this()] { return state->view.Seek(); });
        return std::make_shared<FindImpl>(document, target);
    }
};

class DocumentsImpl : public word::Documents {
public:
    explicit DocumentsImpl(std::shared_ptr<AppState> state) : m_state(std::move(state)) {}

    std::shared_ptr<word::Document> Open(const std::filesystem::path& path) override
    {
        if (m_state->quit)
            throw word::Error("Word has quit; the instance cannot be used any more.");
        // The name comes from the path because no model exists yet; the author is set before the
        // model becomes the state's document.
        auto model = Guarded(Utf8Name(path), [&] { return m_state->source.open(path); });
        model->SetAuthor(m_state->userName);
        // Replaces any open document; objects made from the old one keep their own shared_ptr to
        // it.
        m_state->document = model;
        // Reset so that the seek or selection of the previous document does not carry over.
        m_state->view.Reset();
        return std::make_shared<DocumentImpl>(model);
    }

    std::shared_ptr<word::Document> Add() override
    {
        if (m_state->quit)
            throw word::Error("Word has quit; the instance cannot be used any more.");
        // Without a blank factory the call goes to word::Documents::Add as the base class defines
        // it.
        if (!m_state->source.blank)
            return word::Documents::Add();
        auto model = Guarded(std::string("A new document"), [&] { return m_state->source.blank(); });
        m_state->document = model;
        m_state->view.Reset();
        return std::make_shared<DocumentImpl>(model);
    }

private:
    std::shared_ptr<AppState> m_state;
};

class ApplicationImpl : public word::ViewedApplication {
public:
    explicit ApplicationImpl(ModelSource source) : m_state(std::make_shared<AppState>())
    {
        m_state->source = std::move(source);
    }

    std::shared_ptr<word::Documents> Documents() override { return std::make_shared<DocumentsImpl>(m_state); }
    std::shared_ptr<word::Document> ActiveDocument() override
    {
        // Called for its check: after Quit or before any document, it throws instead of wrapping a
        // null model.
        m_state->Document();
        return std::make_shared<DocumentImpl>(m_state->document);
    }
    std::u16string Name() override { return u"Microsoft Word"; }
    std::u16string UserName() override { return m_state->userName; }
    void SetUserName(const std::u16string& name) override
    {
        m_state->userName = name;
        // With no document open the name is only stored; Open passes it on as author later.
        if (m_state->document)
            m_state->document->SetAuthor(name);
    }
    void Quit() override
    {
        // Objects handed out earlier still hold the model; the quit flag makes Documents().Open,
        // Add and Document() throw from now on.
        m_state->document.reset();
        m_state->quit = true;
    }

private:
    // The shared AppState serves as the host for the view and selection members.
    std::shared_ptr<word::ViewHost> Host() override { return m_state; }

    std::shared_ptr<AppState> m_state;
};

} // namespace

std::shared_ptr<word::Application> CreateApplication(ModelSource source)
{
    // Each call makes a separate instance with its own AppState, view and user name.
    return std::make_shared<ApplicationImpl>(std::move(source));
}

} // namespace stories
