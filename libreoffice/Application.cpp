// The automation interface over UNO: one application per document cycle, which
// takes an office from the pool when a document is opened.

#include "libreoffice/LibreOffice.h"
#include "libreoffice/Office.h"
#include "libreoffice/StoryEdits.h"

#include "automation/SaveTarget.h"
#include "automation/ViewState.h"
#include "stories/RegexFind.h"
#include "stories/StoryText.h"
#include "files/FileName.h"
#include "files/SafeFile.h"

#include <com/sun/star/configuration/theDefaultProvider.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNameReplace.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/task/PasswordRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionApprove.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/util/XChangesBatch.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/implbase1.hxx>
#include <org/quillmend/office/XStories.hpp>
#include <rtl/ref.hxx>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>

namespace libreoffice {

namespace {

namespace fs = std::filesystem;
namespace qo = org::quillmend::office;
using word::FindRequest;

constexpr unsigned kFilterExport = 0x2;

std::string Seconds(std::chrono::milliseconds time)
{
    const auto ms = time.count();
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(ms % 1000));
        std::string digits = fraction;
        while (digits.back() == '0')
            digits.pop_back();
        text += digits;
    }
    return text;
}

std::string Quoted(const fs::path& path)
{
    return "\"" + files::ShownPath(path.filename()) + "\"";
}

template <typename T>
T FromSequence(const css::uno::Sequence<css::beans::PropertyValue>& values, const char* name, T fallback = T())
{
    for (const auto& value : values)
        if (value.Name.equalsAscii(name))
            value.Value >>= fallback;
    return fallback;
}

// The office's questions while a document loads. A password to open is not known:
// the load is given up, and that it was asked is kept for the message. Anything
// else is let through as far as it can be, as when nobody is asked.
class LoadQuestions : public cppu::WeakImplHelper1<css::task::XInteractionHandler> {
public:
    void SAL_CALL handle(const Reference<css::task::XInteractionRequest>& request) override
    {
        const bool password = request->getRequest().isExtractableTo(cppu::UnoType<css::task::PasswordRequest>::get());
        if (password)
            m_passwordAsked = true;
        const auto continuations = request->getContinuations();
        for (const auto& continuation : continuations)
            if (const Reference<css::task::XInteractionApprove> approve{continuation, UNO_QUERY};
                approve.is() && !password) {
                approve->select();
                return;
            }
        for (const auto& continuation : continuations)
            if (const Reference<css::task::XInteractionAbort> abort{continuation, UNO_QUERY}; abort.is()) {
                abort->select();
                return;
            }
    }
    bool PasswordAsked() const { return m_passwordAsked; }

private:
    std::atomic<bool> m_passwordAsked{false};
};

StoryView ViewOf(const qo::StoryText& story)
{
    StoryView view{story.Id, story.Type, ToU16(story.Text), {}, {}, {}, {}};
    auto pairs = [](const css::uno::Sequence<sal_Int32>& flat, std::vector<std::pair<std::size_t, std::size_t>>& to) {
        for (sal_Int32 i = 0; i + 1 < flat.getLength(); i += 2)
            if (flat[i] >= 0 && flat[i + 1] >= 0)
                to.emplace_back(static_cast<std::size_t>(flat[i]), static_cast<std::size_t>(flat[i + 1]));
    };
    auto positions = [](const css::uno::Sequence<sal_Int32>& flat, std::vector<std::size_t>& to) {
        for (const sal_Int32 position : flat)
            if (position >= 0)
                to.push_back(static_cast<std::size_t>(position));
    };
    pairs(story.Fixed, view.fixed);
    pairs(story.Sealed, view.sealed);
    positions(story.Objects, view.objects);
    positions(story.Breaks, view.breaks);
    return view;
}

stories::StoryLayout LayoutOf(const StoryView& view)
{
    stories::StoryLayout layout;
    layout.text = view.text;
    for (const auto& [start, length] : view.fixed)
        for (std::size_t k = 0; k < length; ++k)
            layout.fixedPositions.push_back(static_cast<std::uint32_t>(start + k));
    layout.objects.assign(view.objects.begin(), view.objects.end());
    return layout;
}

