#pragma once

// The slice of Word's automation object model that the document routines call,
// as a typed interface. Whatever takes Word's place (the built-in .docx engine)
// implements it. Every member may fail by throwing word::Error, whose text is the
// description the error report shows. Texts are UTF-16, as Word's own strings are;
// paths are file-system paths.

#include "files/PendingSave.h"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace word {

// What a failure was, so that a front can tell what is worth trying again without
// reading the sentence.
enum class ErrorKind {
    Other,
    Locked, // another program held the document for longer than we wait
    ChangedByOther, // another program changed it between reading and saving
    Protected, // protection that could not be lifted
    Encrypted, // a password is needed to open it
    Damaged, // not a document of its kind, or damaged
    Memory, // not enough memory
    NoSpace, // the disk or quota is full, or the file would outgrow its limit
    ReadOnly, // the file or its folder may not be written
    NotFound, // no such file
    Office, // the office failed, ended or took too long
    Interrupted, // the run was told to stop
};

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what, ErrorKind kind = ErrorKind::Other) // what: UTF-8 description
        : std::runtime_error(what)
        , m_kind(kind)
    {
    }
    explicit Error(const char* what, ErrorKind kind = ErrorKind::Other) : std::runtime_error(what), m_kind(kind) {}
    ErrorKind Kind() const { return m_kind; }

    // The kind of a system call's failure by its errno.
    static ErrorKind KindOfSystemError(int code)
    {
        switch (code) {
        case ENOSPC:
        case EFBIG:
        case EDQUOT: return ErrorKind::NoSpace;
        case EACCES:
        case EPERM:
        case EROFS: return ErrorKind::ReadOnly;
        case ENOENT:
        case ENOTDIR: return ErrorKind::NotFound;
        case ENOMEM: return ErrorKind::Memory;
        default: return ErrorKind::Other;
        }
    }

    // The kind of the exception being handled (Other outside a catch). Reports are made
    // inside the catch, so whoever keeps a report's text can keep its kind beside it.
    static ErrorKind KindOfCurrent()
    {
        const std::exception_ptr current = std::current_exception();
        if (!current)
            return ErrorKind::Other;
        try {
            std::rethrow_exception(current);
        } catch (const Error& error) {
            return error.Kind();
        } catch (const std::bad_alloc&) {
            return ErrorKind::Memory;
        } catch (...) {
            return ErrorKind::Other;
        }
    }

private:
    ErrorKind m_kind;
};

// Enumeration values, as Word numbers them.
inline constexpr int wdNoProtection = -1;
inline constexpr int wdAllowOnlyRevisions = 0;
inline constexpr int wdAllowOnlyComments = 1;
inline constexpr int wdAllowOnlyFormFields = 2;
inline constexpr int wdAllowOnlyReading = 3;

inline constexpr int wdWithInTable = 12;

inline constexpr int wdFindStop = 0;
inline constexpr int wdFindContinue = 1;
inline constexpr int wdReplaceNone = 0;
inline constexpr int wdReplaceOne = 1;
inline constexpr int wdReplaceAll = 2;

inline constexpr int wdNormalView = 1;
inline constexpr int wdOutlineView = 2;
inline constexpr int wdPrintView = 3;
inline constexpr int wdSeekMainDocument = 0;
inline constexpr int wdSeekCurrentPageHeader = 9;
inline constexpr int wdSeekCurrentPageFooter = 10;

inline constexpr int wdMainTextStory = 1;
inline constexpr int wdFootnotesStory = 2;
inline constexpr int wdEndnotesStory = 3;
inline constexpr int wdCommentsStory = 4;
inline constexpr int wdTextFrameStory = 5;
inline constexpr int wdEvenPagesHeaderStory = 6;
inline constexpr int wdPrimaryHeaderStory = 7;
inline constexpr int wdEvenPagesFooterStory = 8;
inline constexpr int wdPrimaryFooterStory = 9;
inline constexpr int wdFirstPageHeaderStory = 10;
inline constexpr int wdFirstPageFooterStory = 11;

