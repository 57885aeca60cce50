/*
 * Opens an RTF file or makes a blank one, reads its layout into stories of paragraphs whose
 * characters point back into the file's bytes, and turns text edits into byte splices that are
 * built into a new file on save. StoryText shows a stretch of a story's paragraphs to the shared
 * search and assignment code. Its Apply hands the edits to Document::ApplyEdits, which rewrites
 * the paragraphs the edits reach and splices encoded RTF in or out, wrapped in \revised or
 * \deleted groups while tracking is on. ApplyEdits then calls Edited, which marks cached views
 * stale. A new header or footer is built into the bytes and the layout is read again, so every
 * earlier story view and paragraph index is replaced. m_broken stays set while a stretch of
 * several paragraphs is taken apart, and SaveAs refuses to write until it is cleared.
 */
#include "rtf/Document.h"

#include "automation/FileFormat.h"
#include "files/FileName.h"
#include "rtf/Reader.h"
#include "stories/RegexFind.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <utility>

namespace rtf {

namespace fs = std::filesystem;

namespace {

// The largest size_t, used as a paragraph count that means "to the story's end"; Read and
// ApplyEdits turn it into the number of paragraphs left after first.
constexpr std::size_t kAll = static_cast<std::size_t>(-1);

// A character typed into a document: what RTF writes for it. Letters, digits and
// punctuation of ASCII as they are, the rest as \uN with uc stand-ins ('?').
std::string Encode(char16_t c, std::uint8_t uc)
{
    // Characters that have an RTF control word of their own are written as that word; the trailing
    // space ends the word so that a following letter is not read as part of it.
    switch (c) {
    case 13: return "\\par ";
    case 9: return "\\tab ";
    case 11: return "\\line ";
    case 12: return "\\page ";
    case 14: return "\\column ";
    case 30: return "\\_";
    case 31: return "\\-";
    case 0xA0: return "\\~";
    case u'\\': return "\\\\";
    case u'{': return "\\{";
    case u'}': return "\\}";
    default: break;
    }
    if (c >= 0x20 && c < 0x7F)
        return std::string(1, static_cast<char>(c));
    std::string word = "\\u" + std::to_string(static_cast<std::int16_t>(c));
    return uc == 0 ? word + " " : word + std::string(uc, '?');
}

// What of a typed text a document can hold: other control characters, cell ends (7) and
// note or comment references (2, 5) cannot be made from text.
std::u16string Typeable(const std::u16string& text)
{
    std::u16string kept;
    kept.reserve(text.size());
    for (const char16_t c : text) {
        // The control characters kept are exactly those that Encode has a control word for; all
        // others, and 0xFFFE and 0xFFFF, are dropped from the typed text.
        const bool control = c < 0x20 && c != 9 && c != 11 && c != 12 && c != 13 && c != 14 && c != 30 && c != 31;
        if (!control && c != 0xFFFE && c != 0xFFFF)
            kept += c;
    }
    return kept;
}

// A name as the revision table holds it.
std::string TableText(const std::u16string& name)
{
    std::string bytes;
    for (const char16_t c : name)
        bytes += c == u';' ? std::string("\\'3b") : Encode(c, 1);
    return bytes;
}

} // namespace

// A stretch of a story's paragraphs as the shared search and assignment see it.
class StoryText : public stories::StoryTextBase {
public:
    // first and count pick the paragraphs of the story; count kAll runs to the story's end.
    // paragraphs set makes Read treat the stretch's last mark as the range's own, which no edit
    // may remove.
    StoryText(Document& document, int story, std::size_t first, std::size_t count, bool paragraphs)
        : m_document(document)
        , m_story(story)
        , m_first(first)
        , m_count(count)
        , m_paragraphs(paragraphs)
    {
    }