css::uno::Sequence<qo::Edit> ToSequence(const std::vector<Edit>& edits)
{
    css::uno::Sequence<qo::Edit> sequence(static_cast<sal_Int32>(edits.size()));
    for (std::size_t i = 0; i < edits.size(); ++i)
        sequence.getArray()[i] = {static_cast<sal_Int32>(edits[i].position), static_cast<sal_Int32>(edits[i].length),
                                  ToOUString(edits[i].insert)};
    return sequence;
}

} // namespace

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
    std::string OfficeGone()
    {
        if (m_office && m_office->TimedOut())
            return "LibreOffice took longer than " + Seconds(m_office->TimeLimit())
                   + " s (the time limit for one document) on " + m_name + " and was stopped; " + Unchanged();
        if (m_office && !m_office->Alive())
            return "LibreOffice ended unexpectedly while working on " + m_name + "; " + Unchanged();
        return {};
    }

    std::string Unchanged() const { return m_saved ? "it had been saved before." : "the document was not changed."; }

    void Open(const fs::path& path);
    void End();
    void Quit()
    {
        End();
        m_quit = true;
    }

    bool quit() const { return m_quit; }

    Reference<css::text::XTextDocument> Document() const { return m_document; }
    Reference<css::frame::XModel> Model() const { return m_model; }
    const fs::path& Path() const { return m_path; }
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
    files::PendingSave SaveAs(const fs::path& path);

    // The name revisions are signed with; empty: the office profile's own.
    std::u16string userName;

    // The view and the selection.
    word::ViewState viewState;
    word::ViewState& View() override { return viewState; }
    std::optional<std::u16string> ShownText() override;
    void TypeText(const std::u16string& text) override;
    std::shared_ptr<word::Find> ShownFind() override;

    // A regular expression compiled once for the document's every story.
    std::shared_ptr<const stories::Regex> CompiledRegex(const std::u16string& pattern, bool matchCase);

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
    fs::path m_path;
    std::string m_name;
    files::OwnedFile m_owned; // the document locked from Open until its change is saved
    fs::path m_ownedPath; // links resolved
    files::Expected m_onDisk; // what must be there when the change is saved over it
    rtl::OUString m_filter;
    bool m_quit = false;
    bool m_saved = false;
    Reference<qo::XStories> m_work;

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
    std::map<std::pair<std::u16string, bool>, std::shared_ptr<const stories::Regex>> m_regexes;
};

// A story's text, or one paragraph's, as the shared search and assignment see it;
// the edits they make of it go to the office.
class OfficeText : public stories::StoryTextBase {
public:
    OfficeText(Session& session, int id, int paragraph = -1) : m_session(session), m_id(id), m_paragraph(paragraph) {}
    // Of the edits sent, how many the office did not make.
    std::size_t Unmade() const { return m_unmade; }

private:
    void Read() override
    {
        const StoryView& view = m_paragraph >= 0 ? m_session.Paragraph(m_paragraph) : m_session.Story(m_id);
        // A story's layout is kept with its text: the space collapsing searches it 99 times.
        m_shared = m_paragraph >= 0 ? nullptr : &m_session.Layout(m_id);
        if (!m_shared)
            m_layout = LayoutOf(view);
        m_breaks = view.breaks;
        m_endsWithMark = !view.text.empty() && view.text.back() == u'\r'
                         && view.HoldsFixed(view.text.size() - 1, view.text.size());
    }
    const stories::StoryLayout& Layout() const override { return m_shared ? *m_shared : m_layout; }
    bool EndsParagraph(std::size_t position) const override
    {
        return std::binary_search(m_breaks.begin(), m_breaks.end(), position);
    }
    bool EndsWithMark() const override { return m_endsWithMark; }
    void Apply(const std::vector<stories::TextEdit>& edits, stories::Anchor) override
    {
        std::vector<Edit> list;
        list.reserve(edits.size());
        for (const auto& edit : edits)
            list.push_back({edit.position, edit.remove, edit.insert});
        m_unmade
            += m_paragraph >= 0 ? m_session.WaitParagraphEdits(m_paragraph, list) : m_session.ApplyEdits(m_id, list);
    }