inline constexpr char16_t kParagraphMark = 13;

class Range;
class Document;

class Replacement {
public:
    virtual ~Replacement() = default;
    virtual std::u16string Text() = 0;
    virtual void SetText(const std::u16string& text) = 0;
};

// One match a search met, as the search saw the text before it changed anything.
struct FoundMatch {
    int paragraph = 0; // 1-based, counting the paragraph marks of the searched range before it
    int offset = 0; // UTF-16 units from that paragraph's start
    std::u16string text; // what was found
    std::u16string replacement; // what it became; empty when skipped
    std::u16string before; // up to kMatchContext units of the text before it
    std::u16string after; //   and after it
    bool skipped = false; // left alone: it would have removed a cell or row end, a section break,
        // a note or comment reference, or the final paragraph mark
};
inline constexpr int kMatchContext = 24;

class Find {
public:
    virtual ~Find() = default;
    virtual std::u16string Text() = 0;
    virtual void SetText(const std::u16string& text) = 0;
    virtual std::shared_ptr<word::Replacement> Replacement() = 0;
    virtual void SetForward(bool value) = 0;
    virtual void SetWrap(int value) = 0;
    virtual void SetFormat(bool value) = 0;
    virtual void SetMatchCase(bool value) = 0;
    virtual void SetMatchWholeWord(bool value) = 0;
    virtual void SetMatchWildcards(bool value) = 0;
    virtual void SetMatchSoundsLike(bool value) = 0;
    virtual void SetMatchAllWordForms(bool value) = 0;
    // Execute(Replace:=replace). Answers the number of replacements made.
    virtual int Execute(int replace) = 0;

    // Beyond Word's own members; a back end without them refuses to switch them on.
    // MatchRegex: Text is a regular expression (Perl syntax) matched over the range's
    // text; Replacement.Text may use $1 ... $9 and $& besides the caret codes.
    virtual void SetMatchRegex(bool value)
    {
        if (value)
            throw Error("Searching with regular expressions is not available with this back end.");
    }
    // Execute keeps the details of up to count matches (replaced and skipped), read
    // back with Matches(); Skipped() answers how many it left alone, kept or not.
    virtual void SetMatchesKept(int count)
    {
        if (count > 0)
            throw Error("Listing the matches of a search is not available with this back end.");
    }
    virtual std::vector<FoundMatch> Matches() { return {}; }
    virtual int Skipped() { return 0; }
};

class Rows {
public:
    virtual ~Rows() = default;
    virtual bool WrapAroundText() = 0;
    virtual void SetWrapAroundText(bool value) = 0;
};

class Table {
public:
    virtual ~Table() = default;
    virtual std::shared_ptr<word::Rows> Rows() = 0;
};

class Tables {
public:
    virtual ~Tables() = default;
    virtual int Count() = 0;
    virtual std::shared_ptr<Table> Item(int index) = 0; // 1-based
};

class Range {
public:
    virtual ~Range() = default;
    virtual std::u16string Text() = 0;
    virtual void SetText(const std::u16string& text) = 0;
    virtual bool Information(int type) = 0; // wdWithInTable
    virtual std::shared_ptr<word::Tables> Tables() = 0;
    virtual std::shared_ptr<word::Find> Find() = 0;
    virtual int StoryType() = 0;
    // The next range of the same story type, or nullptr.
    virtual std::shared_ptr<Range> NextStoryRange() = 0;
};

class Frame {
public:
    virtual ~Frame() = default;
    virtual std::shared_ptr<word::Range> Range() = 0;
    virtual void Delete() = 0;
};

class Frames {
public:
    virtual ~Frames() = default;
    virtual int Count() = 0;
    virtual std::shared_ptr<Frame> Item(int index) = 0; // 1-based
};

