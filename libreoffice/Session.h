#pragma once

// The UNO session of one application: the office taken from the pool, the document
// it holds (opened, locked and saved as the built-in engines hold theirs), and its
// stories read and edited through our component inside the office, kept here until
// an edit makes them stale. The word:: objects over it are Application.cpp.

#include "libreoffice/Office.h"
#include "libreoffice/StoryEdits.h"

#include "automation/ViewState.h"
#include "files/PendingSave.h"
#include "files/SafeFile.h"
#include "stories/RegexFind.h"
#include "stories/StoryText.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <org/quillmend/office/XStories.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace libreoffice {

// Everything an application knows about its open document.
class Session : public word::ViewHost, public std::enable_shared_from_this<Session> {
public:
    explicit Session(std::shared_ptr<Pool> pool) : m_pool(std::move(pool)) {}
    ~Session() { End(); }

    // Runs f, turning UNO's failures and an office that ended into word::Error; the
    // paragraph edits that wait are sent first.
    template <typename F>
    auto Call(F&& f) -> decltype(f())
    {
        return CallWaiting([&] {
            Flush();
            return f();
        });
    }

    // The same, for what may leave paragraph edits waiting.
    template <typename F>
    auto CallWaiting(F&& f) -> decltype(f())
    {
        CheckUsable();
        try {
            return f();
        } catch (const word::Error&) {
            throw;
        } catch (const css::uno::Exception& e) {
            Fail(ToUtf8(e.Message));
        } catch (const std::exception& e) {
            Fail(e.what());
        }
    }

    void CheckUsable() override
    {
        if (m_quit)
            throw word::Error("Word has quit; the instance cannot be used any more.");
        if (!m_model.is())
            throw word::Error("No document is open.");
        if (const std::string gone = OfficeGone(); !gone.empty())
            throw word::Error(gone, word::ErrorKind::Office);
    }

    [[noreturn]] void Fail(const std::string& detail)
    {
        if (const std::string gone = OfficeGone(); !gone.empty())
            throw word::Error(gone, word::ErrorKind::Office);
        throw word::Error("LibreOffice could not do this on " + m_name + ": "
                          + (detail.empty() ? "no reason given" : detail));
    }

    // Why the office can no longer work on the document (stopped at its time limit, or ended);
    // empty while it can. A failure while it ended is told as that, whatever it looked like.
    std::string OfficeGone();

    std::string Unchanged() const { return m_saved ? "it had been saved before." : "the document was not changed."; }

    void Open(const std::filesystem::path& path);
    void End();
    void Quit()
    {
        End();
        m_quit = true;
    }

    bool quit() const { return m_quit; }

    Reference<css::text::XTextDocument> Document() const { return m_document; }
    Reference<css::frame::XModel> Model() const { return m_model; }
    const std::filesystem::path& Path() const { return m_path; }
    const std::string& QuotedName() const { return m_name; }

    // The stories, read and changed through the component inside the office: each
    // request is one round trip. Texts are kept here until an edit makes them stale.
    const std::vector<StoryView>& Stories();
    const StoryView& Story(int id);
    // The story as the shared search reads it.
    const stories::StoryLayout& Layout(int id);
    int MainText();
    // The header or footer a seek view selects; -1 when there is none (and none was made).
    int SeekStory(int seekView, bool create);
    // Sends the edits the office makes of them; answers how many of them it did not make.
    std::size_t ApplyEdits(int id, const std::vector<Edit>& edits);

    // The main text's paragraphs. Their edits wait here and go to the office together,
    // before anything else is asked of it, so that a walk over thousands of paragraphs
    // costs a few round trips.
    int ParagraphCount();
    // A paragraph as read, or as its waiting edits will make it.
    const StoryView& Paragraph(int index);
    std::u16string ParagraphText(int index) { return Paragraph(index).text; }
    bool ParagraphInTable(int index);
    void SetParagraphText(int index, const std::u16string& text);
    // Keeps the edits the office makes of them until the next flush; answers how many it would not make.
    std::size_t WaitParagraphEdits(int index, const std::vector<Edit>& edits);
    int ParagraphStory(int index);
    // Sends the paragraph edits that wait.
    void Flush();

    int ProtectionType();
    void Unprotect();
    files::PendingSave SaveAs(const std::filesystem::path& path);

    // The name revisions are signed with; empty: the office profile's own.
    std::u16string userName;

    // The view and the selection.
    word::ViewState viewState;
    word::ViewState& View() override { return viewState; }
    std::optional<std::u16string> ShownText() override;
    void TypeText(const std::u16string& text) override;
    std::shared_ptr<word::Find> ShownFind() override;

    // The regular expressions searched with, for the document's every story.
    stories::RegexCache regexes;

    // The story the selection is in: the main text, or the header or footer of page one.
    int SelectedStory(bool create);

private:
    Reference<css::beans::XPropertySet> Settings();
    const std::vector<StoryView>& Paragraphs();
    void Forget();

    std::shared_ptr<Pool> m_pool;
    std::unique_ptr<Office> m_office;
    Reference<css::frame::XModel> m_model;
    Reference<css::text::XTextDocument> m_document;
    std::filesystem::path m_path;
    std::string m_name;
    files::OwnedFile m_owned; // the document locked from Open until its change is saved
    std::filesystem::path m_ownedPath; // links resolved
    files::Expected m_onDisk; // what must be there when the change is saved over it
    rtl::OUString m_filter;
    bool m_quit = false;
    bool m_saved = false;
    Reference<org::quillmend::office::XStories> m_work;

    // Edits made so far; a text read before the last one may be stale.
    std::uint64_t m_generation = 1;
    std::map<int, std::pair<StoryView, std::uint64_t>> m_texts; // by id, with the generation read at
    std::map<int, std::pair<stories::StoryLayout, std::uint64_t>> m_layouts; // made from m_texts
    std::optional<std::vector<StoryView>> m_stories; // the list holds until a story is made
    int m_mainId = -1;
    std::optional<std::vector<StoryView>> m_paragraphs;
    std::vector<bool> m_paragraphInTable;
    std::uint64_t m_paragraphsFor = 0;
    std::map<int, std::vector<Edit>> m_waiting; // paragraph edits not sent yet
    std::map<int, StoryView> m_waitingText; // what those paragraphs will read
    bool m_waitingSplits = false; // one of them makes or removes paragraphs
};

// A story's text, or one paragraph's, as the shared search and assignment see it;
// the edits they make of it go to the office.
class OfficeText : public stories::StoryTextBase {
public:
    OfficeText(Session& session, int id, int paragraph = -1) : m_session(session), m_id(id), m_paragraph(paragraph) {}
    // Of the edits sent, how many the office did not make.
    std::size_t Unmade() const { return m_unmade; }

private:
    void Read() override;
    const stories::StoryLayout& Layout() const override { return m_shared ? *m_shared : m_layout; }
    bool EndsParagraph(std::size_t position) const override;
    bool EndsWithMark() const override { return m_endsWithMark; }
    void Apply(const std::vector<stories::TextEdit>& edits, stories::Anchor) override;

    Session& m_session;
    int m_id;
    int m_paragraph;
    const stories::StoryLayout* m_shared = nullptr;
    stories::StoryLayout m_layout;
    std::vector<std::size_t> m_breaks;
    bool m_endsWithMark = false;
    std::size_t m_unmade = 0;
};

} // namespace libreoffice
