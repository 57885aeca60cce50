// The automation interface over UNO: one application per document cycle, which
// takes an office from the pool when a document is opened.

#include "libreoffice/LibreOffice.h"
#include "libreoffice/Office.h"
#include "libreoffice/Story.h"

#include "automation/SaveTarget.h"
#include "files/FileName.h"
#include "files/SafeFile.h"

#include <com/sun/star/configuration/theDefaultProvider.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNameReplace.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XEndnotesSupplier.hpp>
#include <com/sun/star/text/XFootnotesSupplier.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextFieldsSupplier.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/util/XChangesBatch.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <random>
#include <sstream>

namespace libreoffice {

namespace {

namespace fs = std::filesystem;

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

bool Supports(const Reference<css::uno::XInterface>& object, const char* service)
{
    const Reference<css::lang::XServiceInfo> info(object, UNO_QUERY);
    return info.is() && info->supportsService(rtl::OUString::createFromAscii(service));
}

template <typename T>
T FromSequence(const css::uno::Sequence<css::beans::PropertyValue>& values, const char* name, T fallback = T())
{
    for (const auto& value : values)
        if (value.Name.equalsAscii(name))
            value.Value >>= fallback;
    return fallback;
}

// A header or footer of a page style, by the names Writer gives its parts.
struct HeaderFooterKind {
    int storyType;
    const char* on;       // HeaderIsOn
    const char* shared;   // HeaderIsShared (left pages like right ones), or nullptr
    bool first;           // the first page's
    const char* textName; // HeaderText
};

constexpr HeaderFooterKind kHeaderFooterKinds[] = {
    {word::wdEvenPagesHeaderStory, "HeaderIsOn", "HeaderIsShared", false, "HeaderTextLeft"},
    {word::wdPrimaryHeaderStory, "HeaderIsOn", nullptr, false, "HeaderText"},
    {word::wdEvenPagesFooterStory, "FooterIsOn", "FooterIsShared", false, "FooterTextLeft"},
    {word::wdPrimaryFooterStory, "FooterIsOn", nullptr, false, "FooterText"},
    {word::wdFirstPageHeaderStory, "HeaderIsOn", nullptr, true, "HeaderTextFirst"},
    {word::wdFirstPageFooterStory, "FooterIsOn", nullptr, true, "FooterTextFirst"},
};

// One story range: the containers it reads, for each range of its type.
struct StoryHead {
    int type = 0;
    std::vector<std::vector<Container>> ranges;
};

} // namespace

// Everything an application knows about its open document.
class Session {
public:
    explicit Session(std::shared_ptr<Pool> pool) : m_pool(std::move(pool)) {}
    ~Session() { End(); }

    // Runs f, turning UNO's failures and an office that ended into word::Error.
    template <typename F>
    auto Call(F&& f) -> decltype(f())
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

    void CheckUsable()
    {
        if (m_quit)
            throw word::Error("Word has quit; the instance cannot be used any more.");
        if (!m_model.is())
            throw word::Error("No document is open.");
        if (m_office && (m_office->TimedOut() || !m_office->Alive()))
            Fail({});
    }

    [[noreturn]] void Fail(const std::string& detail)
    {
        if (m_office && m_office->TimedOut())
            throw word::Error("LibreOffice took longer than " + Seconds(m_office->TimeLimit())
                              + " s (the time limit for one document) on " + m_name
                              + " and was stopped; " + Unchanged());
        if (m_office && !m_office->Alive())
            throw word::Error("LibreOffice ended unexpectedly while working on " + m_name + "; " + Unchanged());
        throw word::Error("LibreOffice could not do this on " + m_name + ": " + (detail.empty() ? "no reason given" : detail));
    }

    std::string Unchanged() const
    {
        return m_saved ? "it had been saved before." : "the document was not changed.";
    }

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

    // Edits made through this session; a cached reading older than this is stale.
    std::uint64_t generation = 1;
    // Edits that may have added or removed paragraphs.
    std::uint64_t structure = 1;