class Paragraph {
public:
    virtual ~Paragraph() = default;
    virtual std::shared_ptr<word::Range> Range() = 0;
};

class Paragraphs {
public:
    virtual ~Paragraphs() = default;
    virtual int Count() = 0;
    virtual std::shared_ptr<Paragraph> Item(int index) = 0; // 1-based
};

// One range per story type present, in the collection's enumeration order.
class StoryRanges {
public:
    virtual ~StoryRanges() = default;
    virtual int Count() = 0;
    virtual std::shared_ptr<Range> Item(int position) = 0; // 1-based enumeration position
};

class Document {
public:
    virtual ~Document() = default;
    virtual int ProtectionType() = 0;
    virtual void Unprotect() = 0;
    virtual std::u16string Name() = 0;
    virtual std::shared_ptr<word::Frames> Frames() = 0;
    virtual std::shared_ptr<word::Paragraphs> Paragraphs() = 0;
    virtual std::shared_ptr<word::Range> Range() = 0; // the whole main story
    virtual std::shared_ptr<word::StoryRanges> StoryRanges() = 0;
    // Answers the save, which may still be being finished (files/PendingSave.h).
    virtual files::PendingSave SaveAs(const std::filesystem::path& path) = 0;
    // Whether changes are recorded as revisions (Document.TrackRevisions): as the document
    // says when opened; what is set is saved with it. A back end that cannot record
    // revisions answers false and refuses to switch it on.
    virtual bool TrackRevisions() { return false; }
    virtual void SetTrackRevisions(bool on)
    {
        if (on)
            throw Error("Recording changes as revisions is not available.");
    }
};

class Documents {
public:
    virtual ~Documents() = default;
    virtual std::shared_ptr<Document> Open(const std::filesystem::path& path) = 0;
    // A new, empty document that is never saved unless asked (it becomes the active one).
    virtual std::shared_ptr<Document> Add()
    {
        throw Error("Making a new document is not available with this back end.");
    }
};

class View {
public:
    virtual ~View() = default;
    virtual int Type() = 0;
    virtual void SetType(int type) = 0;
    virtual int SeekView() = 0;
    virtual void SetSeekView(int seek) = 0;
};

class Pane {
public:
    virtual ~Pane() = default;
    virtual std::shared_ptr<word::View> View() = 0;
};

class Selection {
public:
    virtual ~Selection() = default;
    virtual void WholeStory() = 0;
    virtual std::u16string Text() = 0;
    virtual void TypeText(const std::u16string& text) = 0;
    // The search of the selected story (a header or footer after a seek).
    virtual std::shared_ptr<word::Find> Find()
    {
        throw Error("Searching the selection is not available with this back end.");
    }
};

class Window {
public:
    virtual ~Window() = default;
    virtual std::shared_ptr<Pane> ActivePane() = 0;
    virtual std::shared_ptr<word::Selection> Selection() = 0;
};

class Application {
public:
    virtual ~Application() = default;
    virtual std::shared_ptr<word::Documents> Documents() = 0;
    virtual std::shared_ptr<Document> ActiveDocument() = 0;
    virtual std::shared_ptr<Window> ActiveWindow() = 0;
    virtual std::shared_ptr<word::Selection> Selection() = 0;
    virtual std::u16string Name() = 0; // the default member: "Microsoft Word"
    // The name revisions are signed with (Application.UserName).
    virtual std::u16string UserName() { return {}; }
    virtual void SetUserName(const std::u16string&) {}
    virtual void Quit() = 0;
};

// Stands for the "Word.Application" class: CreateObject and GetObject.
class Provider {
public:
    virtual ~Provider() = default;
    // A new, invisible instance. Throws word::Error when none can be created.
    virtual std::shared_ptr<Application> CreateObject() = 0;
    // The instance the user already runs. Throws word::Error when there is none.
    virtual std::shared_ptr<Application> GetObject() = 0;
};

} // namespace word
