/*
 * Adapts one Document to the shared automation layer: ModelView answers each stories::Model call
 * by forwarding it to the document, and hands out Target objects for ranges. A Target does not
 * hold its text. It holds how to find it again: a story type and ordinal, a story index, or a
 * paragraph index and span. It repeats that lookup on every call, so a range follows edits made
 * through other ranges. CreateApplication wires Document::Open and Document::Blank into the
 * ModelSource that stories::CreateApplication takes.
 */
#include "rtf/Engine.h"

#include "rtf/Document.h"
#include "stories/Engine.h"

#include <utility>

namespace rtf {

namespace {

// What a range stands for: a story (by type and its place among that type's), a story
// the view shows, or a stretch of the main text's paragraphs (a paragraph, and those a
// text typed into it split it into).
class Target : public stories::RangeTarget {
public:
    // Story finds its story through StoriesOf(m_type) and m_ordinal on every call; Shown holds a
    // story index directly in m_ordinal; Paragraph holds an index in the main text's list of
    // paragraphs and a span.
    enum class Kind { Story, Shown, Paragraph };

    Target(std::shared_ptr<Document> document, Kind kind, int type, int ordinal)
        : m_document(std::move(document))
        , m_kind(kind)
        , m_type(type)
        , m_ordinal(ordinal)
    {
    }

    std::u16string Text() override
    {
        if (m_kind == Kind::Paragraph) {
            const auto [first, count] = Stretch();
            return m_document->ParagraphsText(first, count);
        }
        return m_document->Text(Index());
    }

    void SetText(const std::u16string& text) override
    {
        if (m_kind == Kind::Paragraph) {
            const auto [first, count] = Stretch();
            // SetParagraphs answers the stretch's paragraph count after the text is set, and Grown
            // turns the change into the span: a text with two marks typed into one paragraph makes
            // the range cover three.
            Grown(count, m_document->SetParagraphs(first, count, text));
            return;
        }
        m_document->SetText(Index(), text);
    }

    // Runs the lookup every other call makes, without reading any text; for a Story range whose
    // ordinal is past its type's stories that is Index's word::Error.
    void Check() override
    {
        if (m_kind == Kind::Paragraph)
            Stretch();
        else
            Index();
    }

    int ReplaceAll(const FindRequest& request, FindReport& report) override
    {
        if (m_kind == Kind::Paragraph) {
            // count is passed by reference: ReplaceInParagraphs leaves in it the stretch's count
            // after the replacements, which Grown compares with the count before.
            auto [first, count] = Stretch();
            const std::size_t before = count;
            const int replaced = m_document->ReplaceInParagraphs(first, count, request, report);
            Grown(before, count);
            return replaced;
        }
        return m_document->ReplaceAll(Index(), request, report);
    }

    bool Finds(const FindRequest& request, FindReport& report) override
    {
        if (m_kind == Kind::Paragraph) {
            const auto [first, count] = Stretch();
            return m_document->FindsInParagraphs(first, count, request, report);
        }
        return m_document->Finds(Index(), request, report);
    }

    bool InTable() override
    {
        // Only a paragraph range asks the document, and only about the stretch's first paragraph.
        return m_kind == Kind::Paragraph && m_document->ParagraphInTable(Stretch().first);
    }

    std::vector<std::shared_ptr<stories::TableTarget>> Tables() override { return {}; }

    int StoryType() override
    {
        // A header or footer Shown range is made with type 0, so its type is read from the story
        // it holds.
        return m_kind == Kind::Shown ? m_document->StoryAt(m_ordinal).type : m_type;
    }

    std::shared_ptr<stories::RangeTarget> NextStory() override
    {
        // Only Story ranges walk on, and only for types numbered above the comments story; the
        // main text, notes and comments have no next story here.
        if (m_kind != Kind::Story || m_type <= word::wdCommentsStory)
            return nullptr;
        // The next ordinal must exist among the type's stories now: with two text frames, ordinal
        // 1 gets nullptr.
        if (m_ordinal + 1 >= static_cast<int>(m_document->StoriesOf(m_type).size()))
            return nullptr;
        return std::make_shared<Target>(m_document, Kind::Story, m_type, m_ordinal + 1);
    }

private:
    int Index() const
    {
        // A Shown range keeps the story index it was made with.
        if (m_kind == Kind::Shown)
            return m_ordinal;
        // The ordinal is resolved again on each call, so the range names the type's nth story as
        // the list stands now.
        const std::vector<int> stories = m_document->StoriesOf(m_type);
        if (m_ordinal >= static_cast<int>(stories.size()))
            throw word::Error("The story of this range no longer exists in " + m_document->DisplayName() + ".");
        return stories[static_cast<std::size_t>(m_ordinal)];
    }