    void Edited(bool paragraphsMayChange = true)
    {
        ++generation;
        if (paragraphsMayChange)
            ++structure;
    }

    std::vector<StoryHead> Stories();
    std::vector<StoryHead> ReadStories();
    const std::vector<Container>& Paragraphs();
    Reference<css::beans::XPropertySet> FirstPageStyle();
    rtl::OUString FirstPageStyleName();
    Reference<css::container::XNameAccess> PageStyles();

    int ProtectionType();
    void Unprotect();
    void SaveAs(const fs::path& path);

    // The name revisions are signed with; empty: the office profile's own.
    std::u16string userName;

    // The view and the selection, as the engine keeps them.
    int viewType = word::wdPrintView;
    int seek = word::wdSeekMainDocument;
    bool wholeStory = false;
    std::size_t caret = 0;

    // The story the selection is in: the main text, or the header or footer of page one.
    std::vector<Container> SelectedStory(bool create);

private:
    Reference<css::beans::XPropertySet> Settings();

    std::shared_ptr<Pool> m_pool;
    std::unique_ptr<Office> m_office;
    Reference<css::frame::XModel> m_model;
    Reference<css::text::XTextDocument> m_document;
    fs::path m_path;
    std::string m_name;
    files::OwnedFile m_owned;  // the document locked from Open until its change is saved
    fs::path m_ownedPath;      // links resolved
    files::Expected m_onDisk;  // what must be there when the change is saved over it
    rtl::OUString m_filter;
    bool m_quit = false;
    bool m_saved = false;
    std::vector<Container> m_paragraphs;
    std::uint64_t m_paragraphsFor = 0;
    std::vector<StoryHead> m_stories;
    std::uint64_t m_storiesFor = 0;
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
    if (::stat(path.c_str(), &st) != 0)
        throw word::Error(m_name + " cannot be opened: " + word::SystemReason(errno) + ".");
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
            throw word::Error(m_name + " is being changed by another program, which holds it locked; it was left alone.");
        throw word::Error(m_name + " cannot be read: " + error.what() + ".");
    }
    std::error_code canonical;
    m_ownedPath = fs::weakly_canonical(path, canonical);
    if (canonical)
        m_ownedPath = path;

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
            throw word::Error(m_name + " is not a document LibreOffice can read (it may be damaged or of another kind).");
        const Reference<css::container::XNameAccess> filters(
            services->createInstanceWithContext("com.sun.star.document.FilterFactory", context), UNO_QUERY_THROW);
        css::uno::Sequence<css::beans::PropertyValue> filterInfo;
        filters->getByName(filter) >>= filterInfo;
        const rtl::OUString service = FromSequence<rtl::OUString>(filterInfo, "DocumentService");
        if (service != "com.sun.star.text.TextDocument")
            throw word::Error(m_name + " is not a text document (LibreOffice reads it as \"" + ToUtf8(filter) + "\").");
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
        // (without a layout, text boxes are lost on saving).
        const auto desktop = css::frame::Desktop::create(context);
        const auto component = desktop->loadComponentFromURL(
            url, "_blank", 0,
            Properties({Property("Hidden", css::uno::Any(true)), Property("FilterName", css::uno::Any(filter)),
                        Property("ReadOnly", css::uno::Any(false)),
                        Property("MacroExecutionMode", css::uno::Any(sal_Int16(0))),
                        Property("UpdateDocMode", css::uno::Any(sal_Int16(0)))}));
        if (!component.is())
            throw word::Error(m_name + " could not be opened by LibreOffice (it may be damaged, or protected with a "
                                       "password to open).");
        m_model.set(component, UNO_QUERY);
        m_document.set(component, UNO_QUERY);
        if (!m_model.is() || !m_document.is()) {
            if (const Reference<css::util::XCloseable> closeable{component, UNO_QUERY}; closeable.is())
                closeable->close(true);
            m_model.clear();
            m_document.clear();
            throw word::Error(m_name + " is not a text document.");
        }
    } catch (const word::Error&) {
        End();
        throw;
    } catch (const css::uno::Exception& e) {
        const std::string detail = ToUtf8(e.Message);
        if (m_office && (m_office->TimedOut() || !m_office->Alive())) {
            try {
                Fail(detail);
            } catch (...) {
                End();
                throw;
            }
        }
        End();
        throw word::Error(m_name + " could not be opened by LibreOffice (it may be damaged, protected with a "
                                   "password to open, or not a text document)"
                          + (detail.empty() ? std::string(".") : ": " + detail));
    }
    viewType = word::wdPrintView;
    seek = word::wdSeekMainDocument;
    wholeStory = false;
    caret = 0;
    Edited();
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
    m_model.clear();
    m_document.clear();
    m_paragraphs.clear();
    m_paragraphsFor = 0;
    m_stories.clear();
    m_storiesFor = 0;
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
        throw word::Error(m_name + " is protected with a password; its protection cannot be removed without it.");
    Settings()->setPropertyValue("ProtectForm", css::uno::Any(false));
    Edited(false);
}

