/*
 * Turns an RTF file's bytes into a Layout in one pass over the tokenizer's tokens. Read hands each
 * token to Open, Close, Destination, ControlWord, Symbol or TextBytes, and a stack of State
 * records, one per open group, decides which story a character goes to, or that it goes nowhere.
 * Every character is emitted with a CharRef naming the bytes it came from, and every group gets a
 * GroupInfo, so that Finish can anchor computed and kept characters around the outermost group
 * holding no ordinary text. Finish then trims the stories, fixes the marks that must stay, drops
 * empty note stories and works out where new settings go.
 */
#include "rtf/Reader.h"

#include "automation/WordAutomation.h"
#include "rtf/CodePage.h"
#include "rtf/Tokenizer.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <array>

namespace rtf {

namespace {

// What a group holds.
enum class Dest : std::uint8_t {
    Text, // characters of state.story
    NoText, // no characters of its own; some of its groups may hold stories (shapes, drawing objects)
    Skip, // nothing at all
    // Only \f, \fcharset and \cpg are taken from it; they decide how bytes above 0x7F of text in
    // that font decode.
    FontTable,
    StyleSheet,
    // A group opened in it while no author is being read is one author: TextBytes collects the
    // name and Close stores it up to its ';'.
    RevisionTable,
    // Its \fldinst group collects the instruction, and its \fldrslt group switches back to Text.
    Field, // a field's own group: its instruction and its result
    FieldInstruction,
    NestedRowProperties, // where a nested table's row ends (\nestrow)
    Unicode, // \upr: its \ud group is read, the rest is not
};

// Set only on the group that opened a story's container; when that group closes, EndContainer
// gives the story its last mark. Main is the document's own group, set in Read.
enum class Container : std::uint8_t { None, Main, HeaderFooter, Note, Comment, Frame };

// Open copies the parent's record, so whatever a group sets ends when it closes, as RTF scopes
// formatting.
struct State {
    Dest dest = Dest::Text;
    Container container = Container::None; // set on the group that starts a story's container
    bool fieldFixed = false; // inside the result of a field that is computed
    bool deleted = false;
    bool intbl = false;
    bool inShapeResult = false;
    bool headerTable = false; // one of the tables at the document's start a revision table goes after
    std::uint8_t itap = 0;
    std::uint8_t uc = 1;
    int font = -1; // -1: the default font
    // Index in m_layout.stories that this group's characters go to; 0 is the main text.
    int story = 0;
    // The innermost field, as an index in m_fields, or -1.
    int field = -1;
    int shape = -1; // the outermost shape this is in
    std::uint32_t group = 0; // its record in m_groups
    // itap wins when set; \intbl alone means level 1. Example: \intbl\itap2 gives 2, \intbl alone
    // 1, neither 0.
    std::uint8_t Level() const { return itap > 0 ? itap : (intbl ? 1 : 0); }
};

// Records are made in the order groups open (record 0 is the document's group), so a parent's
// index is always below its children's, which Finish's single pass relies on.
struct GroupInfo {
    std::uint32_t begin = 0;
    // kNone while the group is open; a group never closed anchors nothing in Finish.
    std::uint32_t end = kNone;
    std::uint32_t parent = kNone;
    // Set when it, or a child that is no story container, holds an ordinary character; Close
    // passes this up to the parent.
    bool hasNormal = false;
    bool root = false; // a story's container: its characters are no one else's
    std::uint8_t ucAfter = 1; // \uc in effect once it is closed
};

// A font table entry: in CurrentCodePage \cpg wins over \fcharset, and 0 and -1 mean not given.
struct Font {
    int charset = -1;
    int codePage = 0;
};

struct FieldInfo {
    std::string instruction; // the first bytes of its instruction's text
    int story = 0;
    std::uint32_t group = 0; // its group's record
    int parent = -1; // the field whose result holds it
    int span = -1; // its place in its story's fields, when its result is text of the user's
    bool result = false; // its result is read
    bool hidden = false; // deleted: no object of its own
    bool fixed = false; // in a computed result: its own result is computed too
};

// Close pairs texts with fallbacks by position, and only when there are as many of each.
struct ShapeInfo {
    std::vector<int> texts; // its \shptxt stories
    std::vector<int> fallbacks; // the \dptxbxtext stories of its \shprslt
};

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A set of control words, looked up in the time a few bytes take to hash: the reader
// asks it of every word a document holds.
class WordSet {
public:
    // Open addressing with linear probing: a word takes the first empty slot at or after its hash.
    // Both loops end only because kSlots exceeds the words of every set, so an empty slot always
    // remains.
    WordSet(std::initializer_list<std::string_view> words)
    {
        for (const std::string_view word : words) {
            std::size_t at = Hash(word);
            while (!m_slots[at].empty())
                at = (at + 1) % kSlots;
            m_slots[at] = word;
        }
    }
    // Probing stops at the first empty slot: the constructor never passed an empty slot between a
    // word's hash and where it put the word.
    bool contains(std::string_view word) const
    {
        for (std::size_t at = Hash(word);; at = (at + 1) % kSlots) {
            if (m_slots[at].empty())
                return false;
            if (m_slots[at] == word)
                return true;
        }
    }

private:
    static constexpr std::size_t kSlots = 512; // more than twice the words of any set
    // 32-bit FNV-1a over the word's bytes, reduced to a slot.
    static std::size_t Hash(std::string_view word)
    {
        std::uint32_t hash = 2166136261u;
        for (const char c : word)
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        return hash % kSlots;
    }
    std::array<std::string_view, kSlots> m_slots{};
};

// Destinations whose content is no text of any story.
bool IsSkipped(std::string_view name)
{
    // A group starting with one of these is passed over whole by SkipGroup, nested groups
    // included.
    static const WordSet kSkipped = {
        "colortbl", "info", "filetbl", "rsidtbl", "generator", "listtable", "listoverridetable", "list",
        "listlevel", "leveltext", "levelnumbers", "listname", "listpicture", "pict", "object", "objdata",
        "result", "pntext", "listtext", "pn", "pntxta", "pntxtb", "xe", "tc", "tcn", "txe", "rxe", "bxe",
        "ftnsep", "ftnsepc", "ftncn", "aftnsep", "aftnsepc", "aftncn", "template", "atnid", "atnauthor",
        "atntime", "atnicn", "atnref", "atndate", "atnparent", "atrfstart", "atrfend", "bkmkstart", "bkmkend",
        "sp", "sn", "sv", "nonshppict", "shppict", "mmath", "mmathPict", "datafield", "formfield", "themedata",
        "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "pgdsctbl", "userprops", "docvar",
        "keycode", "private", "password", "passwordhash", "nonesttables", "falt", "panose", "fname",
        "oldcprops", "oldpprops", "oldsprops", "oldtprops", "background", "picprop", "blipuid", "protusertbl",
        "wgrffmtfilter", "mhtmltag", "htmltag", "fldtype", "title", "subject", "author", "operator",
        "keywords", "comment", "doccomm", "hlinkbase", "company", "category", "manager", "ebcstart", "ebcend",
        "objclass", "objname", "objalias", "objsect", "objtime", "fchars", "lchars", "defchp",
        "defpap", "revtim", "creatim", "printim", "buptim"};
    return kSkipped.contains(name);
}

// The destinations a group may start with that are read (IsSkipped's are not).
bool IsReadDestination(std::string_view name)
{
    // Destination handles each of these in a branch of its own; a word in neither list is an
    // ordinary control word even at a group's start, unless \* precedes it.
    static const WordSet kRead = {
        "fonttbl", "stylesheet", "revtbl", "header", "headerl", "headerr", "headerf", "footer", "footerl",
        "footerr", "footerf", "footnote", "annotation", "field", "fldinst", "fldrslt", "shp", "shpgrp", "shpinst",
        "do", "dptxbx", "shprslt", "shptxt", "dptxbxtext", "nesttableprops", "upr", "ud"};
    return kRead.contains(name);
}

// The control words the reader acts on; every other (most of a document's: its formatting) passes.
bool IsReadWord(std::string_view name)
{
    // A word missing here is dropped before any of ControlWord's branches, so a word given a
    // branch there must be listed here too.
    static const WordSet kRead = {
        "par", "sect", "cell", "nestcell", "row", "chftn", "chatn", "ftnalt", "nestrow", "u", "uc", "f", "fcharset",
        "cpg", "plain", "deleted", "pard", "intbl", "itap", "s", "cs", "ds", "ts", "ansicpg", "mac", "pc", "pca",
        "deff", "rtf", "revisions", "formprot", "revprot", "annotprot", "readprot", "protlevel", "enforceprot",
        "titlepg", "sectd", "pagebb", "tab", "line", "page", "column", "emdash", "endash", "emspace", "enspace", "qmspace",
        "bullet", "lquote", "rquote", "ldblquote", "rdblquote", "zwj", "zwnj", "ltrmark", "rtlmark", "zwbo", "zwnbo"};
    return kRead.contains(name);
}

int HeaderFooterType(std::string_view name)
{
    // \headerr and \footerr are read as the primary header and footer, like \header and \footer.
    static const std::pair<std::string_view, int> kTypes[] = {
        {"header", word::wdPrimaryHeaderStory},   {"headerr", word::wdPrimaryHeaderStory},
        {"headerl", word::wdEvenPagesHeaderStory}, {"headerf", word::wdFirstPageHeaderStory},
        {"footer", word::wdPrimaryFooterStory},   {"footerr", word::wdPrimaryFooterStory},
        {"footerl", word::wdEvenPagesFooterStory}, {"footerf", word::wdFirstPageFooterStory},
    };
    for (const auto& [destination, type] : kTypes)
        if (destination == name)
            return type;
    // 0: not a header or footer destination.
    return 0;
}

// Characters control words stand for.
std::optional<char16_t> WordCharacter(std::string_view name)
{
    // Example: \emdash gives U+2014; \line gives 11 and \page 12, the codes Word's text uses for a
    // line break and a page break.
    static const std::unordered_map<std::string_view, char16_t> kCharacters = {
        {"tab", 9},          {"line", 11},         {"page", 12},         {"column", 14},
        {"emdash", 0x2014},  {"endash", 0x2013},   {"emspace", 0x2003},  {"enspace", 0x2002},
        {"qmspace", 0x2005}, {"bullet", 0x2022},   {"lquote", 0x2018},   {"rquote", 0x2019},
        {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"zwj", 0x200D},   {"zwnj", 0x200C},
        {"ltrmark", 0x200E}, {"rtlmark", 0x200F},  {"zwbo", 0x200B},     {"zwnbo", 0xFEFF},
    };
    const auto found = kCharacters.find(name);
    if (found == kCharacters.end())
        return std::nullopt;
    return found->second;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The first word of a field's instruction, in capitals.
std::string FieldType(const std::string& instruction)
{
    // Leading spaces and tabs are skipped and the word ends at a space, tab or backslash. Example:
    // " hyperlink \l x" gives "HYPERLINK"; an instruction of blanks gives an empty type, which no
    // check here matches.
    std::size_t start = instruction.find_first_not_of(" \t");
    if (start == std::string::npos)
        return {};
    const std::size_t end = instruction.find_first_of(" \t\\", start);
    return Upper(instruction.substr(start, end == std::string::npos ? end : end - start));
}

// Whether a field's result is text of the user's (kept as text), rather than computed.
bool ResultIsText(const std::string& type)
{
    // FORMTEXT is in this list and in IsFormField's: its result is the user's text, yet the field
    // still stands between characters as an object.
    return type == "HYPERLINK" || type == "FORMTEXT";
}

// A check box, a drop-down or a text form field: a user sees it between the characters around it.
bool IsFormField(const std::string& type)
{
    return type == "FORMCHECKBOX" || type == "FORMDROPDOWN" || type == "FORMTEXT";
}

// The objects that hold no text of the story they stand in: pictures, embedded objects,
// shapes and drawing objects (whose text is a story of its own).
bool IsObject(std::string_view destination)
{
    // Destination records one of these, where it opens in text, at its group's opening brace as an
    // object of that story.
    return OneOf(destination, {"pict", "shppict", "nonshppict", "object", "shp", "shpgrp", "do"});
}

class Reader {
public:
    // One Reader reads one document once: Read consumes the tokenizer and moves the layout out.
    Reader(std::string_view bytes, const std::string& name, const ReadLimits& limits)
        : m_bytes(bytes)
        , m_name(name)
        , m_limits(limits)
        , m_tokens(bytes)
    {
    }

    Layout Read();

private:
    [[noreturn]] void Damaged(const std::string& what) const
    {
        // Every failure to read is thrown as a Damaged word::Error naming the document.
        throw word::Error(m_name + " " + what, word::ErrorKind::Damaged);
    }

    State& Top() { return m_stack.back(); }
    // One bit per byte offset, 64 to a word; Read sizes the vector to bytes/64+1 first. Example:
    // at 130 sets bit 2 of word 2.
    void WordEnd(std::uint32_t at) { m_layout.wordEnds[at / 64] |= std::uint64_t{1} << (at % 64); }
    void Open(const Token& token);
    void Close(const Token& token);
    void SkipGroup();
    void Destination(const Token& token, bool starred);
    void ControlWord(const Token& token);
    void Symbol(const Token& token);
    void TextBytes(const Token& token);
    void Byte(std::uint8_t byte, std::uint32_t begin, std::uint32_t end);
    void FlushLead();
    void Unicode(const Token& token);
    void FinishUnicode();
    // Whether what ends at end is one of a \u character's stand-ins, which it then takes.
    bool StandIn(std::uint32_t end);
    // One character of the current story.
    void Emit(char16_t c, std::uint32_t begin, std::uint32_t end, CharKind kind, std::uint8_t flags = 0);
    void EmitTo(int story, char16_t c, std::uint32_t begin, std::uint32_t end, CharKind kind, std::uint8_t flags);
    void BodyContent(std::uint32_t at);
    int NewStory(int type);
    int NoteStory(int type);
    void StartContainer(State& state, Container container, int story);
    void EndContainer(const State& state, std::uint32_t closeAt);
    // An object whose bytes start at `at` stands in a story's text.
    void Object(int story, std::uint32_t at);
    void EndField(const FieldInfo& field, const Token& close);
    CodePage* CurrentCodePage();
    void Finish();

    std::string_view m_bytes;
    std::string m_name;
    ReadLimits m_limits;
    Tokenizer m_tokens;
    Layout m_layout;
    std::vector<State> m_stack;
    std::vector<GroupInfo> m_groups;
    // Set by Open and cleared by the first token other than \*: only a group's first word is tried
    // as its destination.
    bool m_expectDestination = false; // the group's first word may name its destination
    bool m_starred = false; // after \*
    bool m_done = false;

    // The document's code pages and fonts.
    CodePages m_codePages;
    // \ansicpg, \mac, \pc or \pca change it; 1252 holds when the document sets none.
    int m_ansiCodePage = 1252;
    int m_defaultFont = -1;
    std::map<int, Font> m_fonts;
    int m_fontInTable = -1;
    // The stylesheet entry being read.
    int m_styleNumber = 0;
    bool m_paragraphStyle = true;
    std::string m_styleName;
    std::uint32_t m_styleGroup = kNone;
    std::string m_author;
    std::uint32_t m_authorGroup = kNone;

    // A lead byte of a two-byte character, waiting for its second byte.
    struct Lead {
        std::uint8_t byte = 0;
        std::uint32_t begin = 0;
        CodePage* page = nullptr;
    };
    std::optional<Lead> m_lead;
    // A \u character whose stand-in bytes are being skipped.
    struct PendingUnicode {
        char16_t c = 0;
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
        int skip = 0;
    };
    std::optional<PendingUnicode> m_unicode;

    // Where the computed and kept characters are: story, paragraph, place in it.
    struct Special {
        // Indices into m_layout.stories as they stand before Finish drops empty note stories;
        // Finish reads them before that step.
        std::uint32_t story, paragraph, index;
    };
    std::vector<Special> m_specials;
    std::vector<FieldInfo> m_fields;
    std::vector<ShapeInfo> m_shapes;
    int m_footnotes = -1, m_endnotes = -1, m_comments = -1;
    // Containers: the story's paragraph count when each began, by group record.
    std::unordered_map<std::uint32_t, std::size_t> m_containerStart;
    bool m_titlePage = false;
    bool m_titlePageKnown = false;
    bool m_bodyStarted = false;
    std::uint32_t m_firstBodyAt = kNone;
    // The end of the last header or footer group opened from the main text while still in the
    // first section; new headers of that section go after it.
    std::uint32_t m_lastSectionZeroHeaderEnd = kNone;
    // The end of the last of the tables at the document's start, while no body was seen; a new
    // \revtbl goes there.
    std::uint32_t m_lastHeaderTableEnd = kNone;
    // The end of the first \rtf word: the last choice of place for a new \revtbl.
    std::uint32_t m_rtfWordEnd = kNone;
};

CodePage* Reader::CurrentCodePage()
{
    // The group's font, else the \deff font; that font's \cpg, else the code page of its
    // \fcharset, else the document's code page.
    int font = Top().font >= 0 ? Top().font : m_defaultFont;
    int number = m_ansiCodePage;
    if (const auto found = m_fonts.find(font); found != m_fonts.end()) {
        if (found->second.codePage != 0)
            number = found->second.codePage;
        else if (found->second.charset >= 0 && CodePageOfCharset(found->second.charset) != 0)
            number = CodePageOfCharset(found->second.charset);
    }
    // The symbol code page decodes nothing here: Byte maps such bytes through SymbolCharacter
    // instead.
    if (number == kSymbolCodePage)
        return nullptr;
    return &m_codePages.Get(number);
}

int Reader::NewStory(int type)
{
    Story story;
    story.type = type;
    // Every story opens with one empty paragraph: paragraphs.back() is always where characters go,
    // and Finish drops it when it stays empty.
    story.paragraphs.emplace_back();
    m_layout.stories.push_back(std::move(story));
    return static_cast<int>(m_layout.stories.size()) - 1;
}

int Reader::NoteStory(int type)
{
    // Footnotes, endnotes and comments each get one story, made at the first note of its kind;
    // each later note of that kind appends to it.
    int& index = type == word::wdFootnotesStory ? m_footnotes
                 : type == word::wdEndnotesStory ? m_endnotes
                                                 : m_comments;
    if (index < 0)
        index = NewStory(type);
    return index;
}

void Reader::StartContainer(State& state, Container container, int story)
{
    state.dest = Dest::Text;
    state.container = container;
    state.story = story;
    state.fieldFixed = false;
    state.field = -1;
    state.deleted = false;
    state.intbl = false;
    state.itap = 0;
    // As a root, the container's characters neither count as its parent's ordinary text nor let it
    // be an anchor in Finish.
    m_groups[state.group].root = true;
    // The index of the story's open paragraph now; EndContainer finds the container ended a
    // paragraph when the story has grown past it.
    m_containerStart[state.group] = m_layout.stories[static_cast<std::size_t>(story)].paragraphs.size() - 1;
}

// The last mark of a container is its own; a container that ends in text gets one the file does not write.
void Reader::EndContainer(const State& state, std::uint32_t closeAt)
{
    const auto start = m_containerStart.find(state.group);
    if (start == m_containerStart.end())
        return;
    auto& paragraphs = m_layout.stories[static_cast<std::size_t>(state.story)].paragraphs;
    // open: characters follow the story's last mark; ended: the container made at least one
    // paragraph of its own.
    const bool open = !paragraphs.back().refs.empty();
    const bool ended = paragraphs.size() - 1 > start->second;
    if (!open && ended) {
        CharRef& last = paragraphs[paragraphs.size() - 2].refs.back();
        // Its last character already ends a paragraph, a \par or a '\r' fixed inside a computed
        // result, so it becomes Fixed and is the story's last mark; a row end or section break
        // does not count. Example: {\footnote text\par} keeps its \par as the last mark.
        if (last.kind == CharKind::Mark || (last.kind == CharKind::Fixed && !last.Has(flags::kRowEnd)
                                            && !last.Has(flags::kSection) && paragraphs[paragraphs.size() - 2].text.back() == u'\r')) {
            last.kind = CharKind::Fixed;
            m_containerStart.erase(start);
            return;
        }
    }
    // Otherwise a mark without bytes is added at the closing brace and a new empty paragraph
    // opens. Example: {\footnote text} ends with a virtual mark at its '}'.
    CharRef ref;
    ref.begin = ref.end = closeAt;
    ref.kind = CharKind::Fixed;
    ref.flags = flags::kVirtual | flags::kEndsParagraph;
    ref.uc = state.uc;
    ref.level = state.Level();
    Paragraph& paragraph = paragraphs.back();
    paragraph.text += u'\r';
    paragraph.refs.push_back(ref);
    paragraphs.emplace_back();
    m_containerStart.erase(start);
}

void Reader::Object(int story, std::uint32_t at)
{
    // Appended in reading order; Finish sorts each story's list.
    m_layout.stories[static_cast<std::size_t>(story)].objects.push_back(at);
}

void Reader::EndField(const FieldInfo& field, const Token& close)
{
    // A field read in deleted text adds no object and no span.
    if (field.hidden)
        return;
    const std::string type = FieldType(field.instruction);
    // A result's end; a check box or drop-down without one stands where it is.
    if (field.result ? (!ResultIsText(type) || IsFormField(type)) : IsFormField(type))
        Object(field.story, close.begin);
    // Closes the span Destination opened at \fldrslt, which then covers the field from its '{' to
    // past its '}'.
    if (field.span >= 0)
        m_layout.stories[static_cast<std::size_t>(field.story)].fields[static_cast<std::size_t>(field.span)].end
            = close.end;
}

void Reader::BodyContent(std::uint32_t at)
{
    // Only the first character of the main text, or a top-level \pard, counts.
    if (m_bodyStarted)
        return;
    m_bodyStarted = true;
    // At the body's top level: before the group, directly in the document's, that holds it.
    m_firstBodyAt = m_stack.size() > 1 ? m_groups[m_stack[1].group].begin : at;
}

void Reader::EmitTo(int story, char16_t c, std::uint32_t begin, std::uint32_t end, CharKind kind,
                     std::uint8_t charFlags)
{
    State& state = Top();
    CharRef ref;
    ref.begin = begin;
    ref.end = end;
    ref.kind = kind;
    ref.flags = charFlags;
    ref.uc = state.uc;
    ref.level = state.Level();
    // Text or a mark inside a computed result cannot be removed.
    if (state.fieldFixed && (kind == CharKind::Text || kind == CharKind::Mark))
        ref.kind = CharKind::Fixed;
    auto& paragraphs = m_layout.stories[static_cast<std::size_t>(story)].paragraphs;
    // Kept and computed characters are listed for Finish, which replaces ref.group with the
    // outermost group around them that holds no ordinary text.
    if (state.fieldFixed || kind == CharKind::Keep) {
        ref.group = state.group; // made the outermost group without text of its own later
        m_specials.push_back({static_cast<std::uint32_t>(story), static_cast<std::uint32_t>(paragraphs.size() - 1),
                              static_cast<std::uint32_t>(paragraphs.back().refs.size())});
    } else {
        // Ordinary text marks its group, so that group is never an anchor.
        m_groups[state.group].hasNormal = true;
    }
    if (story == 0)
        BodyContent(begin);
    Paragraph& paragraph = paragraphs.back();
    paragraph.text += c;
    paragraph.refs.push_back(ref);
    if (charFlags & flags::kEndsParagraph) {
        // Closed: it takes no more room than it holds (the open one grows as it must).
        paragraph.text.shrink_to_fit();
        paragraph.refs.shrink_to_fit();
        // The next character starts a new paragraph; paragraphs.back() stays the open one.
        paragraphs.emplace_back();
    }
}

void Reader::Emit(char16_t c, std::uint32_t begin, std::uint32_t end, CharKind kind, std::uint8_t charFlags)
{
    const State& state = Top();
    // Characters in \deleted runs are no part of the story's text, and other destinations hold
    // none.
    if (state.dest != Dest::Text || state.deleted)
        return;
    EmitTo(state.story, c, begin, end, kind, charFlags);
}

void Reader::FlushLead()
{
    if (!m_lead)
        return;
    const Lead lead = *m_lead;
    m_lead.reset();
    // A lead byte that never got its second byte reads as U+FFFD: 4 bytes when written as \'hh, 1
    // when raw.
    Emit(u'\uFFFD', lead.begin, lead.begin + (m_bytes[lead.begin] == '\\' ? 4u : 1u), CharKind::Text);
}

bool Reader::StandIn(std::uint32_t end)
{
    if (!m_unicode)
        return false;
    m_unicode->end = end;
    if (--m_unicode->skip <= 0)
        FinishUnicode();
    return true;
}

void Reader::FinishUnicode()
{
    if (!m_unicode)
        return;
    const PendingUnicode u = *m_unicode;
    m_unicode.reset();
    Emit(u.c, u.begin, u.end, CharKind::Text);
}

void Reader::Byte(std::uint8_t byte, std::uint32_t begin, std::uint32_t end)
{
    if (StandIn(end))
        return;
    if (Top().dest != Dest::Text)
        return;
    if (m_lead) {
        const Lead lead = *m_lead;
        m_lead.reset();
        // The lead and this byte make one character spanning both, from the lead's begin to this
        // byte's end.
        Emit(lead.page->Double(lead.byte, byte), lead.begin, end, CharKind::Text);
        return;
    }
    if (byte < 0x80) {
        // Bytes below 0x20 other than tab add nothing.
        if (byte >= 0x20 || byte == 9)
            Emit(static_cast<char16_t>(byte), begin, end, CharKind::Text);
        return;
    }
    CodePage* page = CurrentCodePage();
    if (!page) {
        Emit(SymbolCharacter(byte), begin, end, CharKind::Text);
        return;
    }
    // A lead byte of a multi-byte code page waits in m_lead for its second byte.
    if (page->IsLead(byte)) {
        m_lead = Lead{byte, begin, page};
        return;
    }
    Emit(page->Single(byte), begin, end, CharKind::Text);
}

void Reader::TextBytes(const Token& token)
{
    const Dest dest = Top().dest;
    // In these tables text is collected, capped: 256 bytes of an instruction or a style name, 1024
    // of an author.
    if (dest == Dest::FontTable || dest == Dest::StyleSheet || dest == Dest::RevisionTable
        || dest == Dest::FieldInstruction) {
        std::string_view text = token.name;
        if (dest == Dest::FieldInstruction) {
            std::string& instruction = m_fields[static_cast<std::size_t>(Top().field)].instruction;
            if (instruction.size() < 256)
                instruction.append(text.substr(0, 256 - instruction.size()));
        } else if (dest == Dest::StyleSheet && m_styleGroup != kNone) {
            if (m_styleName.size() < 256)
                m_styleName.append(text.substr(0, 256 - m_styleName.size()));
        } else if (dest == Dest::RevisionTable && m_authorGroup != kNone) {
            if (m_author.size() < 1024)
                m_author.append(text.substr(0, 1024 - m_author.size()));
        }
        return;
    }
    std::uint32_t at = token.begin;
    const State& state = Top();
    // The fast path runs only when nothing is pending and no computed or deleted state applies; it
    // stops at the first byte that needs decoding or is a control byte, and Byte reads the rest
    // one at a time.
    if (state.dest == Dest::Text && !state.deleted && !state.fieldFixed && !m_unicode && !m_lead) {
        // Plain ASCII, the bulk of a document's text, straight into its paragraph.
        auto& paragraphs = m_layout.stories[static_cast<std::size_t>(state.story)].paragraphs;
        const std::uint32_t start = at;
        while (at < token.end) {
            const auto byte = static_cast<std::uint8_t>(m_bytes[at]);
            if (byte >= 0x80 || (byte < 0x20 && byte != 9))
                break;
            ++at;
        }
        if (at > start) {
            if (state.story == 0)
                BodyContent(start);
            m_groups[state.group].hasNormal = true;
            Paragraph& paragraph = paragraphs.back();
            const std::size_t was = paragraph.text.size();
            paragraph.text.resize(was + (at - start));
            paragraph.refs.resize(was + (at - start));
            CharRef ref;
            ref.uc = state.uc;
            ref.level = state.Level();
            for (std::uint32_t i = start; i < at; ++i) {
                paragraph.text[was + (i - start)] = static_cast<char16_t>(static_cast<std::uint8_t>(m_bytes[i]));
                ref.begin = i;
                ref.end = i + 1;
                paragraph.refs[was + (i - start)] = ref;
            }
        }
    }
    for (; at < token.end; ++at)
        Byte(static_cast<std::uint8_t>(m_bytes[at]), at, at + 1);
}

void Reader::Unicode(const Token& token)
{
    FinishUnicode();
    FlushLead();
    const auto value = static_cast<char16_t>(static_cast<std::uint32_t>(token.parameter) & 0xFFFF);
    m_unicode = PendingUnicode{value, token.begin, token.end, Top().uc};
    if (m_unicode->skip <= 0)
        FinishUnicode();
}

void Reader::Open(const Token& token)
{
    FinishUnicode();
    FlushLead();
    // Past the depth ReadLimits allows, the document is refused as damaged.
    if (m_stack.size() >= m_limits.maxDepth)
        Damaged("cannot be read: its groups are nested more than " + std::to_string(m_limits.maxDepth)
                + " deep (it may be damaged or made to harm).");
    // The child inherits everything but the two marks that belong only to the group that set them.
    State state = Top();
    state.container = Container::None;
    state.headerTable = false;
    GroupInfo info;
    info.begin = token.begin;
    info.parent = state.group;
    info.ucAfter = state.uc;
    m_groups.push_back(info);
    state.group = static_cast<std::uint32_t>(m_groups.size() - 1);
    m_stack.push_back(state);
    m_expectDestination = true;
    m_starred = false;
    // A group opened inside a skipped one is passed over whole.
    if (state.dest == Dest::Skip)
        SkipGroup();
    else if (state.dest == Dest::StyleSheet && m_stack.size() >= 2
             && m_stack[m_stack.size() - 2].dest == Dest::StyleSheet && m_styleGroup == kNone) {
        m_styleGroup = state.group;
        m_styleNumber = 0;
        m_paragraphStyle = true;
        m_styleName.clear();
    } else if (state.dest == Dest::RevisionTable && m_authorGroup == kNone) {
        m_authorGroup = state.group;
        m_author.clear();
    }
}

// Past the rest of a group whose content is nobody's text, braces counted.
void Reader::SkipGroup()
{
    // Tokens are only counted here, not handed to the handlers; control words still set their
    // bits, so wordEnds covers skipped bytes too.
    std::size_t depth = 1;
    const std::size_t base = m_stack.size();
    for (;;) {
        const Token token = m_tokens.Next();
        if (token.kind == TokenKind::End)
            return; // the caller finds the group unclosed
        if (token.kind == TokenKind::Word && !token.delimited)
            WordEnd(token.end);
        if (token.kind == TokenKind::Open) {
            // The limit counts the open groups and the skipped depth together.
            if (base + depth >= m_limits.maxDepth)
                Damaged("cannot be read: its groups are nested more than " + std::to_string(m_limits.maxDepth)
                        + " deep (it may be damaged or made to harm).");
            ++depth;
        } else if (token.kind == TokenKind::Close && --depth == 0) {
            // The group's own closing brace goes through Close, which records its end and pops its
            // state.
            Close(token);
            return;
        }
    }
}

void Reader::Close(const Token& token)
{
    FinishUnicode();
    FlushLead();
    // Closing the document's group ends reading; its container gets a last mark like any other.
    if (m_stack.size() <= 1) {
        m_done = true; // the document's group is closed: what follows is kept and not read
        m_groups[0].end = token.end;
        if (m_stack.size() == 1)
            EndContainer(m_stack.back(), token.begin);
        m_stack.clear();
        return;
    }
    const State closing = m_stack.back();
    GroupInfo& info = m_groups[closing.group];
    info.end = token.end;
    // A story container's characters are its own: a root passes nothing to its parent.
    if (info.hasNormal && !info.root && info.parent != kNone)
        m_groups[info.parent].hasNormal = true;
    if (closing.container != Container::None)
        EndContainer(closing, token.begin);
    if (closing.dest == Dest::Field)
        EndField(m_fields[static_cast<std::size_t>(closing.field)], token);
    if (closing.group == m_styleGroup) {
        if (m_paragraphStyle) {
            // The name up to ';', trimmed of spaces and lowercased; the first paragraph style
            // named header or footer wins. A character, section or table style (\cs, \ds, \ts) is
            // never taken.
            std::string name = m_styleName.substr(0, m_styleName.find(';'));
            while (!name.empty() && name.back() == ' ')
                name.pop_back();
            while (!name.empty() && name.front() == ' ')
                name.erase(0, 1);
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (name == "header" && m_layout.headerStyle < 0)
                m_layout.headerStyle = m_styleNumber;
            if (name == "footer" && m_layout.footerStyle < 0)
                m_layout.footerStyle = m_styleNumber;
        }
        m_styleGroup = kNone;
    }
    if (closing.group == m_authorGroup) {
        // Raw bytes up to ';', any \'hh already turned into its byte by Read.
        std::string name = m_author.substr(0, m_author.find(';'));
        m_layout.authors.push_back(name);
        m_authorGroup = kNone;
    }
    m_stack.pop_back();
    const State& parent = m_stack.back();
    // Only the outermost \revtbl group's closing brace is kept; new authors go before it.
    if (closing.dest == Dest::RevisionTable && parent.dest != Dest::RevisionTable)
        m_layout.revtblClose = token.begin;
    // Tables closed before the body started: the last one's end is kept.
    if (closing.headerTable && !m_bodyStarted)
        m_lastHeaderTableEnd = token.end;
    // A header or footer opened from the main text while still in the first section; the last such
    // end is kept.
    if (closing.dest == Dest::Text && closing.container == Container::HeaderFooter && parent.story == 0
        && m_layout.sections == 1)
        m_lastSectionZeroHeaderEnd = token.end;
    // A shape's fallback text is a copy of its text boxes when there are as many of them.
    if (closing.shape >= 0 && parent.shape != closing.shape) {
        ShapeInfo& shape = m_shapes[static_cast<std::size_t>(closing.shape)];
        for (const int fallback : shape.fallbacks)
            m_layout.stories[static_cast<std::size_t>(fallback)].listed = false;
        if (shape.texts.size() == shape.fallbacks.size())
            for (std::size_t i = 0; i < shape.texts.size(); ++i)
                m_layout.stories[static_cast<std::size_t>(shape.texts[i])].mirror = shape.fallbacks[i];
    }
}

void Reader::Destination(const Token& token, bool starred)
{
    State& state = Top();
    const std::string_view name = token.name;
    // A word neither read nor skipped, without \*, is an ordinary control word even at a group's
    // start.
    if (!starred && !IsReadDestination(name) && !IsSkipped(name))
        return ControlWord(token);
    // Headers and footers are read only where they open in the main text; anywhere else they are
    // skipped.
    const bool inBody = state.dest == Dest::Text && state.story == 0;
    // A picture, object or shape in live text stands at its group's opening brace.
    if (IsObject(name) && state.dest == Dest::Text && !state.deleted)
        Object(state.story, m_groups[state.group].begin);
    // A stack of 2 means the group sits directly in the document's group.
    if (m_stack.size() == 2
        && OneOf(name, {"fonttbl", "filetbl", "colortbl", "stylesheet", "listtable", "listoverridetable"}))
        state.headerTable = true;
    if (name == "fonttbl") {
        state.dest = Dest::FontTable;
    } else if (name == "stylesheet") {
        state.dest = Dest::StyleSheet;
    } else if (name == "revtbl") {
        state.dest = Dest::RevisionTable;
    } else if (const int type = HeaderFooterType(name); type != 0) {
        if (!inBody) {
            state.dest = Dest::Skip;
        } else {
            const int story = NewStory(type);
            // A header or footer belongs to the section being read: sections counts from 1, so the
            // first section is 0.
            m_layout.stories[static_cast<std::size_t>(story)].section = m_layout.sections - 1;
            m_layout.headers.push_back({m_layout.sections - 1, type, story});
            StartContainer(state, Container::HeaderFooter, story);
        }
    } else if (name == "footnote" || name == "annotation") {
        // A note or comment is read only inside text; its characters go to the single story of its
        // kind.
        if (state.dest != Dest::Text) {
            state.dest = Dest::Skip;
        } else {
            const int noteType = name == "footnote" ? word::wdFootnotesStory : word::wdCommentsStory;
            StartContainer(state, name == "footnote" ? Container::Note : Container::Comment, NoteStory(noteType));
        }
    } else if (name == "field") {
        if (state.dest == Dest::Text) {
            FieldInfo field;
            field.story = state.story;
            field.group = state.group;
            field.parent = state.field;
            // A field in deleted text is hidden; one inside a computed result has its own result
            // computed too.
            field.hidden = state.deleted;
            field.fixed = state.fieldFixed;
            m_fields.push_back(std::move(field));
            state.dest = Dest::Field;
            state.field = static_cast<int>(m_fields.size()) - 1;
        } else {
            state.dest = Dest::Skip;
        }
    } else if (name == "fldinst") {
        // An instruction is read only directly in a field's group.
        state.dest = state.dest == Dest::Field ? Dest::FieldInstruction : Dest::Skip;
    } else if (name == "fldrslt") {
        if (state.dest == Dest::Field) {
            state.dest = Dest::Text;
            FieldInfo& field = m_fields[static_cast<std::size_t>(state.field)];
            const std::string kind = FieldType(field.instruction);
            field.result = true;
            const bool text = ResultIsText(kind);
            // A result the word processor computes is fixed: none of its characters may be
            // removed.
            if (!text)
                state.fieldFixed = true;
            // What the word processor computes, and a form field, stand between the characters
            // around their result; text typed beside a link's or a text field's result goes outside it.
            if (!field.hidden && (!text || IsFormField(kind)))
                Object(field.story, m_groups[field.group].begin);
            // Only a visible link or text form field, not itself in a computed result, gets a
            // span; its parent is the enclosing field's span only when that field has one in the
            // same story.
            if (!field.hidden && !field.fixed && text) {
                auto& spans = m_layout.stories[static_cast<std::size_t>(field.story)].fields;
                FieldSpan span;
                span.begin = m_groups[field.group].begin;
                span.uc = m_groups[field.group].ucAfter;
                const bool nested = field.parent >= 0 && m_fields[static_cast<std::size_t>(field.parent)].span >= 0
                                    && m_fields[static_cast<std::size_t>(field.parent)].story == field.story;
                if (nested)
                    span.parent = static_cast<std::uint32_t>(m_fields[static_cast<std::size_t>(field.parent)].span);
                field.span = static_cast<int>(spans.size());
                spans.push_back(span);
            }
        } else {
            state.dest = Dest::Skip;
        }
    } else if (name == "shp" || name == "shpgrp") {
        if (state.dest == Dest::Text || state.dest == Dest::NoText) {
            // Nested shapes share the outermost shape's record.
            if (state.shape < 0) {
                m_shapes.emplace_back();
                state.shape = static_cast<int>(m_shapes.size()) - 1;
            }
            state.dest = Dest::NoText;
        } else {
            state.dest = Dest::Skip;
        }
    } else if (name == "shpinst" || name == "do" || name == "dptxbx") {
        // These carry on a shape (or, for \do, sit directly in text) and hold no text themselves;
        // anywhere else they are skipped.
        if (state.dest != Dest::NoText && !(name == "do" && state.dest == Dest::Text))
            state.dest = Dest::Skip;
        else
            state.dest = Dest::NoText;
    } else if (name == "shprslt") {
        if (state.dest == Dest::NoText) {
            // The rest of \shprslt is still read as NoText, so its text boxes become stories
            // marked as fallbacks.
            state.inShapeResult = true;
        } else {
            state.dest = Dest::Skip;
        }
    } else if (name == "shptxt" || name == "dptxbxtext") {
        if (state.dest != Dest::NoText) {
            state.dest = Dest::Skip;
        } else {
            // A text box's inMain records whether the text it sits in is the main text.
            const bool inMain = m_layout.stories[static_cast<std::size_t>(state.story)].type == word::wdMainTextStory;
            const int story = NewStory(word::wdTextFrameStory);
            m_layout.stories[static_cast<std::size_t>(story)].inMain = inMain;
            if (state.shape >= 0) {
                ShapeInfo& shape = m_shapes[static_cast<std::size_t>(state.shape)];
                // A text box in \shprslt is a fallback, one in \shptxt a text; a \dptxbxtext
                // outside \shprslt is neither, so it is never paired.
                if (state.inShapeResult)
                    shape.fallbacks.push_back(story);
                else if (name == "shptxt")
                    shape.texts.push_back(story);
            }
            StartContainer(state, Container::Frame, story);
        }
    } else if (name == "nesttableprops") {
        // \nestrow is read only within these properties; ControlWord emits its row end.
        state.dest = state.dest == Dest::Text ? Dest::NestedRowProperties : Dest::Skip;
    } else if (name == "upr") {
        state.dest = state.dest == Dest::Text ? Dest::Unicode : Dest::Skip;
    } else if (name == "ud") {
        const State& parent = m_stack[m_stack.size() - 2];
        if (parent.dest == Dest::Unicode)
            state.dest = Dest::Text;
        else
            state.dest = Dest::Skip;
    } else if (starred || IsSkipped(name)) {
        // A password group's content is skipped, but that it exists is recorded.
        if (name == "passwordhash" || name == "password")
            m_layout.passwordSet = true;
        state.dest = Dest::Skip;
    } else {
        return ControlWord(token);
    }
    // A skipped destination's group is passed over now, through its closing brace.
    if (state.dest == Dest::Skip)
        SkipGroup();
}

void Reader::Symbol(const Token& token)
{
    const char c = token.name.empty() ? '\0' : token.name[0];
    // \* marks the next word as a destination only when it is the group's first token.
    if (c == '*') {
        if (m_expectDestination)
            m_starred = true;
        return;
    }
    m_expectDestination = false;
    if (StandIn(token.end))
        return;
    FlushLead();
    switch (c) {
    case '\\':
    case '{':
    case '}':
        // An escaped backslash or brace is a literal character: text in a story, or part of an
        // instruction, style or author name.
        if (Top().dest == Dest::Text)
            Emit(static_cast<char16_t>(c), token.begin, token.end, CharKind::Text);
        else if (Top().dest == Dest::FieldInstruction || Top().dest == Dest::StyleSheet
                 || Top().dest == Dest::RevisionTable) {
            Token text = token;
            text.name = token.name;
            TextBytes(text);
        }
        break;
    // \~, \- and \_ give the codes Word's text uses for a non-breaking space, an optional hyphen
    // and a non-breaking hyphen.
    case '~': Emit(0xA0, token.begin, token.end, CharKind::Text); break;
    case '-': Emit(31, token.begin, token.end, CharKind::Text); break;
    case '_': Emit(30, token.begin, token.end, CharKind::Text); break;
    case '\r':
    // A backslash before a line end reads as \par.
    case '\n': Emit(u'\r', token.begin, token.end, CharKind::Mark, flags::kEndsParagraph); break;
    default: break;
    }
}

void Reader::ControlWord(const Token& token)
{
    const std::string_view name = token.name;
    State& state = Top();
    m_expectDestination = false;
    if (StandIn(token.end))
        return;
    if (!IsReadWord(name))
        return;
    if (name == "u" && token.hasParameter) {
        return Unicode(token);
    }
    FlushLead();
    // The characters below come only where the group's text is read; formatting further down
    // applies in any destination.
    const bool text = state.dest == Dest::Text;
    const bool atTop = m_stack.size() == 1;
    if (text) {
        if (name == "par") {
            return Emit(u'\r', token.begin, token.end, CharKind::Mark, flags::kEndsParagraph);
        }
        if (name == "sect") {
            // A \sect in a header, note or text box is ignored.
            if (state.story != 0)
                return;
            // The first \sect settles whether the first section has a title page.
            if (!m_titlePageKnown) {
                m_layout.firstSectionTitlePage = m_titlePage;
                m_titlePageKnown = true;
            }
            // A section break ends its paragraph and is never removed; headers and footers read
            // after it belong to the next section.
            Emit(u'\f', token.begin, token.end, CharKind::Fixed, flags::kEndsParagraph | flags::kSection);
            ++m_layout.sections;
            return;
        }
        if (name == "cell" || name == "nestcell" || name == "row") {
            // A cell or row end is two fixed characters: a '\r' with no bytes at the word's start,
            // then 7 over the word's bytes, which ends the paragraph.
            const std::uint8_t row = name == "row" ? flags::kRowEnd : 0;
            Emit(u'\r', token.begin, token.begin, CharKind::Fixed, flags::kCellMark | row);
            Emit(7, token.begin, token.end, CharKind::Fixed, flags::kEndsParagraph | row);
            return;
        }
        // Note and comment references are Keep: never removed.
        if (name == "chftn")
            return Emit(2, token.begin, token.end, CharKind::Keep);
        // A page break before the paragraph (LibreOffice writes a .docx's page break so) reads
        // as one at its start, as LibreOffice reads it; removed, the paragraph breaks no more.
        if (name == "pagebb" && (!token.hasParameter || token.parameter != 0)
            && m_layout.stories[static_cast<std::size_t>(state.story)].paragraphs.back().refs.empty())
            return Emit(u'\f', token.begin, token.end, CharKind::Text);
        if (name == "chatn")
            return Emit(5, token.begin, token.end, CharKind::Keep);
        if (const auto c = WordCharacter(name))
            return Emit(*c, token.begin, token.end, CharKind::Text);
        // In the footnote's own group, \ftnalt turns it into an endnote: its reading moves to the
        // endnotes story, but only while the note has put nothing in the footnotes story, and the
        // container's start is moved to the endnotes story's open paragraph.
        if (name == "ftnalt") {
            const auto start = m_containerStart.find(state.group);
            if (state.container == Container::Note && start != m_containerStart.end() && state.story == m_footnotes) {
                auto& paragraphs = m_layout.stories[static_cast<std::size_t>(state.story)].paragraphs;
                if (paragraphs.size() - 1 == start->second && paragraphs.back().refs.empty()) {
                    state.story = NoteStory(word::wdEndnotesStory);
                    start->second = m_layout.stories[static_cast<std::size_t>(state.story)].paragraphs.size() - 1;
                }
            }
            return;
        }
    }
    if (name == "nestrow" && state.dest == Dest::NestedRowProperties) {
        // EmitTo directly, since Emit reads only Text destinations.
        EmitTo(state.story, u'\r', token.begin, token.begin, CharKind::Fixed, flags::kCellMark | flags::kRowEnd);
        EmitTo(state.story, 7, token.begin, token.end, CharKind::Fixed, flags::kEndsParagraph | flags::kRowEnd);
        return;
    }
    // Formatting that decides how the text reads.
    if (name == "uc") {
        state.uc = static_cast<std::uint8_t>(std::clamp(token.hasParameter ? token.parameter : 1, 0, 16));
    } else if (name == "f") {
        if (state.dest == Dest::FontTable) {
            // In the font table \f starts an entry, made empty at once so \fcharset and \cpg have
            // one to fill.
            m_fontInTable = token.parameter;
            m_fonts[m_fontInTable];
        } else {
            state.font = token.parameter;
        }
    } else if (name == "fcharset" && state.dest == Dest::FontTable && m_fontInTable != -1) {
        m_fonts[m_fontInTable].charset = token.parameter;
    } else if (name == "cpg" && state.dest == Dest::FontTable && m_fontInTable != -1) {
        m_fonts[m_fontInTable].codePage = token.parameter;
    } else if (name == "plain") {
        // \plain resets character formatting: the default font, and the end of a deletion.
        state.font = -1;
        state.deleted = false;
    } else if (name == "deleted") {
        // A parameter of 0 turns the property off; no parameter or any other turns it on.
        state.deleted = !token.hasParameter || token.parameter != 0;
    } else if (name == "pard") {
        state.intbl = false;
        state.itap = 0;
    } else if (name == "intbl") {
        state.intbl = !token.hasParameter || token.parameter != 0;
    } else if (name == "itap") {
        state.itap = static_cast<std::uint8_t>(std::clamp(token.parameter, 0, 255));
    } else if (name == "s" && state.dest == Dest::StyleSheet) {
        m_styleNumber = token.parameter;
    } else if ((name == "cs" || name == "ds" || name == "ts") && state.dest == Dest::StyleSheet) {
        m_paragraphStyle = false;
    } else if (name == "ansicpg" && token.hasParameter) {
        m_ansiCodePage = token.parameter;
    } else if (name == "mac") {
        // \mac, \pc and \pca each name a fixed code page.
        m_ansiCodePage = 10000;
    } else if (name == "pc") {
        m_ansiCodePage = 437;
    } else if (name == "pca") {
        m_ansiCodePage = 850;
    } else if (name == "deff" && atTop) {
        m_defaultFont = token.parameter;
    } else if (name == "rtf" && m_rtfWordEnd == kNone) {
        // Only the first \rtf word's end is kept.
        m_rtfWordEnd = token.end;
    } else if (name == "revisions" && atTop) {
        m_layout.revisions = true;
        m_layout.revisionsBegin = token.begin;
        m_layout.revisionsEnd = token.end;
    } else if (atTop && (name == "formprot" || name == "revprot" || name == "annotprot" || name == "readprot"
                         || name == "protlevel" || name == "enforceprot")) {
        // Each protection word keeps its bytes so a change can rewrite it; the parameter is -1
        // when it has none.
        m_layout.protection.push_back(
            {token.begin, token.end, std::string(name), token.hasParameter ? token.parameter : -1});
    } else if (name == "titlepg" && state.story == 0 && state.dest == Dest::Text) {
        m_titlePage = !token.hasParameter || token.parameter != 0;
    } else if (name == "sectd" && state.story == 0 && state.dest == Dest::Text) {
        m_titlePage = false;
    }
    // A top-level \pard before any text starts the body.
    if (atTop && !m_bodyStarted && name == "pard")
        BodyContent(token.begin);
}

void Reader::Finish()
{
    // Without a \sect, the title page setting found is the only section's.
    if (!m_titlePageKnown)
        m_layout.firstSectionTitlePage = m_titlePage;
    // Each story without the paragraph left open after its last mark, and each paragraph
    // without the room it grew into (a text of plain words takes a character a byte).
    for (Story& story : m_layout.stories) {
        std::sort(story.objects.begin(), story.objects.end());
        story.objects.shrink_to_fit();
        story.fields.shrink_to_fit();
        // Drops the paragraph left open after a story's last mark; the closing of each container,
        // the document's included, has already given its last characters a mark.
        if (!story.paragraphs.empty() && story.paragraphs.back().refs.empty())
            story.paragraphs.pop_back();
        for (Paragraph& paragraph : story.paragraphs) {
            paragraph.text.shrink_to_fit();
            paragraph.refs.shrink_to_fit();
        }
        story.paragraphs.shrink_to_fit();
    }

    // A mark before a paragraph at another table level stays: removing it would move text into or out of a table.
    for (Story& story : m_layout.stories) {
        auto& paragraphs = story.paragraphs;
        // Example: a mark ending a level-0 paragraph before a level-1 paragraph becomes Fixed.
        for (std::size_t i = 0; i + 1 < paragraphs.size(); ++i) {
            CharRef& last = paragraphs[i].refs.back();
            if (last.kind == CharKind::Mark && last.level != paragraphs[i + 1].refs.back().level)
                last.kind = CharKind::Fixed;
        }
    }

    // What computed and kept characters are anchored around: the outermost group that
    // holds them and no text of its story (a field, a note reference's formatting).
    std::vector<std::uint32_t> outer(m_groups.size(), kNone);
    auto clean = [&](std::uint32_t g) { return !m_groups[g].hasNormal && !m_groups[g].root && g != 0; };
    // A clean group holds no ordinary text, is no container and is not the document's group.
    // Parents come before children, so a parent's outer is known when its child is reached.
    // Example: a field group 5, whose parent holds text, with clean groups 6 and 7 nested inside
    // it, gives outer 5 for all three.
    for (std::uint32_t g = 0; g < m_groups.size(); ++g) {
        if (!clean(g))
            continue;
        const std::uint32_t parent = m_groups[g].parent;
        outer[g] = parent != kNone && clean(parent) && outer[parent] != kNone ? outer[parent] : g;
    }
    std::unordered_map<std::uint32_t, std::uint32_t> compact;
    for (const Special& special : m_specials) {
        Paragraph& paragraph = m_layout.stories[special.story].paragraphs[special.paragraph];
        CharRef& ref = paragraph.refs[special.index];
        const std::uint32_t g = outer[ref.group];
        // No clean group around it, or one never closed: no anchor.
        if (g == kNone || m_groups[g].end == kNone) {
            ref.group = kNone;
            continue;
        }
        // Anchor groups are numbered into Layout::groups in the order first used, each added once.
        const auto [found, added] = compact.emplace(g, static_cast<std::uint32_t>(m_layout.groups.size()));
        if (added)
            m_layout.groups.push_back({m_groups[g].begin, m_groups[g].end, m_groups[g].ucAfter});
        ref.group = found->second;
        // A paragraph end inside the anchor group marks it as holding paragraphs, as an index
        // does.
        if (ref.Has(flags::kEndsParagraph))
            m_layout.groups[ref.group].paragraphs = true;
    }
    // An index's paragraphs, and the marks before and after it, stay: its entries are computed.
    for (const Special& special : m_specials) {
        auto& paragraphs = m_layout.stories[special.story].paragraphs;
        const CharRef& ref = paragraphs[special.paragraph].refs[special.index];
        if (ref.group == kNone || !m_layout.groups[ref.group].paragraphs)
            continue;
        if (paragraphs[special.paragraph].refs.back().kind == CharKind::Mark)
            paragraphs[special.paragraph].refs.back().kind = CharKind::Fixed;
        if (special.paragraph > 0 && paragraphs[special.paragraph - 1].refs.back().kind == CharKind::Mark)
            paragraphs[special.paragraph - 1].refs.back().kind = CharKind::Fixed;
    }

    // Stories made for notes that turned out to be of the other kind, and are empty.
    std::vector<int> index(m_layout.stories.size(), -1);
    std::vector<Story> kept;
    for (std::size_t i = 0; i < m_layout.stories.size(); ++i) {
        Story& story = m_layout.stories[i];
        const bool note = story.type == word::wdFootnotesStory || story.type == word::wdEndnotesStory
                          || story.type == word::wdCommentsStory;
        // Only note stories are dropped, and only when empty; index maps old story numbers to new,
        // -1 for a dropped one.
        if (note && story.paragraphs.empty())
            continue;
        index[i] = static_cast<int>(kept.size());
        kept.push_back(std::move(story));
    }
    // Mirror and header story numbers are remapped to the compacted list.
    for (Story& story : kept)
        if (story.mirror >= 0)
            story.mirror = index[static_cast<std::size_t>(story.mirror)];
    for (HeaderFooterGroup& header : m_layout.headers)
        header.story = index[static_cast<std::size_t>(header.story)];
    m_layout.stories = std::move(kept);

    // With no body, the settings end just before the document's closing brace.
    m_layout.headerEnd = m_firstBodyAt != kNone ? m_firstBodyAt : m_groups[0].end - 1;
    m_layout.newHeaderAt = m_lastSectionZeroHeaderEnd != kNone ? m_lastSectionZeroHeaderEnd : m_layout.headerEnd;
    // A new \revtbl goes after the last table before the body, else where the body starts, else
    // after \rtf.
    m_layout.revtblAt = m_lastHeaderTableEnd != kNone ? m_lastHeaderTableEnd
                        : m_firstBodyAt != kNone      ? m_firstBodyAt
                                                      : m_rtfWordEnd;
    // A shape's fallback is edited with its text box only while both read the same.
    for (Story& story : m_layout.stories) {
        if (story.mirror < 0)
            continue;
        const Story& copy = m_layout.stories[static_cast<std::size_t>(story.mirror)];
        // Every paragraph's text must be equal, else the pairing is dropped.
        bool same = copy.paragraphs.size() == story.paragraphs.size();
        for (std::size_t i = 0; same && i < story.paragraphs.size(); ++i)
            same = copy.paragraphs[i].text == story.paragraphs[i].text;
        if (!same)
            story.mirror = -1;
    }
}

Layout Reader::Read()
{
    if (m_bytes.substr(0, 5) != "{\\rtf")
        Damaged("is not an RTF document: it does not start with \"{\\rtf\".");
    // Byte offsets are 32-bit with kNone reserved, so the file must be smaller than kNone bytes.
    if (m_bytes.size() >= kNone)
        Damaged("is too large to be read (4 GB or more).");
    m_layout.stories.emplace_back();
    m_layout.stories[0].type = word::wdMainTextStory;
    m_layout.stories[0].paragraphs.emplace_back();
    // The signature check makes this the document's opening brace: group record 0.
    Token first = m_tokens.Next();
    GroupInfo root;
    root.begin = first.begin;
    root.root = true;
    m_groups.push_back(root);
    State state;
    state.container = Container::Main;
    m_stack.push_back(state);
    // The main story's container starts at paragraph 0, so closing the document gives it its last
    // mark.
    m_containerStart[0] = 0;
    // The \rtf word is not read as a destination.
    m_expectDestination = false;
    m_layout.wordEnds.assign(m_bytes.size() / 64 + 1, 0);
    while (!m_done) {
        const Token token = m_tokens.Next();
        // Every control word not ended by a space is recorded, in every destination.
        if (token.kind == TokenKind::Word && !token.delimited)
            WordEnd(token.end);
        switch (token.kind) {
        case TokenKind::End:
            // An end before the document's group closes is damage.
            if (m_tokens.Truncated())
                Damaged("is damaged: it ends in the middle of a control word or of binary data (the file may be "
                        "cut short).");
            Damaged("is damaged: it ends before its groups are closed (the file may be cut short).");
        case TokenKind::Open: Open(token); break;
        case TokenKind::Close: Close(token); break;
        case TokenKind::Word:
            // A word right after '{' or after \* is tried as a destination.
            if (m_expectDestination || m_starred) {
                const bool starred = m_starred;
                m_expectDestination = false;
                m_starred = false;
                Destination(token, starred);
            } else {
                ControlWord(token);
            }
            break;
        case TokenKind::Symbol: Symbol(token); break;
        case TokenKind::Hex:
            m_expectDestination = false;
            if (Top().dest == Dest::Text || m_unicode)
                Byte(token.byte, token.begin, token.end);
            else if (Top().dest == Dest::FieldInstruction || Top().dest == Dest::StyleSheet
                     || Top().dest == Dest::RevisionTable) {
                Token text = token;
                text.name = std::string_view(reinterpret_cast<const char*>(&token.byte), 1);
                TextBytes(text);
            }
            break;
        case TokenKind::Text:
            m_expectDestination = false;
            TextBytes(token);
            break;
        case TokenKind::Binary:
            m_expectDestination = false;
            StandIn(token.end);
            if (m_tokens.Truncated())
                Damaged("is damaged: it ends in the middle of binary data (the file may be cut short).");
            break;
        case TokenKind::Ignored: break;
        }
    }
    Finish();
    return std::move(m_layout);
}

} // namespace

Layout ReadLayout(std::string_view bytes, const std::string& name, const ReadLimits& limits)
{
    return Reader(bytes, name, limits).Read();
}

} // namespace rtf