    // After Apply this is the count ApplyEdits returned, so a caller learns how many paragraphs
    // the range spans once edits have split or joined paragraphs.
    std::size_t Count() const { return m_count; }
    // Document::Edited calls this on the cached whole-story view of a story after any edit of that
    // story.
    void Stale() { Invalidate(); }

protected:
    // Builds what the base searches: the paragraphs' text joined, the positions no edit may
    // remove, the positions objects stand before, and the positions of section breaks.
    void Read() override
    {
        const Story& story = m_document.StoryAt(m_story);
        // With kAll the stretch takes every paragraph; otherwise it ends after first + count.
        const std::size_t end = m_count == kAll ? story.paragraphs.size() : m_first + m_count;
        m_layout.text.clear();
        m_layout.fixedPositions.clear();
        m_layout.objects.clear();
        m_sections.clear();
        m_endsWithMark = false;
        // The objects after the mark before the stretch: each stands before the first character
        // whose bytes follow it (a character put in where an object starts goes before it).
        auto object = story.objects.begin();
        // Objects are kept sorted by byte offset; for a stretch that does not start the story, the
        // search starts with the first object at or after the previous paragraph's mark.
        if (m_first > 0 && m_first <= story.paragraphs.size())
            object = std::lower_bound(story.objects.begin(), story.objects.end(),
                                      m_document.Offset(story.paragraphs[m_first - 1].refs.back()));
        for (std::size_t p = m_first; p < end; ++p) {
            const Paragraph& paragraph = story.paragraphs[p];
            const auto base = static_cast<std::uint32_t>(m_layout.text.size());
            // Each object before this paragraph's mark is placed before the first character whose
            // offset is past it: with characters at offsets 10, 11 and 20 and an object at 15,
            // partition_point gives index 2, so the object stands at base + 2.
            for (; object != story.objects.end() && *object < m_document.Offset(paragraph.refs.back()); ++object) {
                const auto at = std::partition_point(paragraph.refs.begin(), paragraph.refs.end(),
                                                     [&](const CharRef& ref) { return m_document.Offset(ref) <= *object; });
                const auto position = base + static_cast<std::uint32_t>(at - paragraph.refs.begin());
                // Two objects before the same character give a single position.
                if (m_layout.objects.empty() || m_layout.objects.back() != position)
                    m_layout.objects.push_back(position);
            }
            m_layout.text += paragraph.text;
            for (std::size_t i = 0; i < paragraph.refs.size(); ++i) {
                const CharRef& ref = paragraph.refs[i];
                // Characters that cannot be removed become fixed positions, which the shared code
                // keeps through every edit.
                if (!ref.Removable())
                    m_layout.fixedPositions.push_back(base + static_cast<std::uint32_t>(i));
                if (ref.Has(flags::kSection))
                    m_sections.push_back(base + static_cast<std::uint32_t>(i));
            }
        }
        // An empty stretch has no last paragraph to look at; m_endsWithMark stays false.
        if (m_layout.text.empty())
            return;
        const Paragraph& last = story.paragraphs[end - 1];
        const CharRef& mark = last.refs.back();
        // The stretch ends with a mark when its last character ends a paragraph and is either a
        // carriage return or a section break.
        m_endsWithMark = mark.Has(flags::kEndsParagraph) && (last.text.back() == u'\r' || mark.Has(flags::kSection));
        if (m_paragraphs) {
            // A paragraph's own range reads a section break as its mark, which no edit of it
            // removes; a cell's last paragraph ends with its mark, the cell's end (7) is the cell's.
            if (mark.Has(flags::kEndsParagraph) && last.refs.size() >= 2
                && last.refs[last.refs.size() - 2].Has(flags::kCellMark) && !mark.Has(flags::kCellMark)) {
                // The cell's closing character is dropped from the range's text so that the range
                // ends on its own paragraph mark; a fixed position recorded for that dropped index
                // is dropped too.
                m_layout.text.pop_back();
                if (!m_layout.fixedPositions.empty() && m_layout.fixedPositions.back() == m_layout.text.size())
                    m_layout.fixedPositions.pop_back();
                m_endsWithMark = true;
            }
            // Index of what is now the range's last character.
            const auto at = static_cast<std::uint32_t>(m_layout.text.size() - 1);
            if (mark.Has(flags::kSection)) {
                // In a paragraph range a section break reads as a plain paragraph mark, and
                // clearing the section list makes EndsParagraph report none inside the range.
                m_layout.text.back() = u'\r';
                m_sections.clear();
            }
            // The range's last character is always fixed, and it is added only when it is not
            // already the last fixed position.
            if (m_layout.fixedPositions.empty() || m_layout.fixedPositions.back() != at)
                m_layout.fixedPositions.push_back(at);
        }
    }
    const stories::StoryLayout& Layout() const override { return m_layout; }
    bool EndsParagraph(std::size_t position) const override
    {
        // m_sections is filled in ascending order in Read, which binary_search needs.
        return std::binary_search(m_sections.begin(), m_sections.end(), static_cast<std::uint32_t>(position));
    }
    bool EndsWithMark() const override { return m_endsWithMark; }
    // The anchor is not used; the new count is stored because the edits can split or join
    // paragraphs of the range.
    void Apply(const std::vector<TextEdit>& edits, Anchor) override
    {
        m_count = m_document.ApplyEdits(m_story, m_first, m_count, edits, m_paragraphs);
    }

private:
    Document& m_document;
    int m_story;
    std::size_t m_first;
    std::size_t m_count;
    bool m_paragraphs;
    stories::StoryLayout m_layout;
    std::vector<std::uint32_t> m_sections;
    bool m_endsWithMark = false;
};

Document::~Document() = default;

// Reads the file, rejects an empty file and other formats found by sniffing its bytes, then loads
// the layout from the bytes.
std::shared_ptr<Document> Document::Open(const fs::path& path, const stories::Limits& limits)
{
    std::shared_ptr<Document> document(new Document());
    stories::DocumentFile& file = document->m_file;
    file.path = path;
    file.limits = limits;
    file.Read();
    if (file.bytes.empty())
        file.Damaged("is empty (0 bytes); it is not an RTF document.");
    // Only RichText breaks out of the switch to the loading steps below; each other format goes to
    // Fail or Damaged with a message naming it.
    switch (word::SniffBytes(file.bytes)) {
    case word::Format::RichText: break;
    case word::Format::WordPackage:
        file.Fail("is a Word document (.docx), not an RTF document; it is changed by the built-in .docx engine.");
    case word::Format::Word97: file.Fail("is a Word 97-2003 document (.doc), not an RTF document.");
    case word::Format::OpenDocumentText: file.Fail("is an OpenDocument text (.odt), not an RTF document.");
    default:
        file.Damaged("is not an RTF document: it does not start with \"{\\rtf\" (it may be another kind of file, "
                     "or damaged).");
    }
    document->m_bytes = file.bytes;
    document->Load();
    // Tracking starts as the file left it; SaveAs later adds or removes \revisions so that the
    // written file matches m_track.
    document->m_track = document->m_layout.revisions;
    return document;
}

// A minimal RTF with one font and one empty paragraph, named Document1.rtf until it is saved under
// another path.
std::shared_ptr<Document> Document::Blank(const stories::Limits& limits)
{
    std::shared_ptr<Document> document(new Document());
    document->m_file.path = "Document1.rtf";
    document->m_file.limits = limits;
    document->m_rebuilt = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Times New Roman;}}\\pard\\plain \\par}";
    document->m_bytes = document->m_rebuilt;
    document->Load();
    return document;
}

// Reads the layout from m_bytes again and starts new splices over those bytes, so pending splices
// are dropped; MakeHeaderFooter builds them into the bytes before calling this.
void Document::Load()
{
    m_layout = ReadLayout(m_bytes, DisplayName());
    m_splices = std::make_unique<Splices>(m_bytes, m_layout.wordEnds);
    m_stories.clear();
    // Cached story views are dropped, leaving one empty slot per story for WholeStory to fill.
    m_stories.resize(m_layout.stories.size());
    m_paragraphsValid = false;
    // Tracked items and the author's index refer to the old splices and author table, so both are
    // reset.
    m_trackedItems.clear();
    m_authorIndex = -1;
    ++m_generation;
}

std::string Document::DisplayName() const
{
    return stories::QuotedName(m_file.path);
}

std::u16string Document::Name() const
{
    return files::TextOfPath(m_file.path.filename());
}

