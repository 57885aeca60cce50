// The UNO session: opening a document in an office of the pool, reading and
// editing its stories through our component, saving it over its file.

#include "libreoffice/Session.h"

#include "automation/SaveTarget.h"
#include "files/FileName.h"

#include <com/sun/star/configuration/theDefaultProvider.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNameReplace.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/task/PasswordRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionApprove.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/util/XChangesBatch.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/implbase1.hxx>
#include <rtl/ref.hxx>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace libreoffice {

namespace {

namespace fs = std::filesystem;
namespace qo = org::quillmend::office;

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

void OfficeText::Read()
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

bool OfficeText::EndsParagraph(std::size_t position) const
{
    return std::binary_search(m_breaks.begin(), m_breaks.end(), position);
}

void OfficeText::Apply(const std::vector<stories::TextEdit>& edits, stories::Anchor)
{
    std::vector<Edit> list;
    list.reserve(edits.size());
    for (const auto& edit : edits)
        list.push_back({edit.position, edit.remove, edit.insert});
    m_unmade += m_paragraph >= 0 ? m_session.WaitParagraphEdits(m_paragraph, list) : m_session.ApplyEdits(m_id, list);
}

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

std::string Session::OfficeGone()
{
    if (m_office && m_office->TimedOut())
        return "LibreOffice took longer than " + Seconds(m_office->TimeLimit())
               + " s (the time limit for one document) on " + m_name + " and was stopped; " + Unchanged();
    if (m_office && !m_office->Alive())
        return "LibreOffice ended unexpectedly while working on " + m_name + "; " + Unchanged();
    return {};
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

} // namespace libreoffice