    // The main story's paragraphs it covers: the first, and how many.
    std::pair<std::size_t, std::size_t> Stretch()
    {
        // ParagraphPosition maps the span's first and last paragraphs of the list (row ends
        // excluded) to positions among all the main story's paragraphs, so row ends between them
        // fall inside the stretch. Example: ordinal 2 and span 3 give the positions of paragraphs
        // 2 and 4.
        const std::size_t first = m_document->ParagraphPosition(m_ordinal);
        const std::size_t last = m_document->ParagraphPosition(m_ordinal + m_span - 1);
        return {first, last - first + 1};
    }

    // A text typed into it split it: it covers the paragraphs made.
    void Grown(std::size_t before, std::size_t after)
    {
        // The span moves by the paragraphs gained or lost and never drops below 1: a stretch of 3
        // set to a text leaving 1 paragraph gives 1, and one leaving 0 gives 1 too.
        m_span = std::max(1, m_span + static_cast<int>(after) - static_cast<int>(before));
    }

    std::shared_ptr<Document> m_document;
    Kind m_kind;
    int m_type;
    int m_ordinal; // Shown: the story's index
    int m_span = 1; // Paragraph: how many paragraphs of the list
};

// The document as the shared automation objects drive it.
class ModelView : public stories::Model {
public:
    explicit ModelView(std::shared_ptr<Document> document) : m_document(std::move(document)) {}

    std::string DisplayName() const override { return m_document->DisplayName(); }
    std::u16string Name() override { return m_document->Name(); }
    int ProtectionType() override { return m_document->ProtectionType(); }
    void Unprotect() override { m_document->Unprotect(); }
    std::vector<int> StoryTypesPresent() override { return m_document->StoryTypesPresent(); }
    std::shared_ptr<stories::RangeTarget> Story(int type) override
    {
        // Each call makes a new Target for the type's first story, ordinal 0; NextStory steps on
        // from there.
        return std::make_shared<Target>(m_document, Target::Kind::Story, type, 0);
    }
    int ParagraphCount() override { return m_document->ParagraphCount(); }
    std::shared_ptr<stories::RangeTarget> Paragraph(int index) override
    {
        // The index is only stored; it is first checked when the range is used.
        return std::make_shared<Target>(m_document, Target::Kind::Paragraph, word::wdMainTextStory, index);
    }
    // Frames (paragraphs positioned on the page) are left in place.
    int FrameCount() override { return 0; }
    std::shared_ptr<stories::FrameTarget> Frame(int) override { stories::NoSuchMember(); }

    std::shared_ptr<stories::RangeTarget> Shown(int seek) override
    {
        // The main document view is the main story, index 0 of the document's stories.
        if (seek == word::wdSeekMainDocument)
            return std::make_shared<Target>(m_document, Target::Kind::Shown, word::wdMainTextStory, 0);
        const int story = m_document->HeaderFooter(seek);
        if (story < 0)
            return nullptr;
        // HeaderFooter's -1 becomes nullptr; any other answer is held as a Shown range with type
        // 0.
        return std::make_shared<Target>(m_document, Target::Kind::Shown, 0, story);
    }
    std::shared_ptr<stories::RangeTarget> MakeShown(int seek) override
    {
        // MakeHeaderFooter answers the story index, which the new range holds as a Shown range.
        return std::make_shared<Target>(m_document, Target::Kind::Shown, 0, m_document->MakeHeaderFooter(seek));
    }

    files::PendingSave SaveAs(const std::filesystem::path& path) override { return m_document->SaveAs(path); }
    bool TrackRevisions() override { return m_document->TrackRevisions(); }
    void SetTrackRevisions(bool on) override { m_document->SetTrackRevisions(on); }
    void SetAuthor(const std::u16string& name) override { m_document->SetAuthor(name); }

private:
    std::shared_ptr<Document> m_document;
};

} // namespace

std::shared_ptr<word::Application> CreateApplication(const stories::Limits& limits)
{
    stories::ModelSource source;
    // Both lambdas capture the limits by value, so every document this application opens or makes
    // is read under the limits given here.
    source.open = [limits](const std::filesystem::path& path) -> std::shared_ptr<stories::Model> {
        return std::make_shared<ModelView>(Document::Open(path, limits));
    };
    source.blank = [limits]() -> std::shared_ptr<stories::Model> {
        return std::make_shared<ModelView>(Document::Blank(limits));
    };
    return stories::CreateApplication(std::move(source));
}

} // namespace rtf