// Lists the indexes of listed stories of the given type; for text boxes, those anchored in the
// main text come first.
std::vector<int> Document::StoriesOf(int type) const
{
    std::vector<int> found;
    for (std::size_t i = 0; i < m_layout.stories.size(); ++i) {
        const Story& story = m_layout.stories[i];
        if (story.type == type && story.listed && (type != word::wdTextFrameStory || story.inMain))
            found.push_back(static_cast<int>(i));
    }
    // Text boxes anchored in headers, notes and comments after the main text's.
    if (type == word::wdTextFrameStory)
        for (std::size_t i = 0; i < m_layout.stories.size(); ++i) {
            const Story& story = m_layout.stories[i];
            if (story.type == type && story.listed && !story.inMain)
                found.push_back(static_cast<int>(i));
        }
    return found;
}

// The distinct types of listed stories that have at least one paragraph, sorted ascending.
std::vector<int> Document::StoryTypesPresent() const
{
    std::vector<int> types;
    for (const Story& story : m_layout.stories)
        if (story.listed && !story.paragraphs.empty())
            types.push_back(story.type);
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    return types;
}

// One whole-story view is cached per story and reused; Edited marks it stale instead of replacing
// it, and only Load drops it.
StoryText& Document::WholeStory(int story)
{
    auto& text = m_stories[static_cast<std::size_t>(story)];
    if (!text)
        text = std::make_unique<StoryText>(*this, story, 0, kAll, false);
    return *text;
}

std::u16string Document::Text(int story)
{
    return WholeStory(story).Text();
}

int Document::ReplaceAll(int story, const FindRequest& request, FindReport& report)
{
    return WholeStory(story).ReplaceAll(request, &report);
}

bool Document::Finds(int story, const FindRequest& request, FindReport& report)
{
    // A temporary whole-story view is used here, so the cached one is left as it is.
    return StoryText(*this, story, 0, kAll, false).Finds(request, &report);
}

void Document::SetText(int story, const std::u16string& text)
{
    WholeStory(story).SetText(text);
}

// Numbers the main story's (story 0) paragraphs, skipping those whose mark ends a table row; the
// list is rebuilt on first use after Edited reports that paragraphs changed.
int Document::ParagraphCount()
{
    if (!m_paragraphsValid) {
        m_paragraphs.clear();
        const auto& paragraphs = m_layout.stories[0].paragraphs;
        for (std::size_t i = 0; i < paragraphs.size(); ++i)
            if (!paragraphs[i].refs.back().Has(flags::kRowEnd))
                m_paragraphs.push_back(static_cast<std::uint32_t>(i));
        m_paragraphsValid = true;
    }
    return static_cast<int>(m_paragraphs.size());
}

// Maps a paragraph number to its index among story 0's paragraphs, and throws when edits have left
// fewer paragraphs than the number asks for.
std::size_t Document::ParagraphPosition(int index)
{
    if (index < 0 || index >= ParagraphCount())
        throw word::Error("The paragraph of this range no longer exists in " + DisplayName() + ".");
    return m_paragraphs[static_cast<std::size_t>(index)];
}

std::u16string Document::ParagraphsText(std::size_t first, std::size_t count)
{
    return StoryText(*this, 0, first, count, true).Text();
}

// Returns how many paragraphs the range spans afterwards: one paragraph rewritten into two returns
// 1 + 2 - 1 = 2.
std::size_t Document::SetParagraphs(std::size_t first, std::size_t count, const std::u16string& text)
{
    StoryText range(*this, 0, first, count, true);
    range.SetText(text);
    return range.Count();
}

// count goes in as the range's length and comes back as its length after the replacements.
int Document::ReplaceInParagraphs(std::size_t first, std::size_t& count, const FindRequest& request,
                                  FindReport& report)
{
    StoryText range(*this, 0, first, count, true);
    const int replaced = range.ReplaceAll(request, &report);
    count = range.Count();
    return replaced;
}

bool Document::FindsInParagraphs(std::size_t first, std::size_t count, const FindRequest& request,
                                 FindReport& report)
{
    return StoryText(*this, 0, first, count, true).Finds(request, &report);
}

bool Document::ParagraphInTable(std::size_t position) const
{
    const auto& paragraphs = m_layout.stories[0].paragraphs;
    // A level above zero on a paragraph's mark places the paragraph in a table; an index past the
    // end gives false.
    return position < paragraphs.size() && paragraphs[position].refs.back().level > 0;
}

int Document::HeaderType(int seek) const
{
    // Seeks 4 to 6 and the current-page footer seek ask for footers; every other seek asks for a
    // header.
    const bool footer = seek == word::wdSeekCurrentPageFooter || (seek >= 4 && seek <= 6);
    if (seek == word::wdSeekCurrentPageHeader || seek == word::wdSeekCurrentPageFooter) {
        // The current-page seeks take the first-page type when the first section has a title page,
        // and the primary type otherwise.
        if (m_layout.firstSectionTitlePage)
            return footer ? word::wdFirstPageFooterStory : word::wdFirstPageHeaderStory;
        return footer ? word::wdPrimaryFooterStory : word::wdPrimaryHeaderStory;
    }
    // 1 to 6: primary, first-page and even header, then the same footers.
    static const int kHeaders[] = {word::wdPrimaryHeaderStory, word::wdFirstPageHeaderStory,
                                   word::wdEvenPagesHeaderStory};
    static const int kFooters[] = {word::wdPrimaryFooterStory, word::wdFirstPageFooterStory,
                                   word::wdEvenPagesFooterStory};
    // For seeks 1 to 6, (seek - 1) % 3 picks primary, first-page or even pages: seek 5 is a
    // footer, (5 - 1) % 3 = 1, so the first-page footer.
    return footer ? kFooters[(seek - 1) % 3] : kHeaders[(seek - 1) % 3];
}

int Document::HeaderFooter(int seek) const
{
    const int type = HeaderType(seek);
    // Only the first section's groups are looked at; -1 when none of them has a story of that
    // type.
    for (const HeaderFooterGroup& header : m_layout.headers)
        if (header.section == 0 && header.type == type && header.story >= 0)
            return header.story;
    return -1;
}