    Session& m_session;
    int m_id;
    int m_paragraph;
    const stories::StoryLayout* m_shared = nullptr;
    stories::StoryLayout m_layout;
    std::vector<std::size_t> m_breaks;
    bool m_endsWithMark = false;
    std::size_t m_unmade = 0;
};

// The office's user profile: its first name is the whole name, so that revisions carry it as given.
void SetProfileName(const Reference<css::uno::XComponentContext>& context, const std::u16string& name)
{
    const auto configuration = css::configuration::theDefaultProvider::get(context);
    css::uno::Sequence<css::uno::Any> arguments(1);
    arguments.getArray()[0] <<= Property("nodepath", css::uno::Any(rtl::OUString("/org.openoffice.UserProfile/Data")));
    const Reference<css::container::XNameReplace> data(
        configuration->createInstanceWithArguments("com.sun.star.configuration.ConfigurationUpdateAccess", arguments),
        UNO_QUERY_THROW);
    data->replaceByName("givenname", css::uno::Any(ToOUString(name)));
    data->replaceByName("sn", css::uno::Any(rtl::OUString()));
    Reference<css::util::XChangesBatch>(data, UNO_QUERY_THROW)->commitChanges();
}

void Session::Open(const fs::path& path)
{
    if (m_quit)
        throw word::Error("Word has quit; the instance cannot be used any more.");
    End();
    m_path = path;
    m_name = Quoted(path);
    m_saved = false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        throw word::Error(m_name + " cannot be opened: " + word::SystemReason(error) + ".",
                          word::Error::KindOfSystemError(error) == word::ErrorKind::NotFound ? word::ErrorKind::NotFound
                                                                                             : word::ErrorKind::Other);
    }
    if (!S_ISREG(st.st_mode))
        throw word::Error(m_name + " is not a file.");
    if (::access(path.c_str(), R_OK) != 0)
        throw word::Error(m_name + " cannot be read: " + word::SystemReason(errno) + ".");
    // Owned as the built-in engine owns its documents: locked, and saved over only while unchanged.
    try {
        m_owned = files::OpenOwned(path, {});
        m_onDisk = {m_owned.TakenStamp(), files::ContentHashOf(m_owned.Fd())};
    } catch (const files::Error& error) {
        if (error.kind() == files::Error::Kind::Locked)
            throw word::Error(m_name
                                  + " is being changed by another program, which holds it locked; it was left alone.",
                              word::ErrorKind::Locked);
        throw word::Error(m_name + " cannot be read: " + error.what() + ".");
    }
    m_ownedPath = word::OpenedPlace(path);

    m_office = m_pool->Acquire();
    m_office->Arm(m_name);
    try {
        const auto context = m_office->Context();
        const auto services = context->getServiceManager();
        const rtl::OUString url = FileUrl(path);
        if (!userName.empty())
            SetProfileName(context, userName);

        // What the file is, by its content: the filter that reads it also writes it back.
        const Reference<css::document::XTypeDetection> detection(
            services->createInstanceWithContext("com.sun.star.document.TypeDetection", context), UNO_QUERY_THROW);
        css::uno::Sequence<css::beans::PropertyValue> descriptor = Properties({Property("URL", css::uno::Any(url))});
        const rtl::OUString type = detection->queryTypeByDescriptor(descriptor, true);
        rtl::OUString filter = FromSequence<rtl::OUString>(descriptor, "FilterName");
        if (filter.isEmpty() && !type.isEmpty()) {
            const Reference<css::container::XNameAccess> types(detection, UNO_QUERY_THROW);
            css::uno::Sequence<css::beans::PropertyValue> typeInfo;
            types->getByName(type) >>= typeInfo;
            filter = FromSequence<rtl::OUString>(typeInfo, "PreferredFilter");
        }
        if (filter.isEmpty())
            throw word::Error(m_name
                                  + " is not a document LibreOffice can read (it may be damaged or of another kind).",
                              word::ErrorKind::Damaged);
        const Reference<css::container::XNameAccess> filters(
            services->createInstanceWithContext("com.sun.star.document.FilterFactory", context), UNO_QUERY_THROW);
        css::uno::Sequence<css::beans::PropertyValue> filterInfo;
        filters->getByName(filter) >>= filterInfo;
        const rtl::OUString service = FromSequence<rtl::OUString>(filterInfo, "DocumentService");
        if (service != "com.sun.star.text.TextDocument")
            throw word::Error(m_name + " is not a text document (LibreOffice reads it as \"" + ToUtf8(filter) + "\").",
                              word::ErrorKind::Damaged);
        m_filter = filter;
        if (!(static_cast<unsigned>(FromSequence<sal_Int32>(filterInfo, "Flags")) & kFilterExport)) {
            // Word 6.0/95 documents: LibreOffice reads them but writes only the Word 97-2003 form.
            if (filter.startsWith("MS Word") || filter.startsWith("MS WinWord"))
                m_filter = "MS Word 97";
            else
                throw word::Error(m_name + " is read by LibreOffice (\"" + ToUtf8(filter)
                                  + "\") but cannot be written back in that format, so it is left as it is.");
        }

        // A hidden window: Writer lays the document out, which its export filters rely on
        // for what floats on pages (without a layout, text boxes are lost on saving). The
        // component drops it again for a document that holds nothing of the kind.
        const auto desktop = css::frame::Desktop::create(context);
        const rtl::Reference<LoadQuestions> questions(new LoadQuestions);
        const auto component = desktop->loadComponentFromURL(
            url, "_blank", 0,
            Properties({Property("Hidden", css::uno::Any(true)), Property("FilterName", css::uno::Any(filter)),
                        Property("ReadOnly", css::uno::Any(::access(path.c_str(), W_OK) != 0)),
                        Property("MacroExecutionMode", css::uno::Any(sal_Int16(0))),
                        Property("UpdateDocMode", css::uno::Any(sal_Int16(0))),
                        Property("InteractionHandler",
                                 css::uno::Any(Reference<css::task::XInteractionHandler>(questions.get())))}));
        if (!component.is() && questions->PasswordAsked())
            throw word::Error(m_name
                                  + " is protected with a password to open; only documents without one can be "
                                    "changed, so it was left as it is.",
                              word::ErrorKind::Encrypted);
        if (!component.is())
            throw word::Error(m_name
                                  + " could not be opened by LibreOffice (it may be damaged, or protected with a "
                                    "password to open).",
                              word::ErrorKind::Damaged);
        m_model.set(component, UNO_QUERY);
        m_document.set(component, UNO_QUERY);
        if (!m_model.is() || !m_document.is()) {
            if (const Reference<css::util::XCloseable> closeable{component, UNO_QUERY}; closeable.is())
                closeable->close(true);
            m_model.clear();
            m_document.clear();
            throw word::Error(m_name + " is not a text document.", word::ErrorKind::Damaged);
        }
        css::uno::Sequence<css::uno::Any> model(1);
        model.getArray()[0] <<= m_model;
        m_work.set(services->createInstanceWithArgumentsAndContext("org.quillmend.office.Stories", model, context),
                   UNO_QUERY);
        if (!m_work.is())
            throw word::Error("LibreOffice could not load Quillmend's component for " + m_name
                              + " (quillmend-office.so); the installation is incomplete.");
    } catch (const word::Error&) {
        const std::string gone = OfficeGone();
        End();
        if (!gone.empty())
            throw word::Error(gone, word::ErrorKind::Office);
        throw;
    } catch (const css::uno::Exception& e) {
        const std::string detail = ToUtf8(e.Message);
        const std::string gone = OfficeGone();
        End();
        if (!gone.empty())
            throw word::Error(gone, word::ErrorKind::Office);
        throw word::Error(m_name
                              + " could not be opened by LibreOffice (it may be damaged, protected with a "
                                "password to open, or not a text document)"
                              + (detail.empty() ? std::string(".") : ": " + detail),
                          word::ErrorKind::Damaged);
    }
    viewState.Reset();
    Forget();
}