void Session::SaveAs(const fs::path& path)
{
    word::CheckSaveTarget(path);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code ec;
    const bool overOpened = !m_ownedPath.empty() && fs::weakly_canonical(path, ec) == m_ownedPath && !ec;
    try {
        files::TemporaryFile temporary(folder);
        const Reference<css::frame::XStorable> storable(m_model, UNO_QUERY_THROW);
        storable->storeToURL(FileUrl(temporary.Path()),
                             Properties({Property("FilterName", css::uno::Any(m_filter)),
                                         Property("Overwrite", css::uno::Any(true))}));
        struct stat st {};
        if (::stat(temporary.Path().c_str(), &st) != 0 || st.st_size == 0)
            throw word::Error(Quoted(path) + " could not be saved: LibreOffice wrote nothing; the file on disk is "
                                             "unchanged.");
        const files::OwnedFile written = temporary.Replace(path, overOpened ? &m_onDisk : nullptr);
        if (overOpened) {
            // The change is saved: the lock goes, and a later save checks against what was written.
            m_onDisk = {written.TakenStamp(), files::ContentHashOf(written.Fd())};
            m_owned = files::OwnedFile();
        }
    } catch (const files::Error& error) {
        if (error.kind() == files::Error::Kind::ChangedByOther)
            throw word::Error(Quoted(path) + " was not saved: " + error.what()
                              + "; the file is left as that program wrote it, without this change.");
        throw word::Error(Quoted(path) + " could not be saved: " + error.what() + "; the file on disk is unchanged.");
    }
    m_saved = true;
}

// A document loaded without a window has no layout to ask which page style a place
// is on: the first paragraph (or table) names it when it is not the default one.
rtl::OUString Session::FirstPageStyleName()
{
    for (const auto& element : Enumerated(m_document->getText())) {
        const rtl::OUString name =
            GetOptional<rtl::OUString>(Reference<css::beans::XPropertySet>(element, UNO_QUERY), "PageDescName");
        return name.isEmpty() ? rtl::OUString("Standard") : name;
    }
    return "Standard";
}

Reference<css::container::XNameAccess> Session::PageStyles()
{
    const Reference<css::style::XStyleFamiliesSupplier> families(m_model, UNO_QUERY_THROW);
    return Reference<css::container::XNameAccess>(families->getStyleFamilies()->getByName("PageStyles"),
                                                  UNO_QUERY_THROW);
}

Reference<css::beans::XPropertySet> Session::FirstPageStyle()
{
    return Reference<css::beans::XPropertySet>(PageStyles()->getByName(FirstPageStyleName()), UNO_QUERY_THROW);
}