// Adds an empty header or footer group of the type the seek asks for, with the header or footer
// style when the layout has one, then finds its story.
int Document::MakeHeaderFooter(int seek)
{
    const int type = HeaderType(seek);
    const bool footer = type == word::wdPrimaryFooterStory || type == word::wdFirstPageFooterStory
                        || type == word::wdEvenPagesFooterStory;
    std::string group = footer ? "{\\footer" : "{\\header";
    // The group word gets f for first-page types and l for even-page types.
    if (type == word::wdFirstPageHeaderStory || type == word::wdFirstPageFooterStory)
        group += "f";
    else if (type == word::wdEvenPagesHeaderStory || type == word::wdEvenPagesFooterStory)
        group += "l";
    group += "\\pard\\plain ";
    const int style = footer ? m_layout.footerStyle : m_layout.headerStyle;
    if (style >= 0)
        group += "\\s" + std::to_string(style) + " ";
    group += "\\par}";
    // Read again with the new group: every story's place in the bytes is new.
    m_splices->Insert({Place::Kind::Back, m_layout.newHeaderAt}, {group});
    // The group is built into the bytes and the layout is read again, because every story's place
    // in the bytes and every story index moves.
    std::string rebuilt = m_splices->Build();
    m_rebuilt.swap(rebuilt);
    m_bytes = m_rebuilt;
    Load();
    // The new story is looked up again through the freshly read layout; the call throws when no
    // story came from the group.
    const int made = HeaderFooter(seek);
    if (made < 0)
        throw word::Error("A header or footer could not be made in " + DisplayName() + ".");
    return made;
}

// An \enforceprot with parameter 0 means no protection; an enforced \protlevel from 0 to 3 picks
// the kind from the table; otherwise the older single words decide, checked in the order reading,
// comments, forms, revisions.
int Document::ProtectionType() const
{
    // After Unprotect the change sits only in the splices while m_layout still lists the old
    // words, so this flag decides.
    if (m_unprotected)
        return word::wdNoProtection;
    int enforce = -1, level = -1;
    bool read = false, comments = false, forms = false, revisions = false;
    for (const Layout::Word& w : m_layout.protection) {
        if (w.name == "enforceprot")
            enforce = w.parameter < 0 ? 1 : w.parameter;
        else if (w.name == "protlevel")
            level = w.parameter < 0 ? 0 : w.parameter;
        else if (w.name == "readprot")
            read = w.parameter != 0;
        else if (w.name == "annotprot")
            comments = w.parameter != 0;
        else if (w.name == "formprot")
            forms = w.parameter != 0;
        else if (w.name == "revprot")
            revisions = w.parameter != 0;
    }
    if (enforce == 0)
        return word::wdNoProtection;
    if (enforce > 0 && level >= 0 && level <= 3) {
        static const int kLevels[] = {word::wdAllowOnlyRevisions, word::wdAllowOnlyComments,
                                      word::wdAllowOnlyFormFields, word::wdAllowOnlyReading};
        return kLevels[level];
    }
    if (read)
        return word::wdAllowOnlyReading;
    if (comments)
        return word::wdAllowOnlyComments;
    if (forms)
        return word::wdAllowOnlyFormFields;
    if (revisions)
        return word::wdAllowOnlyRevisions;
    return word::wdNoProtection;
}

// Throws when there is nothing to remove, or when a password is set.
void Document::Unprotect()
{
    if (ProtectionType() == word::wdNoProtection)
        throw word::Error(DisplayName() + " is not protected.");
    if (m_layout.passwordSet)
        throw word::Error(DisplayName()
                              + " is protected with a password; its protection cannot be removed without the password.",
                          word::ErrorKind::Protected);
    // Enforcement switched off keeps what the user chose to protect, as Word does; older
    // files say it with a word each, which go.
    bool enforced = false;
    // Each \enforceprot word is replaced by \enforceprot0, which leaves \protlevel and the choice
    // it holds in the file.
    for (const Layout::Word& w : m_layout.protection)
        if (w.name == "enforceprot") {
            m_splices->Remove(w.begin, w.end);
            m_splices->Insert({Place::Kind::Back, w.begin}, {"\\enforceprot0 "});
            enforced = true;
        }
    // Without an enforceprot word, every protection word except protlevel is removed.
    if (!enforced)
        for (const Layout::Word& w : m_layout.protection)
            if (w.name != "protlevel")
                m_splices->Remove(w.begin, w.end);
    m_unprotected = true;
    // A change to the document's bytes, counted like an edit.
    ++m_generation;
}

void Document::SetAuthor(const std::u16string& name)
{
    // The name is kept as revision-table text; an empty name becomes Unknown.
    m_author = TableText(name.empty() ? u"Unknown" : name);
    if (std::any_of(name.begin(), name.end(), [](char16_t c) { return c >= 0x7F; }))
        m_author = "\\uc1 " + m_author;
    // The index is looked up again on the next AuthorIndex call.
    m_authorIndex = -1;
}

// Returns the author's place in the revision table, adding an entry when the author is not listed
// yet; the result is cached until SetAuthor or Load.
int Document::AuthorIndex()
{
    if (m_authorIndex >= 0)
        return m_authorIndex;
    for (std::size_t i = 0; i < m_layout.authors.size(); ++i)
        if (m_layout.authors[i] == m_author)
            return m_authorIndex = static_cast<int>(i);
    // An existing table gets the entry just before its closing brace; without a table, a new one
    // is made with Unknown first, so the author's index is 1.
    if (m_layout.revtblClose != kNone) {
        m_splices->Insert({Place::Kind::Back, m_layout.revtblClose}, {"{" + m_author + ";}"});
    } else {
        m_splices->Insert({Place::Kind::Back, m_layout.revtblAt}, {"{\\*\\revtbl {Unknown;}{" + m_author + ";}}"});
        m_layout.authors = {"Unknown"};
        m_layout.revtblClose = 0; // made: a later author goes into it when the document is read again
    }
    // The author is appended to the in-memory list so that the returned index matches the entry's
    // place in the table.
    m_layout.authors.push_back(m_author);
    return m_authorIndex = static_cast<int>(m_layout.authors.size() - 1);
}

