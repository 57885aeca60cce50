/*
 * Adapts DocumentModel to the shared automation layer: ModelView answers stories::Model calls by
 * handing out RangeTarget, TableTarget and FrameTarget objects that hold the model plus either an
 * ordinal or a story's nodes. Each target stamps the model's Generation when it takes nodes. When
 * a range's stamp is stale, it looks its story, paragraph or frame up again by ordinal, and throws
 * word::Error once that ordinal runs past the list. A table target has no ordinal to look up
 * again, so it refuses to act after the generation moves. CreateApplication wraps each opened or
 * blank model in a ModelView.
 */
#include "docx/Engine.h"

#include "automation/Utf.h"
#include "docx/Document.h"
#include "stories/Engine.h"

#include <algorithm>
#include <functional>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

namespace docx {

namespace {


// What a range stands for, looked up again after edits that may have replaced its nodes.
struct RangeTarget : stories::RangeTarget {
    // Picks the list that ordinal indexes when Resolve looks the range up again.
    enum class Kind { Story, Paragraph, Frame };

    std::shared_ptr<DocumentModel> model;
    Kind kind = Kind::Story;
    int ordinal = 0; // position among the stories of its type, the paragraphs or the frames
    Story story;
    FrameInfo frame;
    std::uint64_t generation = 0;

    // Nodes are reused only while the stamp matches and containers is non-empty. An empty
    // container list forces a lookup even within one generation. Only the upper end of ordinal is
    // checked.
    void Resolve()
    {
        if (generation == model->Generation() && !story.containers.empty())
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
            // The chain rather than the single w:p, so a paragraph whose mark was deleted as a
            // revision also reads and writes the next one.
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
        }
        // Stamped after the lookup, so later calls in the same generation skip it.
        generation = model->Generation();
    }

    // A floating table's cells become the containers row by row, so a 2-row, 3-column table gives
    // six. A table without cells stands in as its own container, so containers is never left
    // empty. Framed paragraphs are taken as they are.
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

    std::u16string Text() override
    {
        Resolve();
        return model->Text(story);
    }

    void SetText(const std::u16string& text) override
    {
        Resolve();
        // A paragraph goes through SetParagraphText, which keeps the paragraph list unless the
        // text splits it.
        if (kind == Kind::Paragraph)
            model->SetParagraphText(story.containers, text);
        else
            model->SetText(story, text);
    }

    void Check() override { Resolve(); }

    int ReplaceAll(const FindRequest& request, FindReport& report) override
    {
        Resolve();
        return model->ReplaceAll(story, request, &report);
    }

    // On a copy, so the document stays as it was.
    bool Finds(const FindRequest& request, FindReport& report) override
    {
        Resolve();
        // The copies belong to scratch and are gone when it goes out of scope, so whatever the
        // search does to them never reaches the model.
        pugi::xml_document scratch;
        std::vector<pugi::xml_node> copies;
        for (pugi::xml_node container : story.containers)
            copies.push_back(scratch.append_copy(container));
        return StoryText(copies).Finds(request, &report);
    }

    bool InTable() override;
    std::vector<std::shared_ptr<stories::TableTarget>> Tables() override;

    int StoryType() override { return story.type; }

    std::shared_ptr<stories::RangeTarget> NextStory() override
    {
        const int type = story.type;
        // Only story ranges of a type above wdCommentsStory chain on. The others return null
        // before any lookup.
        if (kind != Kind::Story || type <= word::wdCommentsStory)
            return nullptr;
        Resolve();
        const auto& stories = model->StoriesOf(type);
        // Stories are matched by their first container node. If the story at ordinal is no longer
        // the same one, the whole list is searched and the next is taken after the last match.
        // Example: ordinal 2 now found at index 1 gives next = 2. With no match, next stays
        // ordinal + 1.
        const auto same = [&](std::size_t i) { return stories[i].containers.front() == story.containers.front(); };
        int next = ordinal + 1;
        const auto at = static_cast<std::size_t>(ordinal);
        if (at >= stories.size() || !same(at)) {
            for (std::size_t i = 0; i < stories.size(); ++i) {
                if (same(i))
                    next = static_cast<int>(i) + 1;
            }
        }
        if (next >= static_cast<int>(stories.size()))
            return nullptr;
        // Stamped with the current generation and given its story, so its first use needs no
        // lookup.
        auto target = std::make_shared<RangeTarget>();
        target->model = model;
        target->ordinal = next;
        target->story = stories[static_cast<std::size_t>(next)];
        target->generation = model->Generation();
        return target;
    }
};

class TableTarget : public stories::TableTarget {
public:
    // Holds the w:tbl node itself, valid only for the generation stamped here.
    TableTarget(std::shared_ptr<DocumentModel> model, pugi::xml_node table)
        : m_model(std::move(model))
        , m_table(table)
        , m_generation(m_model->Generation())
    {
    }