void Session::End()
{
    if (m_model.is() && m_office && m_office->Alive() && !m_office->TimedOut()) {
        try {
            if (const Reference<css::util::XCloseable> closeable{m_model, UNO_QUERY}; closeable.is())
                closeable->close(true);
            else if (const Reference<css::lang::XComponent> component{m_model, UNO_QUERY}; component.is())
                component->dispose();
        } catch (const css::uno::Exception&) {
        }
    }
    m_work.clear();
    m_model.clear();
    m_document.clear();
    Forget();
    m_owned = files::OwnedFile();
    m_ownedPath.clear();
    if (m_office)
        m_pool->Release(std::move(m_office));
}

Reference<css::beans::XPropertySet> Session::Settings()
{
    const Reference<css::lang::XMultiServiceFactory> factory(m_model, UNO_QUERY_THROW);
    return Reference<css::beans::XPropertySet>(factory->createInstance("com.sun.star.text.DocumentSettings"),
                                               UNO_QUERY_THROW);
}

int Session::ProtectionType()
{
    const Reference<css::beans::XPropertySet> document(m_model, UNO_QUERY_THROW);
    if (GetOptional<css::uno::Sequence<sal_Int8>>(document, "RedlineProtectionKey").hasElements())
        return word::wdAllowOnlyRevisions;
    if (GetOptional<bool>(Settings(), "ProtectForm"))
        return word::wdAllowOnlyFormFields;
    return word::wdNoProtection;
}