// Now, as RTF's revisions date them (\revdttm): minutes, hours, day, month, year since 1900
// and weekday packed in 32 bits; in UTC, as the .docx engine dates its revisions.
std::uint32_t Document::RevisionTime() const
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // Bit fields from the bottom: minutes 6 bits, hours 5, day 5, month 4 (1 to 12), years since
    // 1900 9, weekday 3; minute 30 of hour 14 gives 30 | 14 << 6 = 926 in the low bits.
    return static_cast<std::uint32_t>(utc.tm_min) | static_cast<std::uint32_t>(utc.tm_hour) << 6
           | static_cast<std::uint32_t>(utc.tm_mday) << 11 | static_cast<std::uint32_t>(utc.tm_mon + 1) << 16
           | static_cast<std::uint32_t>(utc.tm_year) << 20 | static_cast<std::uint32_t>(utc.tm_wday) << 29;
}

// Refuses to save while a rewrite is half done, brings \revisions in line with m_track, and writes
// the built splices to the target.
files::PendingSave Document::SaveAs(const fs::path& path)
{
    if (m_broken)
        throw word::Error(stories::QuotedName(path) + " could not be saved: a change failed while it was being made; "
                                                      "the file on disk is unchanged.");
    const fs::path target = m_file.Target(path);
    // Tracking on without \revisions in the file inserts the word at the revision table's place;
    // tracking off removes the word the file has, when its bytes are known.
    if (m_track && !m_layout.revisions) {
        m_splices->Insert({Place::Kind::Back, m_layout.revtblAt}, {"\\revisions "});
        m_layout.revisions = true;
    } else if (!m_track && m_layout.revisions && m_layout.revisionsBegin != kNone) {
        m_splices->Remove(m_layout.revisionsBegin, m_layout.revisionsEnd);
        m_layout.revisions = false;
    }
    return m_file.Write(target, m_splices->Build());
}

// Every edit bumps the generation; story 0's paragraph index is rebuilt only when the number of
// paragraphs may have changed.
void Document::Edited(int story, bool paragraphsChanged)
{
    ++m_generation;
    if (story == 0 && paragraphsChanged)
        m_paragraphsValid = false;
    if (const auto& text = m_stories[static_cast<std::size_t>(story)])
        text->Stale();
}

std::uint32_t Document::Offset(const CharRef& ref) const
{
    // An inserted character's begin is a splice item, mapped through ItemAt to a place comparable
    // with offsets in the file; other characters' begin is already their offset.
    return ref.Has(flags::kInserted) ? m_splices->ItemAt(ref.begin) : ref.begin;
}

namespace {

// The outermost of the fields (of text of the user's) whose result holds the byte at
// `inside` and not the one at `outside`; nullptr when none does.
const FieldSpan* Outermost(const std::vector<FieldSpan>& fields, std::uint32_t inside, std::uint32_t outside)
{
    // A field holds the bytes strictly between its begin and end; fields are sorted by begin,
    // which partition_point needs.
    auto holds = [](const FieldSpan& field, std::uint32_t at) { return field.begin < at && at < field.end; };
    const auto after = std::partition_point(fields.begin(), fields.end(),
                                            [&](const FieldSpan& field) { return field.begin < inside; });
    // No field starts before inside, so none can hold it.
    if (after == fields.begin())
        return nullptr;
    // The last field to start before it, or one that holds that one, holds it if any does.
    auto i = static_cast<std::uint32_t>(after - fields.begin() - 1);
    // Climbs from the last field starting before inside to the first one that holds it, then
    // climbs on while the field does not hold outside; e.g. field A (0, 100) holding B (10, 50)
    // with inside 20 and outside 60 gives B, because A holds 60.
    while (i != kNone && !holds(fields[i], inside))
        i = fields[i].parent;
    const FieldSpan* found = nullptr;
    for (; i != kNone && !holds(fields[i], outside); i = fields[i].parent)
        found = &fields[i];
    return found;
}

// Where new text goes, and the \uc that holds there.
struct Placement {
    Place place;
    // The uc in force where the new text goes, used when the text is encoded.
    std::uint8_t uc = 1;
    bool inRecorded = false; // inside a recorded insertion already
};

} // namespace