const std::vector<Container>& Session::Paragraphs()
{
    if (m_paragraphsFor == structure)
        return m_paragraphs;
    m_paragraphs.clear();
    std::function<void(const Reference<css::text::XText>&)> walk = [&](const Reference<css::text::XText>& text) {
        for (const auto& element : Enumerated(text)) {
            if (Supports(element, "com.sun.star.text.TextTable")) {
                const Reference<css::text::XTextTable> table(element, UNO_QUERY_THROW);
                for (const auto& name : table->getCellNames())
                    walk(Reference<css::text::XText>(table->getCellByName(name), UNO_QUERY_THROW));
            } else {
                m_paragraphs.push_back({text, Reference<css::text::XTextContent>(element, UNO_QUERY_THROW), 0, {}, false});
            }
        }
    };
    walk(m_document->getText());
    m_paragraphsFor = structure;
    return m_paragraphs;
}

std::vector<StoryHead> Session::Stories()
{
    // The routines ask for the collection again at every story's progress step.
    if (m_storiesFor == structure)
        return m_stories;
    m_stories = ReadStories();
    m_storiesFor = structure;
    return m_stories;
}

std::vector<StoryHead> Session::ReadStories()
{
    std::vector<StoryHead> heads;
    heads.push_back({word::wdMainTextStory, {{{m_document->getText(), {}, 0, {}, false}}}});

    auto notes = [&](int type, const Reference<css::container::XIndexAccess>& collection) {
        if (!collection.is() || collection->getCount() == 0)
            return;
        std::vector<Container> containers;
        for (sal_Int32 i = 0; i < collection->getCount(); ++i)
            containers.push_back({Reference<css::text::XText>(collection->getByIndex(i), UNO_QUERY_THROW), {}, 2, {}, false});
        heads.push_back({type, {containers}});
    };
    if (const Reference<css::text::XFootnotesSupplier> footnotes{m_model, UNO_QUERY}; footnotes.is())
        notes(word::wdFootnotesStory, footnotes->getFootnotes());
    if (const Reference<css::text::XEndnotesSupplier> endnotes{m_model, UNO_QUERY}; endnotes.is())
        notes(word::wdEndnotesStory, endnotes->getEndnotes());

    if (const Reference<css::text::XTextFieldsSupplier> fields{m_model, UNO_QUERY}; fields.is()) {
        std::vector<Container> comments;
        for (const auto& field : Enumerated(fields->getTextFields())) {
            if (!Supports(field, "com.sun.star.text.textfield.Annotation"))
                continue;
            // Writer's RTF export writes a comment's formatted text, which a changed
            // comment no longer has: there comments stay as they are.
            comments.push_back({{}, {}, 5, Reference<css::beans::XPropertySet>(field, UNO_QUERY_THROW),
                                m_filter == "Rich Text Format"});
        }
        if (!comments.empty())
            heads.push_back({word::wdCommentsStory, {comments}});
    }

    if (const Reference<css::drawing::XDrawPageSupplier> drawPage{m_model, UNO_QUERY}; drawPage.is()) {
        StoryHead frames{word::wdTextFrameStory, {}};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        // Writer has one draw page; this is how it is reached.
        const auto page = drawPage->getDrawPage();
#pragma GCC diagnostic pop
        for (sal_Int32 i = 0; page.is() && i < page->getCount(); ++i) {
            const Reference<css::uno::XInterface> shape(page->getByIndex(i), UNO_QUERY);
            // A text box's text lives in its frame, which the draw page lists as well.
            if (Supports(shape, "com.sun.star.text.TextFrame"))
                frames.ranges.push_back({{Reference<css::text::XText>(shape, UNO_QUERY_THROW), {}, 0, {}, false}});
        }
        if (!frames.ranges.empty())
            heads.push_back(frames);
    }

    // The page styles in use, in document order: the first page's, then every change.
    std::vector<Reference<css::beans::XPropertySet>> styles;
    std::vector<rtl::OUString> names;
    const auto pageStyles = PageStyles();
    auto addStyle = [&](const rtl::OUString& name) {
        if (name.isEmpty() || std::find(names.begin(), names.end(), name) != names.end() || !pageStyles->hasByName(name))
            return;
        names.push_back(name);
        const Reference<css::beans::XPropertySet> style(pageStyles->getByName(name), UNO_QUERY_THROW);
        styles.push_back(style);
        // A style that hands over to another (a first page) shows that one's too.
        const rtl::OUString follow = GetOptional<rtl::OUString>(style, "FollowStyle");
        if (!follow.isEmpty() && follow != name && pageStyles->hasByName(follow)
            && std::find(names.begin(), names.end(), follow) == names.end()) {
            names.push_back(follow);
            styles.push_back(Reference<css::beans::XPropertySet>(pageStyles->getByName(follow), UNO_QUERY_THROW));
        }
    };
    {
        addStyle(FirstPageStyleName());
        for (const auto& element : Enumerated(m_document->getText()))
            addStyle(GetOptional<rtl::OUString>(Reference<css::beans::XPropertySet>(element, UNO_QUERY), "PageDescName"));
    }
    std::vector<StoryHead> headerFooter;
    for (const auto& kind : kHeaderFooterKinds) {
        StoryHead head{kind.storyType, {}};
        for (const auto& style : styles) {
            if (!Get<bool>(style, kind.on))
                continue;
            if (kind.shared && Get<bool>(style, kind.shared))
                continue;
            if (kind.first && GetOptional<bool>(style, "FirstIsShared", true))
                continue;
            const Reference<css::text::XText> text(Get<Reference<css::uno::XInterface>>(style, kind.textName), UNO_QUERY);
            if (text.is())
                head.ranges.push_back({{text, {}, 0, {}, false}});
        }
        if (!head.ranges.empty())
            headerFooter.push_back(head);
    }
    std::sort(headerFooter.begin(), headerFooter.end(),
              [](const StoryHead& a, const StoryHead& b) { return a.type < b.type; });
    heads.insert(heads.end(), headerFooter.begin(), headerFooter.end());
    return heads;
}

