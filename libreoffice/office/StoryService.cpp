// The component our office loads: one instance per open document, made with
// the document's model, answers whole stories and applies whole lists of edits
// where each UNO call is a function call rather than a round trip over the pipe.

#include "libreoffice/office/Story.h"

#include <org/quillmend/office/XStories.hpp>

#include <com/sun/star/awt/AsyncCallback.hpp>
#include <com/sun/star/awt/XCallback.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/container/XContentEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/lang/XInitialization.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/lang/XSingleServiceFactory.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/text/XBookmarksSupplier.hpp>
#include <com/sun/star/text/XEndnotesSupplier.hpp>
#include <com/sun/star/text/XFootnotesSupplier.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextEmbeddedObjectsSupplier.hpp>
#include <com/sun/star/text/XTextFieldsSupplier.hpp>
#include <com/sun/star/text/XTextFramesSupplier.hpp>
#include <com/sun/star/text/XTextGraphicObjectsSupplier.hpp>
#include <com/sun/star/text/XPageCursor.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/text/XTextViewCursorSupplier.hpp>
#include <cppuhelper/factory.hxx>
#include <cppuhelper/implbase1.hxx>
#include <cppuhelper/implbase3.hxx>
#include <cppuhelper/supportsservice.hxx>
#include <rtl/ref.hxx>
#include <uno/lbnames.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>

namespace libreoffice::office {

namespace {

namespace qo = org::quillmend::office;

// Implementation name that component_getFactory matches callers against and getImplementationName
// answers.
constexpr const char* kImplementation = "org.quillmend.office.comp.Stories";
// The single service name in getSupportedServiceNames, which supportsService checks against.
constexpr const char* kService = "org.quillmend.office.Stories";

// Word's story types.
constexpr int kMainText = 1;
// These values come back as each StoryText's Type. The header and footer values 6 to 11 are in the
// same order as kHeaderFooterKinds, so ReadStories lists those stories by them.
constexpr int kFootnotes = 2;
constexpr int kEndnotes = 3;
constexpr int kComments = 4;
constexpr int kTextFrames = 5;
constexpr int kEvenPagesHeader = 6;
constexpr int kPrimaryHeader = 7;
constexpr int kEvenPagesFooter = 8;
constexpr int kPrimaryFooter = 9;
constexpr int kFirstPageHeader = 10;
constexpr int kFirstPageFooter = 11;
// These are seek arguments for SeekStory, never story types. They share numbers with
// kPrimaryFooter and kFirstPageHeader but are only compared with the seek value.
constexpr int kSeekCurrentPageHeader = 9;
constexpr int kSeekCurrentPageFooter = 10;

// An object without XServiceInfo counts as not supporting the service.
bool Supports(const Reference<css::uno::XInterface>& object, const char* service)
{
    const Reference<css::lang::XServiceInfo> info(object, UNO_QUERY);
    return info.is() && info->supportsService(rtl::OUString::createFromAscii(service));
}

// A header or footer of a page style, by the names Writer gives its parts.
struct HeaderFooterKind {
    // The story type the text is registered under when this kind is shown.
    int storyType;
    const char* on; // HeaderIsOn
    const char* shared; // HeaderIsShared (left pages like right ones), or nullptr
    // A first-page kind is taken only when the style's FirstIsShared is false, and a missing
    // property counts as shared.
    bool first; // the first page's
    const char* textName; // HeaderText
};

// The kinds are in ascending story type, and ReadStories walks them in this order. The even-pages
// kinds are taken only where left pages differ; the primary ones whenever the part is on.
constexpr HeaderFooterKind kHeaderFooterKinds[] = {
    {kEvenPagesHeader, "HeaderIsOn", "HeaderIsShared", false, "HeaderTextLeft"},
    {kPrimaryHeader, "HeaderIsOn", nullptr, false, "HeaderText"},
    {kEvenPagesFooter, "FooterIsOn", "FooterIsShared", false, "FooterTextLeft"},
    {kPrimaryFooter, "FooterIsOn", nullptr, false, "FooterText"},
    {kFirstPageHeader, "HeaderIsOn", nullptr, true, "HeaderTextFirst"},
    {kFirstPageFooter, "FooterIsOn", nullptr, true, "FooterTextFirst"},
};

// Work handed to the office's main thread, whose event loop runs it with the
// office's own lock held: the thousands of calls a story takes then neither wait
// for that lock one by one nor let the office's idle work (layout, word counts)
// run between them, which made a long document's edits cost seconds.
class MainThreadWork : public cppu::WeakImplHelper1<css::awt::XCallback> {
public:
    // The work runs later, on the main thread, while the calling thread blocks in Wait.
    explicit MainThreadWork(std::function<void()> work) : m_work(std::move(work)) {}