void Session::Unprotect()
{
    const int type = ProtectionType();
    if (type == word::wdNoProtection)
        throw word::Error("The Unprotect method or property is not available because the document is not protected.");
    if (type == word::wdAllowOnlyRevisions)
        throw word::Error(m_name + " is protected with a password; its protection cannot be removed without it.",
                          word::ErrorKind::Protected);
    Settings()->setPropertyValue("ProtectForm", css::uno::Any(false));
}

files::PendingSave Session::SaveAs(const fs::path& path)
{
    word::CheckSaveTarget(path);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const bool overOpened = word::SavesOverOpened(path, m_ownedPath);
    const files::FileIdentity read = overOpened ? files::IdentityOf(m_onDisk.stamp) : files::FileIdentity{};
    try {
        // The Word 97-2003 and RTF exports write the objects of a header or footer that no
        // page shows as empty: where the change left a page style so, the document is not saved.
        if (m_filter.startsWith("MS Word 97") || m_filter == "Rich Text Format") {
            const auto lost = m_work->stylesLosingObjects();
            if (lost.hasElements()) {
                std::string parts;
                for (const auto& key : lost) {
                    const std::string text = ToUtf8(key);
                    const std::size_t bar = text.rfind('|');
                    const std::string part = bar == std::string::npos ? std::string() : text.substr(bar + 1);
                    std::string which = part.rfind("Header", 0) == 0 ? "header" : "footer";
                    if (part.ends_with("First"))
                        which = "first page's " + which;
                    else if (part.ends_with("Left"))
                        which = "left pages' " + which;
                    parts += (parts.empty() ? "" : ", ") + std::string("the ") + which + " of page style \""
                             + text.substr(0, bar) + "\"";
                }
                throw word::Error(Quoted(path) + " was not saved: after this change no page shows " + parts
                                  + ", whose text boxes, pictures or shapes LibreOffice would then write empty; the "
                                    "file is left as it is.");
            }
        }
        files::TemporaryFile temporary(folder);
        temporary.WitnessedBy(m_pool->Settings().witness);
        const Reference<css::frame::XStorable> storable(m_model, UNO_QUERY_THROW);
        storable->storeToURL(
            FileUrl(temporary.WriterPath()),
            Properties({Property("FilterName", css::uno::Any(m_filter)), Property("Overwrite", css::uno::Any(true))}));
        struct stat st {};
        if (::stat(temporary.WriterPath().c_str(), &st) != 0 || st.st_size == 0)
            throw word::Error(Quoted(path)
                                  + " could not be saved: LibreOffice wrote nothing; the file on disk is "
                                    "unchanged.",
                              word::ErrorKind::Office);
        const files::OwnedFile written = temporary.Replace(path, overOpened ? &m_onDisk : nullptr);
        if (overOpened) {
            // The change is saved: the lock goes, and a later save checks against what was written.
            m_onDisk = {written.TakenStamp(), files::ContentHashOf(written.Fd())};
            m_owned = files::OwnedFile();
        }
    } catch (const files::Error& error) {
        throw word::SaveFailed(path, error);
    }
    m_saved = true;
    return files::PendingSave::Finished(read);
}