std::vector<Container> Session::SelectedStory(bool create)
{
    if (seek == word::wdSeekMainDocument)
        return {{m_document->getText(), {}, 0, {}, false}};
    const bool header = seek == word::wdSeekCurrentPageHeader || (seek >= 1 && seek <= 3);
    const auto style = FirstPageStyle();
    const char* on = header ? "HeaderIsOn" : "FooterIsOn";
    const bool first = (seek == word::wdSeekCurrentPageHeader || seek == word::wdSeekCurrentPageFooter)
        ? !GetOptional<bool>(style, "FirstIsShared", true)
        : (seek == 2 || seek == 5);
    const bool even = seek == 3 || seek == 6;
    if (!Get<bool>(style, on)) {
        if (!create)
            return {};
        style->setPropertyValue(rtl::OUString::createFromAscii(on), css::uno::Any(true));
        Edited();
    }
    std::string name = header ? "Header" : "Footer";
    name += first ? "TextFirst" : even ? "TextLeft" : "Text";
    const Reference<css::text::XText> text(Get<Reference<css::uno::XInterface>>(style, name.c_str()), UNO_QUERY);
    if (!text.is())
        return {};
    return {{text, {}, 0, {}, false}};
}

namespace {

// A range over a list of containers, read afresh whenever the document changed.
class RangeImpl;

// What a range's Find holds; it lives with the range, so settings made through one
// range.Find hold for a later range.Find.Execute.
struct FindSettings {
    std::u16string text;
    std::u16string replacement;
    bool matchCase = false;
    bool wholeWord = false;
    bool wildcards = false;
    bool soundsLike = false;
    bool wordForms = false;
};

class ReplacementImpl : public word::Replacement {
public:
    explicit ReplacementImpl(std::shared_ptr<RangeImpl> range) : m_range(std::move(range)) {}
    std::u16string Text() override;
    void SetText(const std::u16string& value) override;

private:
    std::shared_ptr<RangeImpl> m_range;
};

class FindImpl : public word::Find {
public:
    explicit FindImpl(std::shared_ptr<RangeImpl> range) : m_range(std::move(range)) {}
    std::u16string Text() override { return Settings().text; }
    void SetText(const std::u16string& text) override { Settings().text = text; }
    std::shared_ptr<word::Replacement> Replacement() override { return std::make_shared<ReplacementImpl>(m_range); }
    void SetForward(bool) override {}
    void SetWrap(int value) override
    {
        if (value < word::wdFindStop || value > 2)
            throw word::Error("Wrap " + std::to_string(value) + " is not a valid setting.");
    }
    void SetFormat(bool) override {}
    void SetMatchCase(bool value) override { Settings().matchCase = value; }
    void SetMatchWholeWord(bool value) override { Settings().wholeWord = value; }
    void SetMatchWildcards(bool value) override { Settings().wildcards = value; }
    void SetMatchSoundsLike(bool value) override { Settings().soundsLike = value; }
    void SetMatchAllWordForms(bool value) override { Settings().wordForms = value; }
    int Execute(int replace) override;

private:
    FindSettings& Settings();
    std::shared_ptr<RangeImpl> m_range;
};

class RangeImpl : public word::Range, public std::enable_shared_from_this<RangeImpl> {
public:
    RangeImpl(std::shared_ptr<Session> session, int storyType, std::vector<Container> containers,
              std::function<std::shared_ptr<word::Range>()> next = {})
        : m_session(std::move(session))
        , m_storyType(storyType)
        , m_containers(std::move(containers))
        , m_next(std::move(next))
    {
    }