    // Called by the main thread's event loop. No exception may escape into that loop, so any
    // failure is stored and handed back to the waiting thread.
    void SAL_CALL notify(const css::uno::Any&) override
    {
        try {
            m_work();
        } catch (...) {
            // This keeps whatever was thrown, UNO or standard, so that Wait can rethrow it
            // unchanged.
            m_error = std::current_exception();
        }
        {
            // m_done is set under the mutex, so Wait cannot check it between the write and the
            // notify and then sleep forever.
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        // Notifying after the lock is released lets the woken thread take the mutex at once.
        m_finished.notify_all();
    }

    // Blocks until notify has run, then rethrows any stored exception in the caller's thread,
    // where Guarded translates it.
    void Wait()
    {
        std::unique_lock lock(m_mutex);
        // The predicate covers both a spurious wakeup and a notify that finished before Wait
        // began.
        m_finished.wait(lock, [&] { return m_done; });
        if (m_error)
            std::rethrow_exception(m_error);
    }

private:
    // This runs exactly once per queued callback.
    std::function<void()> m_work;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    // Written before m_done is set and read only after m_done is seen.
    std::exception_ptr m_error;
};

// Writer removes a bookmark with the last of its text; Word keeps it where that
// text was. Bookmarks gone after edits are set again there, as points.
class KeptBookmarks {
public:
    // When nothing is removed, or the model has no bookmarks, both m_bookmarks and m_places stay
    // empty, and Restore does nothing.
    KeptBookmarks(const Reference<css::frame::XModel>& model, bool removes) : m_model(model)
    {
        const Reference<css::text::XBookmarksSupplier> supplier(model, UNO_QUERY);
        if (!removes || !supplier.is())
            return;
        // Kept so that Restore can ask which names still exist after the edits.
        m_bookmarks = supplier->getBookmarks();
        // Every bookmark is recorded by name together with a cursor at its start. The office moves
        // such a cursor along with edits, so it ends where the bookmark's text was.
        for (const rtl::OUString& name : m_bookmarks->getElementNames()) {
            const Reference<css::text::XTextContent> mark(m_bookmarks->getByName(name), UNO_QUERY);
            // A bookmark that is not a text content, or has no anchor, is not kept.
            const auto anchor = mark.is() ? mark->getAnchor() : Reference<css::text::XTextRange>();
            if (anchor.is())
                m_places.push_back({name, anchor->getText()->createTextCursorByRange(anchor->getStart())});
        }
    }

    // Only names that have vanished are inserted again; bookmarks still present are left as the
    // edits made them.
    void Restore()
    {
        const Reference<css::lang::XMultiServiceFactory> factory(m_model, UNO_QUERY);
        for (const auto& [name, place] : m_places) {
            // Without a service factory no bookmark can be made, so none is restored.
            if (m_bookmarks->hasByName(name) || !factory.is())
                continue;
            const Reference<css::text::XTextContent> mark(factory->createInstance("com.sun.star.text.Bookmark"),
                                                          UNO_QUERY_THROW);
            // The name is given before the mark is inserted.
            Reference<css::container::XNamed>(mark, UNO_QUERY_THROW)->setName(name);
            // Inserting at the collapsed cursor with absorb false makes the bookmark a point.
            place->getText()->insertTextContent(AsRange(place), mark, false);
        }
    }

private:
    Reference<css::frame::XModel> m_model;
    Reference<css::container::XNameAccess> m_bookmarks;
    std::vector<std::pair<rtl::OUString, Reference<css::text::XTextCursor>>> m_places;
};

// Only an edit with a positive Length removes text; pure insertions never make a bookmark vanish,
// so no bookmarks need saving.
bool Removes(const css::uno::Sequence<qo::Edit>& edits)
{
    // An empty list answers false.
    return std::any_of(edits.begin(), edits.end(), [](const qo::Edit& edit) { return edit.Length > 0; });
}

// A story is its Word type plus the containers read as one text; Register matches on both.
struct Story {
    int type = 0;
    std::vector<Container> containers;
};

// Lists of different lengths are unequal. commentFixed and body are not compared, so two stories
// differing only in them share an id.
bool SameContainers(const std::vector<Container>& a, const std::vector<Container>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Container& x, const Container& y) {
        return x.text == y.text && x.paragraph == y.paragraph && x.comment == y.comment && x.lead == y.lead;
    });
}

class Stories : public cppu::WeakImplHelper3<qo::XStories, css::lang::XInitialization, css::lang::XServiceInfo> {
public:
    // The model arrives later through initialize; until then every other call lacks a document.
    explicit Stories(Reference<css::uno::XComponentContext> context) : m_context(std::move(context)) {}

    // XInitialization: the document's model.
    void SAL_CALL initialize(const css::uno::Sequence<css::uno::Any>& arguments) override
    {
        // A missing or non-model argument leaves m_model empty, so the next check throws.
        if (arguments.getLength() > 0)
            arguments[0] >>= m_model;
        // This is the text document interface that every story read starts from.
        m_document.set(m_model, UNO_QUERY);
        if (!m_document.is())
            throw css::lang::IllegalArgumentException("A text document's model is needed.", {}, 0);
        // Our changes are never undone here; recording them for it costs time and memory.
        if (const Reference<css::document::XUndoManagerSupplier> undo{m_model, UNO_QUERY}; undo.is())
            undo->getUndoManager()->lock();
        // ShownStylesWithObjects needs the view's cursor, so it runs before DropViewWithoutObjects
        // may dispose that view. The lambda answers 0 only because Guarded needs a value type.
        Guarded([&] {
            m_shownWithObjects = ShownStylesWithObjects();
            DropViewWithoutObjects();
            return 0;
        });
    }