void Session::Forget()
{
    ++m_generation;
    m_texts.clear();
    m_layouts.clear();
    m_stories.reset();
    m_mainId = -1;
    m_paragraphs.reset();
    m_waiting.clear();
    m_waitingText.clear();
    m_waitingSplits = false;
}

void Session::Flush()
{
    if (m_waiting.empty())
        return;
    css::uno::Sequence<qo::ParagraphEdits> edits(static_cast<sal_Int32>(m_waiting.size()));
    sal_Int32 i = 0;
    for (const auto& [index, paragraphEdits] : m_waiting)
        edits.getArray()[i++] = {index, ToSequence(paragraphEdits)};
    m_waiting.clear();
    m_waitingText.clear();
    m_waitingSplits = false;
    ++m_generation;
    m_work->applyToParagraphs(edits);
}

const std::vector<StoryView>& Session::Stories()
{
    if (!m_stories) {
        Flush();
        std::vector<StoryView> stories;
        for (const auto& story : m_work->stories()) {
            stories.push_back(ViewOf(story));
            m_texts[story.Id] = {stories.back(), m_generation};
            if (story.Type == word::wdMainTextStory && m_mainId < 0)
                m_mainId = story.Id;
        }
        m_stories = std::move(stories);
    }
    return *m_stories;
}

const StoryView& Session::Story(int id)
{
    auto found = m_texts.find(id);
    if (found == m_texts.end() || found->second.second != m_generation || !m_waiting.empty()) {
        Flush();
        m_texts[id] = {ViewOf(m_work->read(id)), m_generation};
        found = m_texts.find(id);
    }
    return found->second.first;
}

const stories::StoryLayout& Session::Layout(int id)
{
    Story(id);
    const std::uint64_t generation = m_texts.at(id).second;
    auto found = m_layouts.find(id);
    if (found == m_layouts.end() || found->second.second != generation)
        found = m_layouts.insert_or_assign(id, std::make_pair(LayoutOf(m_texts.at(id).first), generation)).first;
    return found->second.first;
}

int Session::MainText()
{
    if (m_mainId < 0) {
        Flush();
        const StoryView main = ViewOf(m_work->mainText());
        m_mainId = main.id;
        m_texts[main.id] = {main, m_generation};
    }
    return m_mainId;
}

int Session::SeekStory(int seekView, bool create)
{
    Flush();
    StoryView story = ViewOf(m_work->seekStory(seekView, false));
    if (story.id < 0 && create) {
        story = ViewOf(m_work->seekStory(seekView, true));
        // A header or footer was made: the list of stories has grown.
        Forget();
    }
    if (story.id >= 0)
        m_texts[story.id] = {story, m_generation};
    return story.id;
}

std::size_t Session::ApplyEdits(int id, const std::vector<Edit>& edits)
{
    const std::vector<Edit> made = Effective(Story(id), edits);
    if (made.empty())
        return edits.size();
    Flush();
    ++m_generation;
    m_paragraphs.reset();
    const qo::StoryText result = m_work->apply(id, ToSequence(made));
    m_texts[id] = {ViewOf(result), m_generation};
    return edits.size() - made.size() + static_cast<std::size_t>(std::max<sal_Int32>(result.Unmade, 0));
}

const std::vector<StoryView>& Session::Paragraphs()
{
    if (m_waitingSplits || !m_paragraphs || m_paragraphsFor != m_generation) {
        Flush();
        const qo::ParagraphList list = m_work->paragraphs();
        std::vector<StoryView> paragraphs;
        paragraphs.reserve(static_cast<std::size_t>(list.Texts.getLength()));
        for (const auto& text : list.Texts)
            paragraphs.push_back(ViewOf(text));
        m_paragraphs = std::move(paragraphs);
        m_paragraphInTable.assign(list.InTable.begin(), list.InTable.end());
        m_paragraphInTable.resize(m_paragraphs->size(), false);
        m_paragraphsFor = m_generation;
    }
    return *m_paragraphs;
}