// Applies edits, given in order with positions in the stretch's joined text, to a stretch of a
// story, and returns the stretch's new paragraph count; a story with a mirror gets the same edits
// afterwards.
std::size_t Document::ApplyEdits(int storyIndex, std::size_t first, std::size_t count,
                                 const std::vector<TextEdit>& edits, bool keepLast)
{
    Story& story = m_layout.stories[static_cast<std::size_t>(storyIndex)];
    auto& paragraphs = story.paragraphs;
    const std::size_t total = paragraphs.size();
    // A count past the story's end is cut to the paragraphs left.
    if (count == kAll || first + count > total)
        count = total - first;
    // With no edits or an empty stretch nothing changes and the count is returned as it is.
    if (edits.empty() || count == 0)
        return count;

    // Where each paragraph of the stretch starts in its text.
    std::vector<std::size_t> starts;
    starts.reserve(count + 1);
    std::size_t length = 0;
    for (std::size_t p = first; p < first + count; ++p) {
        // Paragraphs of length 3 and 5 give starts {0, 3, 8}.
        starts.push_back(length);
        length += paragraphs[p].text.size();
    }
    starts.push_back(length);
    // paragraphOf(4) finds 8 by upper_bound at index 2 and gives paragraph 1; positions at or past
    // the end are clamped to the last paragraph.
    auto paragraphOf = [&](std::size_t position) {
        const auto it = std::upper_bound(starts.begin(), starts.end(), position);
        return std::min<std::size_t>(static_cast<std::size_t>(it - starts.begin()) - 1, count - 1);
    };
    // LibreOffice reads revisions in a comment as its plain text: comments are changed as they are.
    const bool recording = m_track && story.type != word::wdCommentsStory;
    std::string revisedOpen, deletedOpen;
    if (recording) {
        // Asking for the author's index can add an entry to the revision table; author and time
        // are worked out once for all the edits.
        const std::string author = std::to_string(AuthorIndex());
        const std::string time = std::to_string(RevisionTime());
        revisedOpen = "{\\revised\\revauth" + author + "\\revdttm" + time + " ";
        deletedOpen = "{\\deleted\\revauthdel" + author + "\\revdttmdel" + time + " ";
    }
    Splices& splices = *m_splices;
    auto offsetOf = [&](const CharRef& ref) { return Offset(ref); };
    // An inserted character has no separate end, so its item's place serves as both ends.
    auto endOf = [&](const CharRef& ref) { return ref.Has(flags::kInserted) ? splices.ItemAt(ref.begin) : ref.end; };
    // True for items inserted while recording since the last Load, which already sit inside a
    // \revised group.
    auto recorded = [&](std::uint32_t item) { return item < m_trackedItems.size() && m_trackedItems[item]; };

    // New text right after prev: its own bytes, or after the group a computed or kept character
    // stands in, or after the field whose result prev ends; none where it would go into what a
    // field computes, or beside an index.
    auto after = [&](const CharRef& prev, const CharRef* next) -> std::optional<Placement> {
        // When prev lies in a field result that next does not, the text goes after the whole
        // field; after an inserted character it goes after that item.
        if (const FieldSpan* field = Outermost(story.fields, offsetOf(prev), next ? offsetOf(*next) : kNone))
            return Placement{{Place::Kind::Front, field->end}, field->uc, false};
        if (prev.Has(flags::kInserted))
            return Placement{{Place::Kind::AfterItem, prev.begin}, prev.uc, recorded(prev.begin)};
        if (prev.group != kNone) {
            const Group& group = m_layout.groups[prev.group];
            // A group that holds paragraphs, or one that next is still inside, has no place for
            // the text, and the caller inserts nothing.
            if (group.paragraphs || (next && offsetOf(*next) < group.end))
                return std::nullopt;
            return Placement{{Place::Kind::Front, group.end}, group.uc, false};
        }
        return Placement{{Place::Kind::Front, prev.end}, prev.uc, false};
    };
    auto beforeNext = [&](const CharRef& next, const CharRef* prev) -> std::optional<Placement> {
        // Mirrors after: before the outermost field holding next and not prev, before an inserted
        // item, or before a group that prev does not reach into.
        if (const FieldSpan* field = Outermost(story.fields, offsetOf(next), prev ? offsetOf(*prev) : kNone))
            return Placement{{Place::Kind::Back, field->begin}, field->uc, false};
        if (next.Has(flags::kInserted))
            return Placement{{Place::Kind::BeforeItem, next.begin}, next.uc, recorded(next.begin)};
        if (next.group != kNone) {
            const Group& group = m_layout.groups[next.group];
            if (group.paragraphs || (prev && endOf(*prev) > group.begin))
                return std::nullopt;
            return Placement{{Place::Kind::Back, group.begin}, group.uc, false};
        }
        return Placement{{Place::Kind::Back, next.begin}, next.uc, false};
    };

    // Rewrites a stretch (its text and characters, base its position in the edits' text, before
    // the character ahead of it) with the edits that lie in it, into text and out.
    auto rewrite = [&](const std::u16string& work, const std::vector<CharRef>& refs, const TextEdit* editsBegin,
                       const TextEdit* editsEnd, std::size_t base, const CharRef* before, bool lastIsKept,
                       std::u16string& text, std::vector<CharRef>& out) {
    // Output buffers are reused across calls, so they are cleared first.
    text.clear();
    out.clear();
    text.reserve(work.size() + 16);
    out.reserve(work.size() + 16);
    // The level of the paragraph a position lies in (a typed mark splits it). Edits come in
    // order: the mark found last is where the next look starts, once over a long paragraph.
    std::size_t nextMark = 0;
    // Returns the level of the first paragraph mark at or after the position, or 0 when none
    // follows in refs.
    auto levelAt = [&](std::size_t position) -> std::uint8_t {
        if (nextMark < position)
            nextMark = position;
        while (nextMark < refs.size() && !refs[nextMark].Has(flags::kEndsParagraph))
            ++nextMark;
        return nextMark < refs.size() ? refs[nextMark].level : 0;
    };
    auto insert = [&](const std::u16string& typed, const Placement& placement, std::uint8_t level) {
        std::vector<std::string> pieces;
        // The \revised wrapper is added only while recording, and not when the text lands inside
        // an already recorded insertion.
        const bool wrap = recording && !placement.inRecorded;
        if (wrap)
            pieces.push_back(revisedOpen);
        for (const char16_t c : typed)
            pieces.push_back(Encode(c, placement.uc));
        if (wrap)
            pieces.emplace_back("}");
        // Insert returns one item per piece, so with a wrapper the first item is the opening group
        // and the typed characters start at index 1.
        const std::vector<std::uint32_t> items = splices.Insert(placement.place, pieces);
        const std::size_t offset = wrap ? 1 : 0;
        for (std::size_t i = 0; i < typed.size(); ++i) {
            const std::uint32_t item = items[offset + i];
            if (recording) {
                if (m_trackedItems.size() <= item)
                    m_trackedItems.resize(item + 1, 0);
                m_trackedItems[item] = 1;
            }
            CharRef ref;
            ref.begin = ref.end = item;
            ref.kind = typed[i] == u'\r' ? CharKind::Mark : CharKind::Text;
            // Each new character is marked inserted; a typed '\r' becomes a mark that ends a
            // paragraph, at the level of the paragraph it is typed in.
            ref.flags = flags::kInserted | (typed[i] == u'\r' ? flags::kEndsParagraph : 0);
            ref.uc = placement.uc;
            ref.level = level;
            text += typed[i];
            out.push_back(ref);
        }
    };
    auto removable = [&](std::size_t i) {
        // A removable character is kept anyway when it is the stretch's last and lastIsKept is
        // set.
        return refs[i].Removable() && !(lastIsKept && i + 1 == refs.size());
    };

    // Index in work of the first character not yet copied to the output.
    std::size_t cursor = 0;
    for (const TextEdit* editAt = editsBegin; editAt != editsEnd; ++editAt) {
        const TextEdit& edit = *editAt;
        // Edit positions count from the start of the edits' text, so base is subtracted; both ends
        // are clamped to the stretch.
        const std::size_t position = std::min<std::size_t>(edit.position - base, work.size());
        const std::size_t end = std::min<std::size_t>(position + edit.remove, work.size());
        // The untouched characters before the edit are copied with their references.
        text.append(work, cursor, position - cursor);
        out.insert(out.end(), refs.begin() + static_cast<std::ptrdiff_t>(cursor),
                   refs.begin() + static_cast<std::ptrdiff_t>(position));
        std::u16string typed = Typeable(edit.insert);
        // firstRemoved stays at end when nothing the edit covers can be removed, which makes the
        // edit a pure insertion.
        std::size_t firstRemoved = end;
        for (std::size_t i = position; i < end; ++i)
            if (removable(i)) {
                firstRemoved = i;
                break;
            }
        std::size_t from = position;
        if (!typed.empty() && firstRemoved < end) {
            // A replacement takes the place, and the formatting, of the first character it removes;
            // one that starts with what a field computes goes before the field.
            const CharRef& head = refs[position];
            const CharRef* prev = out.empty() ? before : &out.back();
            bool beside = false;
            // When the edit starts on a fixed character with a group and a removable one follows,
            // the typed text goes before that group, provided the group holds no paragraphs and
            // prev ends at or before its start.
            if (firstRemoved > position && head.kind == CharKind::Fixed && head.group != kNone) {
                const Group& group = m_layout.groups[head.group];
                if (!group.paragraphs && (!prev || endOf(*prev) <= group.begin)) {
                    insert(typed, Placement{{Place::Kind::Back, group.begin}, group.uc, false}, levelAt(position));
                    beside = true;
                }
            }
            // Kept characters before the first removed one are copied as they are.
            for (; from < firstRemoved; ++from) {
                text += work[from];
                out.push_back(refs[from]);
            }
            const CharRef& replaced = refs[firstRemoved];
            // Otherwise the text goes before the replaced character and takes its uc; before an
            // inserted item it joins that item's recorded group when there is one.
            if (!beside)
                insert(typed,
                       replaced.Has(flags::kInserted)
                           ? Placement{{Place::Kind::BeforeItem, replaced.begin}, replaced.uc, recorded(replaced.begin)}
                           : Placement{{Place::Kind::Back, replaced.begin}, replaced.uc, false},
                       levelAt(firstRemoved));
        } else if (!typed.empty()) {
            // Typed where only a mark can follow (after the stretch's last mark, between a cell's
            // mark and its 7): before that mark, a mark it ends with first.
            bool holding = false;
            std::u16string heldText;
            CharRef held;
            // Text typed at the stretch's end, or between a cell's mark and its closing character,
            // would follow the last mark, so that mark is held back and put after the text.
            if (position == work.size()
                || (!out.empty() && out.back().Has(flags::kCellMark) && !refs[position].Has(flags::kCellMark))) {
                holding = true;
                held = out.back();
                heldText = text.back();
                out.pop_back();
                text.pop_back();
                // A trailing '\r' is moved to the front so the held mark still ends the last
                // paragraph: "ab\r" becomes "\rab", giving a new paragraph mark, then ab, then the
                // held mark.
                if (typed.back() == u'\r')
                    typed = u'\r' + typed.substr(0, typed.size() - 1);
            }
            const CharRef* prev = out.empty() ? before : &out.back();
            const CharRef* next = holding ? &held : &refs[position];
            // The text attaches after prev only when prev is in this stretch's output and is no
            // mark; otherwise it attaches before next.
            const bool follows = prev && !prev->Has(flags::kEndsParagraph) && !prev->Has(flags::kCellMark)
                                 && !(out.empty() && prev == before);
            const std::optional<Placement> placement = follows ? after(*prev, next) : beforeNext(*next, prev);
            // Without a placement the typed text is dropped.
            if (placement)
                insert(typed, *placement, holding ? held.level : levelAt(position));
            if (holding) {
                text += heldText;
                out.push_back(held);
            }
        }
        // What the edit covers: removed, or kept where no edit may remove it.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> runs; // recorded deletions, by bytes
        for (std::size_t i = from; i < end; ++i) {
            const CharRef& ref = refs[i];
            if (!removable(i)) {
                text += work[i];
                out.push_back(ref);
                continue;
            }
            // Characters inserted since the last Load are taken out of the splices, never marked
            // deleted.
            if (ref.Has(flags::kInserted)) {
                splices.RemoveItem(ref.begin);
            } else if (recording) {
                // Neighbouring characters join one run: bytes (10, 11) then (11, 12) give the run
                // (10, 12).
                if (!runs.empty() && runs.back().second == ref.begin)
                    runs.back().second = ref.end;
                else
                    runs.emplace_back(ref.begin, ref.end);
            } else {
                splices.Remove(ref.begin, ref.end);
            }
        }
        // Each run gets its own \deleted group around its bytes.
        for (const auto& [runBegin, runEnd] : runs) {
            splices.Insert({Place::Kind::Back, runBegin}, {deletedOpen});
            splices.Insert({Place::Kind::Front, runEnd}, {"}"});
        }
        cursor = end;
    }
    // The characters after the last edit are copied unchanged.
    text.append(work, cursor, std::u16string::npos);
    out.insert(out.end(), refs.begin() + static_cast<std::ptrdiff_t>(cursor), refs.end());
    };

    // Edits that keep every paragraph end and type none: each paragraph they reach is rewritten
    // where it stands (a walk over thousands of paragraphs touches only its own).
    bool local = true;
    for (const TextEdit& edit : edits) {
        // An edit that types a paragraph mark or starts at or past the end needs the general path
        // below.
        if (edit.insert.find(u'\r') != std::u16string::npos || edit.position >= length) {
            local = false;
            break;
        }
        const std::size_t k = paragraphOf(edit.position);
        const std::size_t endChar = starts[k + 1] - 1;
        // An edit that reaches past a paragraph's mark, or covers a mark it may remove, joins
        // paragraphs: with starts {0, 4}, an edit at 2 removing 2 covers positions 2 and 3, which
        // is the mark.
        if (edit.remove > 0 && edit.position + edit.remove - 1 >= endChar
            && (edit.position + edit.remove - 1 > endChar
                || (paragraphs[first + k].refs.back().Removable() && !(keepLast && k + 1 == count)))) {
            local = false;
            break;
        }
    }
    if (local) {
        std::u16string text;
        std::vector<CharRef> out;
        for (std::size_t e = 0; e < edits.size();) {
            // Edits are in order, so neighbouring edits in the same paragraph form one batch
            // rewritten together.
            const std::size_t k = paragraphOf(edits[e].position);
            std::size_t f = e + 1;
            while (f < edits.size() && paragraphOf(edits[f].position) == k)
                ++f;
            Paragraph& paragraph = paragraphs[first + k];
            // The previous paragraph's mark is what lies before the paragraph, used when text is
            // placed at its start.
            const CharRef* before = first + k > 0 ? &paragraphs[first + k - 1].refs.back() : nullptr;
            rewrite(paragraph.text, paragraph.refs, edits.data() + e, edits.data() + f, starts[k], before,
                    keepLast && k + 1 == count, text, out);
            paragraph.text.swap(text);
            paragraph.refs.swap(out);
            e = f;
        }
        // Paragraphs were rewritten where they stand, so their number is unchanged.
        Edited(storyIndex, false);
        if (story.mirror >= 0)
            ApplyEdits(story.mirror, first, count == total - first ? kAll : count, edits, keepLast);
        return count;
    }

    // Only the paragraphs the edits reach are taken apart; a removed paragraph end takes the next along.
    const TextEdit& lastEdit = edits.back();
    // First and last paragraph the edits reach; positions past the end are clamped to the last
    // character.
    const std::size_t k0 = paragraphOf(std::min<std::size_t>(edits.front().position, length - 1));
    std::size_t lastPosition = lastEdit.remove > 0 ? lastEdit.position + lastEdit.remove - 1 : lastEdit.position;
    lastPosition = std::min(lastPosition, length - 1);
    std::size_t k1 = paragraphOf(lastPosition);
    // Removing a paragraph's last character, its mark, joins the next paragraph, so that one is
    // taken apart as well.
    if (lastEdit.remove > 0 && lastPosition == starts[k1 + 1] - 1 && k1 + 1 < count
        && paragraphs[first + k1].refs.back().Removable())
        ++k1;
    const std::size_t base = starts[k0];
    const std::size_t stretchEnd = starts[k1 + 1];
    const bool lastIsKept = keepLast && k1 + 1 == count;
    std::u16string work;
    std::vector<CharRef> refs;
    work.reserve(stretchEnd - base);
    refs.reserve(stretchEnd - base);
    // Each paragraph's own storage goes as it is taken: a stretch of a whole long story is held
    // twice at most, never three or four times.
    m_broken = true; // until the stretch stands again
    for (std::size_t p = first + k0; p <= first + k1; ++p) {
        work += paragraphs[p].text;
        refs.insert(refs.end(), paragraphs[p].refs.begin(), paragraphs[p].refs.end());
        // Swapping with an empty value frees each paragraph's storage as soon as it is copied.
        std::u16string().swap(paragraphs[p].text);
        std::vector<CharRef>().swap(paragraphs[p].refs);
    }
    const CharRef* before = first + k0 > 0 ? &paragraphs[first + k0 - 1].refs.back() : nullptr;

    std::u16string text;
    std::vector<CharRef> out;
    rewrite(work, refs, edits.data(), edits.data() + edits.size(), base, before, lastIsKept, text, out);
    std::u16string().swap(work);
    std::vector<CharRef>().swap(refs);

    // The stretch in paragraphs again.
    std::vector<Paragraph> made;
    std::size_t start = 0;
    // The output is cut after each character that ends a paragraph.
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (!out[i].Has(flags::kEndsParagraph))
            continue;
        Paragraph paragraph;
        // When the whole output is a single paragraph its buffers are swapped in; out is then
        // empty and the loop stops.
        if (start == 0 && i + 1 == out.size()) {
            paragraph.text.swap(text); // one paragraph: the stretch's own storage
            paragraph.refs.swap(out);
        } else {
            paragraph.text = text.substr(start, i + 1 - start);
            paragraph.refs.assign(out.begin() + static_cast<std::ptrdiff_t>(start),
                                  out.begin() + static_cast<std::ptrdiff_t>(i + 1));
        }
        made.push_back(std::move(paragraph));
        start = i + 1;
        if (out.empty())
            break;
    }
    if (start < out.size()) {
        // Cannot happen (a stretch ends with a paragraph end no edit removes); kept whole if it does.
        Paragraph paragraph;
        paragraph.text = text.substr(start);
        paragraph.refs.assign(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
        if (made.empty())
            made.push_back(std::move(paragraph));
        else {
            made.back().text += paragraph.text;
            made.back().refs.insert(made.back().refs.end(), paragraph.refs.begin(), paragraph.refs.end());
        }
    }
    const std::size_t old = k1 - k0 + 1;
    const auto at = paragraphs.begin() + static_cast<std::ptrdiff_t>(first + k0);
    // With as many paragraphs as before they are moved into place; otherwise the old ones are
    // erased and the new ones inserted.
    if (made.size() == old) {
        std::move(made.begin(), made.end(), at);
    } else {
        paragraphs.erase(at, at + static_cast<std::ptrdiff_t>(old));
        paragraphs.insert(paragraphs.begin() + static_cast<std::ptrdiff_t>(first + k0),
                          std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    }
    m_broken = false;
    // Story 0's paragraph index is rebuilt only when the number of paragraphs changed.
    Edited(storyIndex, made.size() != old);
    if (story.mirror >= 0)
        ApplyEdits(story.mirror, first, count == total - first ? kAll : count, edits, keepLast);
    // Five paragraphs with two joined into one give 5 + 1 - 2 = 4.
    return count + made.size() - old;
}

} // namespace rtf