    // Answers the "<style>|<part>" keys that were shown with objects at opening but are not shown
    // now. Example: opening had "A|HeaderText" and "B|FooterText", now only the first is shown, so
    // "B|FooterText" is answered.
    css::uno::Sequence<rtl::OUString> SAL_CALL stylesLosingObjects() override
    {
        return Guarded([&] {
            std::vector<rtl::OUString> lost;
            // With nothing shown at opening there is nothing to lose, and the view is not walked
            // again.
            if (!m_shownWithObjects.empty()) {
                const auto now = ShownStylesWithObjects();
                for (const auto& name : m_shownWithObjects)
                    if (std::find(now.begin(), now.end(), name) == now.end())
                        lost.push_back(name);
            }
            return css::uno::Sequence<rtl::OUString>(lost.data(), static_cast<sal_Int32>(lost.size()));
        });
    }

    // Every story found is registered, so the same story read twice keeps the id it got first.
    css::uno::Sequence<qo::StoryText> SAL_CALL stories() override
    {
        return Guarded([&] {
            const auto heads = ReadStories();
            css::uno::Sequence<qo::StoryText> result(static_cast<sal_Int32>(heads.size()));
            for (std::size_t i = 0; i < heads.size(); ++i)
                result.getArray()[i] = Read(Register(heads[i]));
            return result;
        });
    }

    qo::StoryText SAL_CALL mainText() override
    {
        // The container is the body text: no single paragraph, no lead, no comment, and body true,
        // so a new page style counts as a section break.
        return Guarded([&] { return Read(Register({kMainText, {{m_document->getText(), {}, 0, {}, false, true}}})); });
    }

    // Without a header or footer (and without create), the answer has Id -1, Type 0 and empty
    // fields.
    qo::StoryText SAL_CALL seekStory(sal_Int32 seek, sal_Bool create) override
    {
        return Guarded([&] {
            auto story = SeekStory(seek, create);
            if (!story)
                return qo::StoryText{-1, 0, {}, {}, {}, {}, {}, 0};
            return Read(Register(*story));
        });
    }

    // The paragraphs are read fresh on every call and described with id -1, so they are not
    // registered. Edits reach them by index through applyToParagraphs.
    qo::ParagraphList SAL_CALL paragraphs() override
    {
        return Guarded([&] {
            ReadParagraphs();
            qo::ParagraphList list;
            list.Texts.realloc(static_cast<sal_Int32>(m_paragraphs.size()));
            list.InTable.realloc(static_cast<sal_Int32>(m_paragraphs.size()));
            for (std::size_t i = 0; i < m_paragraphs.size(); ++i) {
                // Each paragraph is read with the default Recorded::No.
                list.Texts.getArray()[i] = Described(StoryText({m_paragraphs[i]}), -1, kMainText);
                // InTable has the same index as Texts.
                list.InTable.getArray()[i] = m_paragraphInTable[i];
            }
            return list;
        });
    }

    // The index is into the list read last; the single-paragraph story it names is registered, so
    // apply can use its id.
    qo::StoryText SAL_CALL paragraph(sal_Int32 index) override
    {
        return Guarded([&] { return Read(Register({kMainText, {ParagraphAt(index)}})); });
    }

    qo::StoryText SAL_CALL read(sal_Int32 id) override
    {
        return Guarded([&] { return Read(id); });
    }

    // Applies the edits to a registered story and answers it read again, with Unmade set to the
    // number of edits that changed nothing.
    qo::StoryText SAL_CALL apply(sal_Int32 id, const css::uno::Sequence<qo::Edit>& edits) override
    {
        return Guarded([&] {
            const Story& story = At(id);
            std::size_t unmade = 0;
            {
                // The braces end the lock, the bookmark restore and the now stale StoryText before
                // the story is read again.
                Locked locked(m_model);
                // Bookmarks are recorded before any edit removes their text.
                KeptBookmarks bookmarks(m_model, Removes(edits));
                // This is a new read of the same containers, because a StoryText is stale once it
                // has applied edits.
                StoryText text(story.containers, RecordedForWord());
                text.SetRecording(Recording());
                unmade = text.Apply(Edits(edits));
                bookmarks.Restore();
            }
            // Edits may split or merge paragraphs, so the paragraph index list is dropped;
            // ParagraphAt will read it again.
            m_paragraphs.clear();
            qo::StoryText result = Read(id);
            result.Unmade = static_cast<sal_Int32>(unmade);
            return result;
        });
    }

    // Several paragraphs' edits go in one main-thread run, under one controller lock and one
    // bookmark record.
    void SAL_CALL applyToParagraphs(const css::uno::Sequence<qo::ParagraphEdits>& edits) override
    {
        Guarded([&] {
            std::vector<const qo::ParagraphEdits*> order;
            for (const auto& paragraph : edits)
                order.push_back(&paragraph);
            // Last first: a paragraph split by its edits moves only those after it.
            std::sort(order.begin(), order.end(),
                      [](const auto* a, const auto* b) { return a->Paragraph > b->Paragraph; });
            // Every ParagraphAt below resolves against the list read before the first edit, since
            // m_paragraphs is cleared only at the end.
            Locked locked(m_model);
            KeptBookmarks bookmarks(m_model, std::any_of(order.begin(), order.end(), [](const auto* paragraph) {
                                        return Removes(paragraph->Edits);
                                    }));
            for (const auto* paragraph : order)
                StoryText({ParagraphAt(paragraph->Paragraph)}).Apply(Edits(paragraph->Edits));
            bookmarks.Restore();
            m_paragraphs.clear();
            return 0;
        });
    }