    bool Wraps() override
    {
        Check();
        // A table counts as wrapping when its w:tblPr holds w:tblpPr.
        return static_cast<bool>(m_table.child("w:tblPr").child("w:tblpPr"));
    }

    void SetWraps(bool value) override
    {
        Check();
        m_model->SetTableWraps(m_table, value);
        // Re-stamping keeps this target usable after its own change. Table targets taken elsewhere
        // keep their older stamp.
        m_generation = m_model->Generation(); // the table itself stays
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

// Climbs parents to the nearest w:tbl. It stops at w:txbxContent, so a text box's paragraph inside
// a table cell is not counted as in that table. It returns a null node when no table is found.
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

// A story range is never in a table. A frame is in one when it has frame.table. A paragraph is in
// one when its chain's first w:p has an enclosing table.
bool RangeTarget::InTable()
{
    Resolve();
    if (kind == Kind::Frame)
        return static_cast<bool>(frame.table);
    if (kind == Kind::Story)
        return false;
    return static_cast<bool>(EnclosingTable(story.containers.front()));
}

std::vector<std::shared_ptr<stories::TableTarget>> RangeTarget::Tables()
{
    Resolve();
    std::vector<std::shared_ptr<stories::TableTarget>> tables;
    // An enclosing table is the only one reported. Otherwise tables that are direct children of
    // each container are listed, and deeper ones are not.
    pugi::xml_node enclosing = kind == Kind::Frame ? frame.table : EnclosingTable(story.containers.front());
    if (enclosing) {
        tables.push_back(std::make_shared<TableTarget>(model, enclosing));
    } else {
        for (pugi::xml_node container : story.containers) {
            for (pugi::xml_node child : container.children("w:tbl"))
                tables.push_back(std::make_shared<TableTarget>(model, child));
        }
    }
    return tables;
}

// One RangeTarget serves both Range() and Delete(), so both look up the same frame ordinal.
class FrameTarget : public stories::FrameTarget {
public:
    FrameTarget(std::shared_ptr<DocumentModel> model, int ordinal, const FrameInfo& info)
        : m_target(std::make_shared<RangeTarget>())
    {
        m_target->model = std::move(model);
        m_target->kind = RangeTarget::Kind::Frame;
        m_target->ordinal = ordinal;
        m_target->SetFrame(info);
        m_target->generation = m_target->model->Generation();
    }

    std::shared_ptr<stories::RangeTarget> Range() override { return m_target; }

    // Resolve first, so a stale frame is found again by ordinal, or an error is thrown, before it
    // is deleted.
    void Delete() override
    {
        m_target->Resolve();
        m_target->model->DeleteFrame(m_target->frame);
    }

private:
    std::shared_ptr<RangeTarget> m_target;
};

// Any type but the main story starts with a stamp one ahead of the model, so its first use looks
// it up by type and ordinal. The main story is taken at once.
std::shared_ptr<RangeTarget> StoryTarget(const std::shared_ptr<DocumentModel>& model, int type, int ordinal)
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
    return target;
}

// A header, footer or the main story as a seek view shows it: resolved when taken.
std::shared_ptr<RangeTarget> StoryOf(const std::shared_ptr<DocumentModel>& model, Story story)
{
    auto target = std::make_shared<RangeTarget>();
    target->model = model;
    target->story = std::move(story);
    target->generation = model->Generation();
    return target;
}

// The document model as the shared automation objects drive it.
class ModelView : public stories::Model {
public:
    explicit ModelView(std::shared_ptr<DocumentModel> model) : m_model(std::move(model)) {}