    StoryText& Story()
    {
        if (!m_story || m_readFor != m_session->generation) {
            m_story.emplace(m_containers);
            m_readFor = m_session->generation;
        }
        return *m_story;
    }
    Session& session() { return *m_session; }
    bool OneParagraph() const { return m_containers.size() == 1 && m_containers[0].paragraph.is(); }

    std::u16string Text() override
    {
        return m_session->Call([&] { return Story().Text(); });
    }
    void SetText(const std::u16string& text) override
    {
        m_session->Call([&] {
            if (Story().Text() == text)
                return;
            Story().SetText(text);
            // A paragraph's own text keeps the paragraph list unless it splits it.
            const bool splits = text.find_first_of(u"\r\f\x0e") != std::u16string::npos;
            m_session->Edited(!OneParagraph() || splits);
        });
    }
    bool Information(int type) override
    {
        if (type != word::wdWithInTable)
            throw word::Error("Information " + std::to_string(type) + " is not available.");
        return m_session->Call([&] {
            return OneParagraph() && Reference<css::table::XCell>(m_containers[0].text, UNO_QUERY).is();
        });
    }
    std::shared_ptr<word::Tables> Tables() override
    {
        throw word::Error("The tables of a range are not available through LibreOffice.");
    }
    std::shared_ptr<word::Find> Find() override { return std::make_shared<FindImpl>(shared_from_this()); }
    FindSettings find;
    int StoryType() override { return m_storyType; }
    std::shared_ptr<word::Range> NextStoryRange() override { return m_next ? m_next() : nullptr; }

private:
    std::shared_ptr<Session> m_session;
    int m_storyType;
    std::vector<Container> m_containers;
    std::function<std::shared_ptr<word::Range>()> m_next;
    std::optional<StoryText> m_story;
    std::uint64_t m_readFor = 0;
};

FindSettings& FindImpl::Settings()
{
    return m_range->find;
}

std::u16string ReplacementImpl::Text()
{
    return m_range->find.replacement;
}

void ReplacementImpl::SetText(const std::u16string& value)
{
    m_range->find.replacement = value;
}

int FindImpl::Execute(int replace)
{
    const FindSettings& settings = Settings();
    if (settings.wildcards)
        throw word::Error("Searching with wildcards (MatchWildcards) is not available; only literal text is found.");
    if (settings.soundsLike)
        throw word::Error("Searching for words that sound alike (MatchSoundsLike) is not available.");
    if (settings.wordForms)
        throw word::Error("Searching for all word forms (MatchAllWordForms) is not available.");
    if (replace == word::wdReplaceOne)
        throw word::Error("Replacing only the first occurrence is not available; replace all (2) is.");
    if (replace != word::wdReplaceNone && replace != word::wdReplaceAll)
        throw word::Error("Replace " + std::to_string(replace) + " is not a valid setting.");
    const FindRequest request{settings.text, settings.replacement, settings.matchCase, settings.wholeWord};
    return m_range->session().Call([&] {
        StoryText& story = m_range->Story();
        if (replace == word::wdReplaceNone)
            return story.Contains(request) ? 1 : 0;
        const int count = story.ReplaceAll(request);
        if (count > 0)
            m_range->session().Edited(true);
        return count;
    });
}

std::shared_ptr<word::Range> StoryRange(const std::shared_ptr<Session>& session, const std::vector<StoryHead>& heads,
                                        std::size_t head, std::size_t index)
{
    if (head >= heads.size() || index >= heads[head].ranges.size())
        return nullptr;
    return std::make_shared<RangeImpl>(session, heads[head].type, heads[head].ranges[index],
                                       [session, heads, head, index] { return StoryRange(session, heads, head, index + 1); });
}

class StoryRangesImpl : public word::StoryRanges {
public:
    StoryRangesImpl(std::shared_ptr<Session> session, std::vector<StoryHead> heads)
        : m_session(std::move(session))
        , m_heads(std::move(heads))
    {
    }
    int Count() override { return static_cast<int>(m_heads.size()); }
    std::shared_ptr<word::Range> Item(int position) override
    {
        if (position < 1 || position > Count())
            throw word::Error("The requested member of the collection does not exist.");
        return StoryRange(m_session, m_heads, static_cast<std::size_t>(position - 1), 0);
    }

private:
    std::shared_ptr<Session> m_session;
    std::vector<StoryHead> m_heads;
};

class ParagraphImpl : public word::Paragraph {
public:
    ParagraphImpl(std::shared_ptr<Session> session, Container container)
        : m_session(std::move(session))
        , m_container(std::move(container))
    {
    }
    std::shared_ptr<word::Range> Range() override
    {
        return std::make_shared<RangeImpl>(m_session, word::wdMainTextStory, std::vector<Container>{m_container});
    }

private:
    std::shared_ptr<Session> m_session;
    Container m_container;
};

class ParagraphsImpl : public word::Paragraphs {
public:
    explicit ParagraphsImpl(std::shared_ptr<Session> session) : m_session(std::move(session)) {}
    int Count() override
    {
        return m_session->Call([&] { return static_cast<int>(m_session->Paragraphs().size()); });
    }
    std::shared_ptr<word::Paragraph> Item(int index) override
    {
        return m_session->Call([&]() -> std::shared_ptr<word::Paragraph> {
            const auto& paragraphs = m_session->Paragraphs();
            if (index < 1 || index > static_cast<int>(paragraphs.size()))
                throw word::Error("The requested member of the collection does not exist.");
            return std::make_shared<ParagraphImpl>(m_session, paragraphs[static_cast<std::size_t>(index - 1)]);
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
        return m_session->Call([&] {
            return std::make_shared<RangeImpl>(m_session, word::wdMainTextStory,
                                               std::vector<Container>{{m_session->Document()->getText(), {}, 0, {}, false}});
        });
    }
    std::shared_ptr<word::StoryRanges> StoryRanges() override
    {
        return m_session->Call([&] { return std::make_shared<StoryRangesImpl>(m_session, m_session->Stories()); });
    }
    void SaveAs(const std::filesystem::path& path) override
    {
        m_session->Call([&] { m_session->SaveAs(path); });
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

class ViewImpl : public word::View {
public:
    explicit ViewImpl(std::shared_ptr<Session> session) : m_session(std::move(session)) {}
    int Type() override
    {
        m_session->CheckUsable();
        return m_session->viewType;
    }
    void SetType(int type) override
    {
        m_session->CheckUsable();
        if (type < word::wdNormalView || type > 8)
            throw word::Error("View type " + std::to_string(type) + " is not a valid view.");
        m_session->viewType = type;
        if (type != word::wdPrintView && m_session->seek != word::wdSeekMainDocument) {
            m_session->seek = word::wdSeekMainDocument;
            m_session->wholeStory = false;
            m_session->caret = 0;
        }
    }
    int SeekView() override
    {
        m_session->CheckUsable();
        return m_session->seek;
    }
    void SetSeekView(int seek) override
    {
        m_session->CheckUsable();
        const bool known = seek == word::wdSeekMainDocument || (seek >= 1 && seek <= 6)
            || seek == word::wdSeekCurrentPageHeader || seek == word::wdSeekCurrentPageFooter;
        if (!known)
            throw word::Error("Seek view " + std::to_string(seek) + " is not available.");
        if (seek != word::wdSeekMainDocument && m_session->viewType != word::wdPrintView)
            throw word::Error("Headers and footers can only be reached in print layout view (view type 3); the view "
                              "type is "
                              + std::to_string(m_session->viewType) + ".");
        m_session->seek = seek;
        m_session->wholeStory = false;
        m_session->caret = 0;
    }

private:
    std::shared_ptr<Session> m_session;
};

class PaneImpl : public word::Pane {
public:
    explicit PaneImpl(std::shared_ptr<Session> session) : m_session(std::move(session)) {}
    std::shared_ptr<word::View> View() override { return std::make_shared<ViewImpl>(m_session); }

private:
    std::shared_ptr<Session> m_session;
};

class SelectionImpl : public word::Selection {
public:
    explicit SelectionImpl(std::shared_ptr<Session> session) : m_session(std::move(session)) {}
    void WholeStory() override
    {
        m_session->CheckUsable();
        m_session->wholeStory = true;
    }
    std::u16string Text() override
    {
        return m_session->Call([&]() -> std::u16string {
            if (!m_session->wholeStory)
                return {};
            const auto story = m_session->SelectedStory(false);
            if (story.empty())
                return {};
            std::u16string text = StoryText(story).Text();
            // The story's last mark cannot be replaced, so it is not part of the selection.
            if (!text.empty() && text.back() == u'\r')
                text.pop_back();
            return text;
        });
    }
    void TypeText(const std::u16string& text) override
    {
        m_session->Call([&] {
            const auto story = m_session->SelectedStory(!text.empty());
            if (story.empty())
                return;
            StoryText model(story);
            if (m_session->wholeStory) {
                const bool ownMark = !model.Text().empty() && model.Text().back() == u'\r';
                model.SetText(ownMark ? text + u'\r' : text);
                m_session->wholeStory = false;
                m_session->caret = text.size();
            } else {
                model.Insert(m_session->caret, text);
                m_session->caret += text.size();
            }
            m_session->Edited();
        });
    }

private:
    std::shared_ptr<Session> m_session;
};

class WindowImpl : public word::Window {
public:
    explicit WindowImpl(std::shared_ptr<Session> session) : m_session(std::move(session)) {}
    std::shared_ptr<word::Pane> ActivePane() override { return std::make_shared<PaneImpl>(m_session); }
    std::shared_ptr<word::Selection> Selection() override { return std::make_shared<SelectionImpl>(m_session); }

private:
    std::shared_ptr<Session> m_session;
};

class ApplicationImpl : public word::Application {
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
    std::shared_ptr<word::Window> ActiveWindow() override
    {
        m_session->CheckUsable();
        return std::make_shared<WindowImpl>(m_session);
    }
    std::shared_ptr<word::Selection> Selection() override
    {
        m_session->CheckUsable();
        return std::make_shared<SelectionImpl>(m_session);
    }
    std::u16string Name() override { return u"Microsoft Word"; }
    std::u16string UserName() override { return m_session->userName; }
    // LibreOffice signs revisions with its user profile's name: written there as each document opens.
    void SetUserName(const std::u16string& name) override { m_session->userName = name; }
    void Quit() override { m_session->Quit(); }

private:
    std::shared_ptr<Session> m_session;
};

} // namespace

std::shared_ptr<word::Application> CreateApplication(const std::shared_ptr<Pool>& pool)
{
    return std::make_shared<ApplicationImpl>(pool);
}

} // namespace libreoffice