    // XServiceInfo
    rtl::OUString SAL_CALL getImplementationName() override { return rtl::OUString::createFromAscii(kImplementation); }
    // The answer goes by the name getSupportedServiceNames gives.
    sal_Bool SAL_CALL supportsService(const rtl::OUString& name) override { return cppu::supportsService(this, name); }
    css::uno::Sequence<rtl::OUString> SAL_CALL getSupportedServiceNames() override
    {
        const rtl::OUString name = rtl::OUString::createFromAscii(kService);
        return css::uno::Sequence<rtl::OUString>(&name, 1);
    }

private:
    // The document's views wait while edits are made, rather than following each one.
    class Locked {
    public:
        // Views stop following edits from construction until destruction, even when an edit
        // throws.
        explicit Locked(const Reference<css::frame::XModel>& model) : m_model(model) { m_model->lockControllers(); }
        ~Locked()
        {
            // A destructor must not throw; during unwinding that would terminate the process. A
            // failed unlock is therefore dropped.
            try {
                m_model->unlockControllers();
            } catch (const css::uno::Exception&) {
            }
        }
        // A copy would unlock the controllers twice for one lock.
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        Reference<css::frame::XModel> m_model;
    };

    // Runs f on the office's main thread; what fails in there reaches the caller as
    // UNO's own exception, with a message.
    template <typename F>
    auto Guarded(F&& f) -> decltype(f())
    {
        // The AsyncCallback service is made on the first call and then reused.
        try {
            if (!m_mainThread.is())
                m_mainThread = css::awt::AsyncCallback::create(m_context);
            // This is an optional because the result type need not be default constructible. It
            // stays empty only when f threw, and then Wait rethrows before it is read.
            std::optional<decltype(f())> result;
            // Capturing by reference works because Wait returns only after notify has finished
            // running this lambda.
            const rtl::Reference<MainThreadWork> work(new MainThreadWork([&] { result.emplace(f()); }));
            // The work is queued to the main thread's event loop.
            m_mainThread->addCallback(Reference<css::awt::XCallback>(work.get()), css::uno::Any());
            work->Wait();
            // The result is moved out; it was built on the main thread.
            return std::move(*result);
        } catch (const css::uno::RuntimeException&) {
            throw;
        } catch (const css::uno::Exception& e) {
            throw css::uno::RuntimeException(e.Message);
        } catch (const std::exception& e) {
            throw css::uno::RuntimeException(rtl::OUString::fromUtf8(e.what()));
        }
    }

    // Converts the UNO edits in their order and rejects negative positions or lengths. Positions
    // past the story's end are left to StoryText::Apply.
    static std::vector<TextEdit> Edits(const css::uno::Sequence<qo::Edit>& edits)
    {
        std::vector<TextEdit> result;
        result.reserve(static_cast<std::size_t>(edits.getLength()));
        for (const auto& edit : edits) {
            if (edit.Position < 0 || edit.Length < 0)
                throw css::lang::IllegalArgumentException("An edit lies outside the story.", {}, 1);
            result.push_back(
                {static_cast<std::size_t>(edit.Position), static_cast<std::size_t>(edit.Length), ToU16(edit.Text)});
        }
        return result;
    }

    const Story& At(sal_Int32 id) const
    {
        if (id < 0 || static_cast<std::size_t>(id) >= m_stories.size())
            throw css::lang::IllegalArgumentException("There is no such story.", {}, 0);
        return m_stories[static_cast<std::size_t>(id)];
    }

    // The main text's paragraphs, those in table cells included, in reading order.
    void ReadParagraphs()
    {
        m_paragraphs.clear();
        m_paragraphInTable.clear();
        // The lambda is held in a std::function so that it can call itself for cells.
        std::function<void(const Reference<css::text::XText>&, bool)> walk
            = [&](const Reference<css::text::XText>& text, bool cell) {
                  for (const auto& element : Enumerated(text)) {
                      if (const Reference<css::text::XTextTable> table{element, UNO_QUERY}; table.is()) {
                          for (const auto& name : table->getCellNames())
                              walk(Reference<css::text::XText>(table->getCellByName(name), UNO_QUERY_THROW), true);
                      } else {
                          // The container names a single paragraph, so a StoryText made from it
                          // reads only that paragraph of its text.
                          m_paragraphs.push_back(
                              {text, Reference<css::text::XTextContent>(element, UNO_QUERY_THROW), 0, {}, false});
                          // This keeps m_paragraphInTable the same length as m_paragraphs.
                          m_paragraphInTable.push_back(cell);
                      }
                  }
              };
        walk(m_document->getText(), false);
    }

    // Paragraph index of the list our side read last (read again here, on this thread,
    // when an edit has made it stale since).
    Container ParagraphAt(sal_Int32 index)
    {
        if (m_paragraphs.empty())
            ReadParagraphs();
        if (index < 0 || static_cast<std::size_t>(index) >= m_paragraphs.size())
            throw css::lang::IllegalArgumentException("There is no such paragraph.", {}, 0);
        return m_paragraphs[static_cast<std::size_t>(index)];
    }