    std::string DisplayName() const override { return m_model->DisplayName(); }
    std::u16string Name() override { return m_model->Name(); }
    int ProtectionType() override { return m_model->ProtectionType(); }
    void Unprotect() override { m_model->Unprotect(); }
    std::vector<int> StoryTypesPresent() override { return m_model->StoryTypesPresent(); }
    std::shared_ptr<stories::RangeTarget> Story(int type) override { return StoryTarget(m_model, type, 0); }
    int ParagraphCount() override { return static_cast<int>(m_model->Paragraphs().size()); }
    // The index is not range-checked here. The chain is built now and stamped, so it needs no
    // lookup until the next edit.
    std::shared_ptr<stories::RangeTarget> Paragraph(int index) override
    {
        auto target = std::make_shared<RangeTarget>();
        target->model = m_model;
        target->kind = RangeTarget::Kind::Paragraph;
        target->ordinal = index;
        target->story = docx::Story{word::wdMainTextStory, m_model->MainPart(),
                                    m_model->ParagraphChain(m_model->Paragraphs()[static_cast<std::size_t>(index)]),
                                    {}};
        target->generation = m_model->Generation();
        return target;
    }
    int FrameCount() override { return static_cast<int>(m_model->Frames().size()); }
    std::shared_ptr<stories::FrameTarget> Frame(int index) override
    {
        return std::make_shared<FrameTarget>(m_model, index, m_model->Frames()[static_cast<std::size_t>(index)]);
    }

    // The main seek gives the main story. A header or footer part that does not exist gives null.
    std::shared_ptr<stories::RangeTarget> Shown(int seek) override
    {
        const Seeked seeked = Current(seek);
        if (seeked.main)
            return StoryOf(m_model, m_model->MainStory());
        if (seeked.part.empty())
            return nullptr;
        return StoryOf(m_model, m_model->HeaderFooterStory(seeked.part));
    }

    // The header or footer that the seek names is created for its kind and refType, then shown as
    // a story.
    std::shared_ptr<stories::RangeTarget> MakeShown(int seek) override
    {
        const Seeked seeked = Current(seek);
        return StoryOf(m_model, m_model->HeaderFooterStory(m_model->CreateHeaderFooter(seeked.kind, seeked.refType)));
    }

    files::PendingSave SaveAs(const std::filesystem::path& path) override { return m_model->SaveAs(path); }
    bool TrackRevisions() override { return m_model->TrackRevisions(); }
    void SetTrackRevisions(bool on) override { m_model->SetTrackRevisions(on); }
    void SetAuthor(const std::u16string& name) override { m_model->SetAuthor(word::ToUtf8(name)); }

private:
    // The header or footer a seek view points at; part empty when it does not exist yet.
    struct Seeked {
        bool main = true;
        HeaderKind kind = HeaderKind::Header;
        std::string refType;
        std::string part;
    };

    // The current-page seeks follow page one's header or footer. Other seeks map by number: seek 5
    // gives (5 - 1) % 3 = 1, so the "first" footer of the first section.
    Seeked Current(int seek)
    {
        Seeked seeked;
        if (seek == word::wdSeekMainDocument)
            return seeked;
        seeked.main = false;
        if (seek == word::wdSeekCurrentPageHeader || seek == word::wdSeekCurrentPageFooter) {
            seeked.kind = seek == word::wdSeekCurrentPageHeader ? HeaderKind::Header : HeaderKind::Footer;
            const auto pageOne = m_model->PageOneHeaderFooter(seeked.kind);
            seeked.refType = pageOne.refType;
            seeked.part = pageOne.part;
            return seeked;
        }
        // 1 to 6: primary, first-page and even header, then the same footers, of the first section.
        static const char* const kTypes[] = {"default", "first", "even"};
        seeked.kind = seek <= 3 ? HeaderKind::Header : HeaderKind::Footer;
        seeked.refType = kTypes[(seek - 1) % 3];
        seeked.part = m_model->HeaderFooterOfFirstSection(seeked.kind, seeked.refType).part;
        return seeked;
    }

    std::shared_ptr<DocumentModel> m_model;
};

} // namespace

// Each lambda captures limits by value, so every document opened or made blank later uses the
// limits passed here.
std::shared_ptr<word::Application> CreateApplication(const Limits& limits)
{
    stories::ModelSource source;
    source.open = [limits](const std::filesystem::path& path) -> std::shared_ptr<stories::Model> {
        return std::make_shared<ModelView>(DocumentModel::Open(path, limits));
    };
    source.blank = [limits]() -> std::shared_ptr<stories::Model> {
        return std::make_shared<ModelView>(DocumentModel::Blank(limits));
    };
    return stories::CreateApplication(std::move(source));
}

} // namespace docx