int Session::ParagraphCount()
{
    return static_cast<int>(Paragraphs().size());
}

namespace {

void CheckParagraph(const std::vector<StoryView>& list, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        throw word::Error("The requested member of the collection does not exist.");
}

} // namespace

const StoryView& Session::Paragraph(int index)
{
    if (const auto waiting = m_waitingText.find(index); waiting != m_waitingText.end())
        return waiting->second;
    const auto& list = Paragraphs();
    CheckParagraph(list, index);
    return list[static_cast<std::size_t>(index)];
}

bool Session::ParagraphInTable(int index)
{
    const auto& list = Paragraphs();
    CheckParagraph(list, index);
    return m_paragraphInTable[static_cast<std::size_t>(index)];
}

void Session::SetParagraphText(int index, const std::u16string& text)
{
    // Edits are worked out on the text as the office last read it.
    if (m_waiting.count(index))
        Flush();
    if (ParagraphText(index) == text)
        return;
    OfficeText(*this, -1, index).SetText(text);
}

std::size_t Session::WaitParagraphEdits(int index, const std::vector<Edit>& edits)
{
    const StoryView& view = Paragraph(index);
    std::vector<Edit> made = Effective(view, edits);
    if (made.empty())
        return edits.size();
    StoryView after = view;
    after.text = TextAfter(view, made);
    after.fixed.clear();
    after.sealed.clear();
    after.objects.clear();
    // Other paragraphs' texts stay as read unless this one splits.
    const std::u16string& text = after.text;
    const std::size_t body = !text.empty() && text.back() == u'\r' ? text.size() - 1 : text.size();
    if (text.find_first_of(u"\r\f\x0e") < body)
        m_waitingSplits = true;
    const std::size_t unmade = edits.size() - made.size();
    m_waiting[index] = std::move(made);
    m_waitingText[index] = std::move(after);
    return unmade;
}

int Session::ParagraphStory(int index)
{
    Flush();
    const StoryView story = ViewOf(m_work->paragraph(index));
    m_texts[story.id] = {story, m_generation};
    return story.id;
}

int Session::SelectedStory(bool create)
{
    if (viewState.Seek() == word::wdSeekMainDocument)
        return MainText();
    return SeekStory(viewState.Seek(), create);
}

std::shared_ptr<const stories::Regex> Session::CompiledRegex(const std::u16string& pattern, bool matchCase)
{
    // A rules run searches every story with the same few patterns: each is compiled once.
    constexpr std::size_t kKept = 512;
    auto& kept = m_regexes[{pattern, matchCase}];
    if (!kept) {
        if (m_regexes.size() > kKept) {
            m_regexes.clear();
            return CompiledRegex(pattern, matchCase);
        }
        kept = std::make_shared<const stories::Regex>(pattern, matchCase);
    }
    return kept;
}

std::optional<std::u16string> Session::ShownText()
{
    return Call([&]() -> std::optional<std::u16string> {
        const int id = SelectedStory(false);
        if (id < 0)
            return std::nullopt;
        return Story(id).text;
    });
}

void Session::TypeText(const std::u16string& text)
{
    Call([&] {
        const int id = SelectedStory(!text.empty());
        if (id < 0)
            return;
        const auto typing = viewState.Type(Story(id).text, text);
        if (typing.wholeStory)
            OfficeText(*this, id).SetText(typing.result);
        else
            ApplyEdits(id, {Edit{typing.position, 0, text}});
        viewState.Typed(typing);
    });
}

namespace {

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
    void SetMatchRegex(bool value) override { Settings().regex = value; }
    void SetMatchesKept(int count) override
    {
        if (count < 0)
            throw word::Error("The number of matches to keep cannot be negative (" + std::to_string(count) + ").");
        Settings().keepMatches = static_cast<std::size_t>(count);
    }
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
        const auto compiled = request.regex ? session.CompiledRegex(request.text, request.matchCase) : nullptr;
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