    // The same story keeps its id, so that what our side holds stays valid when it asks again.
    sal_Int32 Register(const Story& story)
    {
        for (std::size_t i = 0; i < m_stories.size(); ++i)
            if (m_stories[i].type == story.type && SameContainers(m_stories[i].containers, story.containers))
                return static_cast<sal_Int32>(i);
        m_stories.push_back(story);
        return static_cast<sal_Int32>(m_stories.size() - 1);
    }

    // Reads the story again from the document on every call, so it shows edits made meanwhile.
    qo::StoryText Read(sal_Int32 id)
    {
        const Story& story = At(id);
        return Described(StoryText(story.containers, RecordedForWord()), id, story.type);
    }

    // Flattens the StoryText into UNO sequences. Fixed is pairs of start and length, Sealed pairs
    // of start and end, and each pair fills two slots. Example: {(3,2),(10,1)} becomes 3,2,10,1.
    static qo::StoryText Described(const StoryText& text, sal_Int32 id, sal_Int32 type)
    {
        auto pairs = [](const std::vector<std::pair<std::size_t, std::size_t>>& list) {
            css::uno::Sequence<sal_Int32> flat(static_cast<sal_Int32>(list.size() * 2));
            for (std::size_t i = 0; i < list.size(); ++i) {
                flat.getArray()[2 * i] = static_cast<sal_Int32>(list[i].first);
                flat.getArray()[2 * i + 1] = static_cast<sal_Int32>(list[i].second);
            }
            return flat;
        };
        auto positions = [](const std::vector<std::size_t>& list) {
            css::uno::Sequence<sal_Int32> flat(static_cast<sal_Int32>(list.size()));
            for (std::size_t i = 0; i < list.size(); ++i)
                flat.getArray()[i] = static_cast<sal_Int32>(list[i]);
            return flat;
        };
        // Unmade is 0 here; apply overwrites it.
        qo::StoryText result;
        result.Id = id;
        result.Type = type;
        result.Text = ToOUString(text.Text());
        result.Fixed = pairs(text.FixedStretches());
        result.Sealed = pairs(text.SealedStretches());
        result.Objects = positions(text.Objects());
        result.Breaks = positions(text.Breaks());
        result.Unmade = 0;
        return result;
    }

    Reference<css::container::XNameAccess> PageStyles()
    {
        const Reference<css::style::XStyleFamiliesSupplier> families(m_model, UNO_QUERY_THROW);
        return Reference<css::container::XNameAccess>(families->getStyleFamilies()->getByName("PageStyles"),
                                                      UNO_QUERY_THROW);
    }

    // A document's first paragraph (or table) names its page style when it is not the default one.
    rtl::OUString FirstPageStyleName()
    {
        for (const auto& element : Enumerated(m_document->getText())) {
            const rtl::OUString name
                = GetOptional<rtl::OUString>(Reference<css::beans::XPropertySet>(element, UNO_QUERY), "PageDescName");
            // "Standard" also stands for an empty text or a first element without PageDescName.
            return name.isEmpty() ? rtl::OUString("Standard") : name;
        }
        return "Standard";
    }

    // The filter the document was read with, which writes it back.
    rtl::OUString FilterName()
    {
        for (const auto& argument : m_model->getArgs())
            if (argument.Name == "FilterName") {
                rtl::OUString name;
                argument.Value >>= name;
                return name;
            }
        return {};
    }

    // Read on each call, so turning recording on or off takes effect at the next read or apply.
    bool Recording()
    {
        return GetOptional<bool>(Reference<css::beans::XPropertySet>(m_model, UNO_QUERY), "RecordChanges");
    }
    // Only recording documents get Word's rules. A filter name starting with "MS Word" or "MS
    // WinWord" gives ForWord97, exactly "Rich Text Format" gives ForRtf, and any other name gives
    // No.
    StoryText::Recorded RecordedForWord()
    {
        if (!Recording())
            return StoryText::Recorded::No;
        const rtl::OUString filter = FilterName();
        if (filter.startsWith("MS Word") || filter.startsWith("MS WinWord"))
            return StoryText::Recorded::ForWord97;
        return filter == "Rich Text Format" ? StoryText::Recorded::ForRtf : StoryText::Recorded::No;
    }

    void DropViewWithoutObjects();
    // The page styles a page shows whose headers or footers hold objects (none without a view).
    std::vector<rtl::OUString> ShownStylesWithObjects();
    std::vector<Story> ReadStories();
    std::optional<Story> SeekStory(sal_Int32 seek, bool create);

    Reference<css::uno::XComponentContext> m_context;
    // Created on the first Guarded call.
    Reference<css::awt::XRequestCallback> m_mainThread;
    Reference<css::frame::XModel> m_model;
    Reference<css::text::XTextDocument> m_document;
    std::vector<Story> m_stories;
    // The paragraph list indexed by paragraph() and applyToParagraphs. It is cleared after edits
    // and read again when needed.
    std::vector<Container> m_paragraphs;
    // Parallel to m_paragraphs: whether each one is in a table cell.
    std::vector<bool> m_paragraphInTable;
    std::vector<rtl::OUString> m_shownWithObjects; // when the document was opened
};

// Stories come in this order: main text, footnotes, endnotes, comments, text frames and shapes,
// then headers and footers by ascending type.
std::vector<Story> Stories::ReadStories()
{
    std::vector<Story> stories;
    // This is the same container mainText registers, so both calls map to one id.
    stories.push_back({kMainText, {{m_document->getText(), {}, 0, {}, false, true}}});

    // All notes of one kind form a single story. Each note's text is its own container with lead
    // 2, and a note's text follows its reference character. An empty collection adds no story.
    auto notes = [&](int type, const Reference<css::container::XIndexAccess>& collection) {
        if (!collection.is() || collection->getCount() == 0)
            return;
        std::vector<Container> containers;
        for (sal_Int32 i = 0; i < collection->getCount(); ++i)
            containers.push_back(
                {Reference<css::text::XText>(collection->getByIndex(i), UNO_QUERY_THROW), {}, 2, {}, false});
        stories.push_back({type, containers});
    };
    if (const Reference<css::text::XFootnotesSupplier> footnotes{m_model, UNO_QUERY}; footnotes.is())
        notes(kFootnotes, footnotes->getFootnotes());
    if (const Reference<css::text::XEndnotesSupplier> endnotes{m_model, UNO_QUERY}; endnotes.is())
        notes(kEndnotes, endnotes->getEndnotes());

    // Each comment is a container with no XText, only its field. commentFixed is set for every
    // comment when the document came through the RTF filter.
    if (const Reference<css::text::XTextFieldsSupplier> fields{m_model, UNO_QUERY}; fields.is()) {
        // Writer's RTF export writes a comment's formatted text, which a changed
        // comment no longer has: there comments stay as they are.
        const rtl::OUString filter = FilterName();
        std::vector<Container> comments;
        for (const auto& field : Enumerated(fields->getTextFields())) {
            if (!Supports(field, "com.sun.star.text.textfield.Annotation"))
                continue;
            comments.push_back(
                {{}, {}, 5, Reference<css::beans::XPropertySet>(field, UNO_QUERY_THROW), filter == "Rich Text Format"});
        }
        if (!comments.empty())
            stories.push_back({kComments, comments});
    }

    if (const Reference<css::drawing::XDrawPageSupplier> drawPage{m_model, UNO_QUERY}; drawPage.is()) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        // Writer has one draw page; this is how it is reached.
        const auto page = drawPage->getDrawPage();
#pragma GCC diagnostic pop
        // Each XText is registered once, even if several shapes lead to it.
        std::vector<Reference<css::text::XText>> seen;
        for (sal_Int32 i = 0; page.is() && i < page->getCount(); ++i) {
            const Reference<css::uno::XInterface> shape(page->getByIndex(i), UNO_QUERY);
            const Reference<css::beans::XPropertySet> properties(shape, UNO_QUERY);
            // A drawing shape's text is a story like a text frame's; a shape that carries
            // a text box (a Word text box read from .docx or .odt) has its text in that box.
            Reference<css::text::XText> text(shape, UNO_QUERY);
            // A text frame, or a shape without the TextBox flag, gives its own text. A shape
            // carrying a text box gives the box's TextBoxContent instead.
            if (!Supports(shape, "com.sun.star.text.TextFrame") && GetOptional<bool>(properties, "TextBox"))
                text.set(GetOptional<Reference<css::uno::XInterface>>(properties, "TextBoxContent"), UNO_QUERY);
            // Shapes with no text, and texts already taken, add no story.
            if (!text.is() || std::find(seen.begin(), seen.end(), text) != seen.end())
                continue;
            seen.push_back(text);
            stories.push_back({kTextFrames, {{text, {}, 0, {}, false}}});
        }
    }

    // The page styles in use, in document order: the first page's, then every change.
    std::vector<Reference<css::beans::XPropertySet>> styles;
    std::vector<rtl::OUString> names;
    const auto pageStyles = PageStyles();
    // Names that are empty, already listed or unknown are skipped. A style's follow style is
    // listed right after it. Example: "A" with FollowStyle "B" gives names A, B.
    auto addStyle = [&](const rtl::OUString& name) {
        if (name.isEmpty() || std::find(names.begin(), names.end(), name) != names.end()
            || !pageStyles->hasByName(name))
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
    // The first page's style comes first, since the first paragraph may carry no PageDescName of
    // its own.
    addStyle(FirstPageStyleName());
    for (const auto& element : Enumerated(m_document->getText()))
        addStyle(GetOptional<rtl::OUString>(Reference<css::beans::XPropertySet>(element, UNO_QUERY), "PageDescName"));
    std::vector<Story> headerFooter;
    for (const auto& kind : kHeaderFooterKinds) {
        for (const auto& style : styles) {
            // A part that is off has no story.
            if (!Get<bool>(style, kind.on))
                continue;
            // When left and right pages share the part, the left (even pages) text is not a
            // separate story.
            if (kind.shared && Get<bool>(style, kind.shared))
                continue;
            // The first page's part is a separate story only when FirstIsShared is false; a
            // missing property counts as shared.
            if (kind.first && GetOptional<bool>(style, "FirstIsShared", true))
                continue;
            const Reference<css::text::XText> text(Get<Reference<css::uno::XInterface>>(style, kind.textName),
                                                   UNO_QUERY);
            if (text.is())
                headerFooter.push_back({kind.storyType, {{text, {}, 0, {}, false}}});
        }
    }
    // The types are already ascending from the kinds' order. The stable sort keeps, within one
    // type, the order in which the styles were found.
    std::stable_sort(headerFooter.begin(), headerFooter.end(),
                     [](const Story& a, const Story& b) { return a.type < b.type; });
    stories.insert(stories.end(), headerFooter.begin(), headerFooter.end());
    return stories;
}

// A document's view keeps its layout up to date after every edit, and the export
// lays it all out again before it writes: a long paragraph made by joining
// hundreds took minutes. The layout matters to the export only for what floats
// on pages (frames, pictures, shapes, objects), so a document without any is
// worked on without a view.
void Stories::DropViewWithoutObjects()
{
    // Counts a collection's elements. Anything that is neither indexed nor named, a null included,
    // counts as 1, so the view is kept.
    auto count = [](const Reference<css::uno::XInterface>& collection) {
        const Reference<css::container::XIndexAccess> indexed(collection, UNO_QUERY);
        const Reference<css::container::XNameAccess> named(collection, UNO_QUERY);
        return indexed.is() ? indexed->getCount() : named.is() ? named->getElementNames().getLength() : 1;
    };
    if (const Reference<css::drawing::XDrawPageSupplier> drawPage{m_model, UNO_QUERY}; drawPage.is()) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        // Any shape on the draw page keeps the view.
        if (count(drawPage->getDrawPage()) > 0)
            return;
#pragma GCC diagnostic pop
    }
    const Reference<css::text::XTextFramesSupplier> frames(m_model, UNO_QUERY);
    const Reference<css::text::XTextGraphicObjectsSupplier> graphics(m_model, UNO_QUERY);
    const Reference<css::text::XTextEmbeddedObjectsSupplier> objects(m_model, UNO_QUERY);
    // If any supplier is missing, or any frame, picture or embedded object exists, the view stays.
    if (!frames.is() || !graphics.is() || !objects.is() || count(frames->getTextFrames()) > 0
        || count(graphics->getGraphicObjects()) > 0 || count(objects->getEmbeddedObjects()) > 0)
        return;
    const auto controller = m_model->getCurrentController();
    const auto frame = controller.is() ? controller->getFrame() : Reference<css::frame::XFrame>();
    // Without a controller or frame there is no view to drop.
    if (!frame.is())
        return;
    // The document is detached from the frame first, so disposing the frame closes only the view
    // and leaves the model open.
    frame->setComponent(Reference<css::awt::XWindow>(), Reference<css::frame::XController>());
    frame->dispose();
}

// First finds every header or footer part holding anchored content. Then it walks the view's pages
// to see which of those parts some page shows.
std::vector<rtl::OUString> Stories::ShownStylesWithObjects()
{
    // The headers and footers that hold objects, as "<page style>|<part>".
    constexpr const char* kParts[]
        = {"HeaderText", "HeaderTextLeft", "HeaderTextFirst", "FooterText", "FooterTextLeft", "FooterTextFirst"};
    std::vector<rtl::OUString> withObjects;
    const auto pageStyles = PageStyles();
    for (const rtl::OUString& name : pageStyles->getElementNames()) {
        const Reference<css::beans::XPropertySet> style(pageStyles->getByName(name), UNO_QUERY);
        for (const char* part : kParts) {
            bool holds = false;
            // Each paragraph counts when something is anchored to it, found through its content
            // enumeration.
            for (const auto& paragraph : Enumerated(GetOptional<Reference<css::uno::XInterface>>(style, part))) {
                const Reference<css::container::XContentEnumerationAccess> anchored(paragraph, UNO_QUERY);
                holds = holds
                        || (anchored.is()
                            && anchored->createContentEnumeration("com.sun.star.text.TextContent")->hasMoreElements());
                // What is anchored at a character stands among the paragraph's portions.
                for (const auto& portion : Enumerated<css::beans::XPropertySet>(paragraph))
                    holds = holds || GetOptional<rtl::OUString>(portion, "TextPortionType") == "Frame";
            }
            if (holds)
                withObjects.push_back(name + "|" + rtl::OUString::createFromAscii(part));
        }
    }
    // With no such part, the view's cursor is never moved.
    if (withObjects.empty())
        return {};
    // Which of them a page shows: the view's cursor goes from page to page. A style's
    // first page shows its first header and footer where those differ, an even page
    // its left ones where those differ, any other page its own.
    const auto controller = m_model->getCurrentController();
    const Reference<css::text::XTextViewCursorSupplier> supplier(controller, UNO_QUERY);
    // Without a view, e.g. after DropViewWithoutObjects, nothing counts as shown.
    if (!supplier.is())
        return {};
    const auto cursor = supplier->getViewCursor();
    const Reference<css::text::XPageCursor> pages(cursor, UNO_QUERY);
    const Reference<css::beans::XPropertySet> properties(cursor, UNO_QUERY);
    if (!pages.is() || !properties.is())
        return {};
    std::vector<rtl::OUString> shown;
    auto show = [&](const rtl::OUString& key) {
        if (std::find(withObjects.begin(), withObjects.end(), key) != withObjects.end()
            && std::find(shown.begin(), shown.end(), key) == shown.end())
            shown.push_back(key);
    };
    // The page count is the page number of the last page.
    pages->jumpToLastPage();
    const sal_Int16 count = pages->getPage();
    rtl::OUString previous;
    // The walk stops early once every part with objects has been seen.
    for (sal_Int16 page = 1; page <= count && shown.size() < withObjects.size(); ++page) {
        pages->jumpToPage(page);
        const rtl::OUString name = GetOptional<rtl::OUString>(properties, "PageStyleName");
        const Reference<css::beans::XPropertySet> style(
            pageStyles->hasByName(name) ? pageStyles->getByName(name) : css::uno::Any(), UNO_QUERY);
        // A page shows its style's first part when its style differs from the previous page's and
        // FirstIsShared is false. Example: pages 1 to 3 in style A with first and left parts
        // unshared show A|HeaderTextFirst, A|HeaderTextLeft and A|HeaderText.
        const bool first = name != previous && !GetOptional<bool>(style, "FirstIsShared", true);
        // Even page numbers are left pages.
        const bool left = page % 2 == 0;
        for (const char* kind : {"Header", "Footer"}) {
            const rtl::OUString prefix = name + "|" + rtl::OUString::createFromAscii(kind);
            // A missing IsShared property counts as shared, so the plain Text part is used.
            const bool shared = GetOptional<bool>(style, (std::string(kind) + "IsShared").c_str(), true);
            show(prefix + rtl::OUString::createFromAscii(first ? "TextFirst" : left && !shared ? "TextLeft" : "Text"));
        }
        previous = name;
    }
    // The view cursor is put back on the first page after the walk.
    pages->jumpToFirstPage();
    return shown;
}

// Looks only at the first page's style. With create it turns the header or footer on when it is
// off; otherwise an off part answers nothing.
std::optional<Story> Stories::SeekStory(sal_Int32 seek, bool create)
{
    // Seek values 1 to 3 and kSeekCurrentPageHeader mean a header; every other value means a
    // footer.
    const bool header = seek == kSeekCurrentPageHeader || (seek >= 1 && seek <= 3);
    const Reference<css::beans::XPropertySet> style(PageStyles()->getByName(FirstPageStyleName()), UNO_QUERY_THROW);
    const char* on = header ? "HeaderIsOn" : "FooterIsOn";
    // For the current page's part, first depends on FirstIsShared being false; otherwise seek 2 or
    // 5 means first.
    const bool first = (seek == kSeekCurrentPageHeader || seek == kSeekCurrentPageFooter)
                           ? !GetOptional<bool>(style, "FirstIsShared", true)
                           : (seek == 2 || seek == 5);
    // Seek 3 or 6 asks for the even pages' part. When first is also set, first decides.
    const bool even = seek == 3 || seek == 6;
    if (!Get<bool>(style, on)) {
        if (!create)
            return std::nullopt;
        // Turning the part on makes the office create the text that the property read below
        // returns.
        style->setPropertyValue(rtl::OUString::createFromAscii(on), css::uno::Any(true));
    }
    std::string name = header ? "Header" : "Footer";
    name += first ? "TextFirst" : even ? "TextLeft" : "Text";
    const Reference<css::text::XText> text(Get<Reference<css::uno::XInterface>>(style, name.c_str()), UNO_QUERY);
    if (!text.is())
        return std::nullopt;
    // The story type follows the same choice of first, even or primary as the property name.
    const int type = header ? (first  ? kFirstPageHeader
                               : even ? kEvenPagesHeader
                                      : kPrimaryHeader)
                            : (first  ? kFirstPageFooter
                               : even ? kEvenPagesFooter
                                      : kPrimaryFooter);
    return Story{type, {{text, {}, 0, {}, false}}};
}

// Builds the component with the service manager's DefaultContext; the model comes later through
// initialize.
Reference<css::uno::XInterface> SAL_CALL Create(const Reference<css::lang::XMultiServiceFactory>& services)
{
    const Reference<css::uno::XComponentContext> context(
        Get<Reference<css::uno::XInterface>>(Reference<css::beans::XPropertySet>(services, UNO_QUERY_THROW),
                                             "DefaultContext"),
        UNO_QUERY_THROW);
    // Each call makes a new instance, one per document that asks.
    return static_cast<cppu::OWeakObject*>(new Stories(context));
}

} // namespace

} // namespace libreoffice::office

// Answers a factory only for this component's implementation name and a non-null service manager.
// Otherwise the answer is null, so the loader tries elsewhere.
extern "C" SAL_DLLPUBLIC_EXPORT void* SAL_CALL component_getFactory(const char* implementation, void* serviceManager,
                                                                    void*)
{
    using namespace libreoffice::office;
    using libreoffice::Reference;
    if (!serviceManager || rtl_str_compare(implementation, kImplementation) != 0)
        return nullptr;
    const rtl::OUString service = rtl::OUString::createFromAscii(kService);
    const Reference<com::sun::star::lang::XSingleServiceFactory> factory(
        cppu::createSingleFactory(static_cast<com::sun::star::lang::XMultiServiceFactory*>(serviceManager),
                                  rtl::OUString::createFromAscii(kImplementation), Create,
                                  com::sun::star::uno::Sequence<rtl::OUString>(&service, 1)));
    if (!factory.is())
        return nullptr;
    // The caller receives a raw pointer it will release. The extra acquire keeps the factory alive
    // after the local Reference lets go.
    factory->acquire();
    return factory.get();
}

// The component is built with the compiler's own C++ binding.
extern "C" SAL_DLLPUBLIC_EXPORT void SAL_CALL component_getImplementationEnvironment(const char** environment,
                                                                                     uno_Environment**)
{
    *environment = CPPU_CURRENT_LANGUAGE_BINDING_NAME;
}
