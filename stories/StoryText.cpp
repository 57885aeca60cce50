#include "stories/StoryText.h"

#include "automation/FindText.h"
#include "automation/TextDiff.h"
#include "stories/RegexFind.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace stories {

using word::DiffEdit;
using word::DiffTexts;
using word::FoldCase;
using word::IsWordCharacter;
using word::ParseFindText;
using word::ParseReplacementText;
using word::ReplacementPiece;

namespace {

// A replacement that begins with the found text and the found text ends with a paragraph
// mark: what follows goes after that mark, into the next paragraph, as Word types it.
// Any other replacement stays whole, recorded or not: Word's Replace records the match as
// one deletion and the replacement as one insertion, and that pair is what a reviewer
// accepts or rejects (a text assignment marks only what it changes: SetText).
void TypeAfterMark(const std::u16string& text, TextEdit& edit)
{
    const std::u16string_view found(text.data() + edit.position, edit.remove);
    const std::u16string_view insert(edit.insert);
    if (!found.empty() && insert.size() > found.size() && insert.starts_with(found) && found.back() == u'\r') {
        edit.position += edit.remove;
        edit.remove = 0;
        edit.insert.erase(0, found.size());
    }
}

// Replacement text one replace-all may add: far beyond any real document, short of exhausting memory.
constexpr std::size_t kMaxInsertedUnits = 256u * 1000u * 1000u;

// Counts the skipped matches and keeps the details of the first ones, with the
// paragraph each lies in, counted as the search goes (matches come in text order).
class MatchKeeper {
public:
    MatchKeeper(const std::u16string& text, const std::function<bool(std::size_t)>& endsParagraph, FindReport* report,
                std::size_t keep)
        : m_text(text)
        , m_endsParagraph(endsParagraph)
        , m_report(report)
        , m_keep(report ? keep : 0)
    {
    }

    void Skipped(std::size_t start, std::size_t end)
    {
        if (!m_report)
            return;
        ++m_report->skipped;
        Keep(start, end, {}, true);
    }

    void Replaced(std::size_t start, std::size_t end, const std::u16string& replacement)
    {
        Keep(start, end, replacement, false);
    }

private:
    void Keep(std::size_t start, std::size_t end, const std::u16string& replacement, bool skipped)
    {
        if (m_report == nullptr || m_report->matches.size() >= m_keep)
            return;
        const std::u16string& text = m_text;
        for (; m_scanned < start; ++m_scanned) {
            const char16_t c = text[m_scanned];
            // A mark ends a paragraph (a section break reads 12); a cell end's 7 follows its mark.
            if (c == u'\r' || (c == u'\f' && m_endsParagraph(m_scanned))) {
                ++m_paragraph;
                m_paragraphStart = m_scanned + 1;
            } else if (c == 7 && m_paragraphStart == m_scanned) {
                m_paragraphStart = m_scanned + 1;
            }
        }
        word::FoundMatch match;
        match.paragraph = m_paragraph;
        match.offset = static_cast<int>(start - std::min(m_paragraphStart, start));
        match.text = text.substr(start, end - start);
        match.replacement = replacement;
        const std::size_t context = word::kMatchContext;
        std::size_t before = start > context ? start - context : 0;
        std::size_t after = std::min(end + context, text.size());
        // The context holds whole characters: no half of a surrogate pair at either end.
        auto splits = [&](std::size_t at) {
            return at > 0 && at < text.size() && text[at - 1] >= 0xD800 && text[at - 1] <= 0xDBFF && text[at] >= 0xDC00
                   && text[at] <= 0xDFFF;
        };
        if (splits(before))
            ++before;
        if (splits(after))
            --after;
        match.before = text.substr(before, start - before);
        match.after = text.substr(end, after - end);
        match.skipped = skipped;
        m_report->matches.push_back(std::move(match));
    }

    const std::u16string& m_text;
    const std::function<bool(std::size_t)>& m_endsParagraph;
    FindReport* m_report;
    std::size_t m_keep;
    std::size_t m_scanned = 0;
    int m_paragraph = 1;
    std::size_t m_paragraphStart = 0;
};

} // namespace

bool StoryLayout::HoldsFixed(std::size_t from, std::size_t to) const
{
    auto it = std::lower_bound(fixedPositions.begin(), fixedPositions.end(), from);
    return it != fixedPositions.end() && *it < to;
}

bool StoryLayout::CrossesObject(std::size_t from, std::size_t to) const
{
    auto it = std::upper_bound(objects.begin(), objects.end(), from);
    return it != objects.end() && *it < to;
}

StoryTextBase::~StoryTextBase() = default;

void StoryTextBase::Build()
{
    if (m_valid)
        return;
    m_foldedValid = false;
    Read();
    m_valid = true;
}

const std::u16string& StoryTextBase::Folded()
{
    if (!m_foldedValid) {
        m_folded = Layout().text;
        for (char16_t& c : m_folded)
            c = FoldCase(c);
        m_foldedValid = true;
    }
    return m_folded;
}

std::u16string StoryTextBase::Text()
{
    Build();
    return Layout().text;
}

int StoryTextBase::ReplaceAll(const FindRequest& request, FindReport* report, std::shared_ptr<const Regex> compiled)
{
    return Search(request, report, std::move(compiled), true);
}

bool StoryTextBase::Finds(const FindRequest& request, FindReport* report)
{
    return Search(request, report, nullptr, false) > 0;
}

int StoryTextBase::Search(const FindRequest& request, FindReport* report, std::shared_ptr<const Regex> compiled,
                          bool apply)
{
    std::shared_ptr<const Regex> regex = std::move(compiled);
    if (request.regex && !regex)
        regex = std::make_shared<const Regex>(request.text, request.matchCase);
    std::u16string needle;
    std::vector<ReplacementPiece> pieces;
    std::vector<RegexPiece> regexPieces;
    if (regex) {
        regexPieces = ParseRegexReplacement(request.replacement, regex->CaptureCount());
    } else {
        needle = ParseFindText(request.text);
        pieces = ParseReplacementText(request.replacement);
    }
    Build();
    const StoryLayout& layout = Layout();
    if (!regex && (needle.empty() || needle.size() > layout.text.size()))
        return 0;

    std::u16string foldedNeedle;
    const std::u16string* hay = &layout.text;
    const std::u16string* pattern = &needle;
    // Spaces, digits and punctuation have no case: no need to fold the story.
    const bool caseless = std::all_of(needle.begin(), needle.end(), [](char16_t c) {
        return c < 0x80 && !((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'));
    });
    if (!regex && !request.matchCase && !caseless) {
        foldedNeedle = needle;
        for (char16_t& c : foldedNeedle)
            c = FoldCase(c);
        hay = &Folded();
        pattern = &foldedNeedle;
    }
    const bool wordStart = !regex && request.matchWholeWord && IsWordCharacter(needle.front());
    const bool wordEnd = !regex && request.matchWholeWord && IsWordCharacter(needle.back());

    // Long find texts (the space-collapsing passes) skip through the text.
    const std::boyer_moore_horspool_searcher<std::u16string::const_iterator> skipper(pattern->begin(), pattern->end());
    std::optional<RegexSearch> search;
    if (regex)
        search.emplace(*regex, layout.text);
    // The next match at or after from: its start (npos for none), its end in end.
    auto next = [&](std::size_t from, std::size_t& end) {
        if (search) {
            // A pattern matches within the stretches between objects, one after the other.
            auto object = std::upper_bound(layout.objects.begin(), layout.objects.end(), from);
            while (true) {
                const std::size_t limit = object == layout.objects.end() ? layout.text.size() : *object;
                if (search->Next(from, limit)) {
                    end = search->End();
                    return search->Start();
                }
                if (object == layout.objects.end())
                    return std::u16string::npos;
                from = *object++;
            }
        }
        std::size_t at = std::u16string::npos;
        if (pattern->size() < 4) {
            at = hay->find(*pattern, from);
        } else {
            const auto it = std::search(hay->begin() + static_cast<std::ptrdiff_t>(from), hay->end(), skipper);
            at = it == hay->end() ? std::u16string::npos : static_cast<std::size_t>(it - hay->begin());
        }
        end = at + needle.size();
        return at;
    };
    const std::function<bool(std::size_t)> endsParagraph = [this](std::size_t at) { return EndsParagraph(at); };
    MatchKeeper keeper(layout.text, endsParagraph, report, request.keepMatches);
    std::vector<TextEdit> edits;
    std::size_t grown = 0;
    std::size_t from = 0;
    while (true) {
        std::size_t end = 0;
        const std::size_t found = next(from, end);
        if (found == std::u16string::npos)
            break;
        const bool bounded = (!wordStart || found == 0 || !IsWordCharacter(layout.text[found - 1]))
                             && (!wordEnd || end == layout.text.size() || !IsWordCharacter(layout.text[end]));
        if (!search && layout.CrossesObject(found, end)) {
            from = found + 1; // not a match: an object stands between its characters
            continue;
        }
        if (!bounded || layout.HoldsFixed(found, end)) {
            if (bounded)
                keeper.Skipped(found, end);
            // A pattern may match long stretches: it goes on after the skipped match, so that
            // the search stays linear. A literal text is looked for again one character on.
            from = search ? end : found + 1;
            continue;
        }
        TextEdit edit;
        edit.position = static_cast<std::uint32_t>(found);
        edit.remove = static_cast<std::uint32_t>(end - found);
        if (search)
            edit.insert = ExpandReplacement(regexPieces, *search);
        else
            for (const ReplacementPiece& piece : pieces)
                edit.insert += piece.foundText ? layout.text.substr(found, needle.size()) : piece.text;
        if (apply && std::u16string_view(layout.text).substr(found, end - found) == edit.insert) {
            // Replaced by itself: nothing changes there, and nothing is counted.
            from = end;
            continue;
        }
        keeper.Replaced(found, end, edit.insert);
        grown += edit.insert.size();
        TypeAfterMark(layout.text, edit);
        if (grown > kMaxInsertedUnits)
            throw word::Error("The replacements would make the text too long (more than "
                        + std::to_string(kMaxInsertedUnits / 1000000) + " million characters added).");
        edits.push_back(std::move(edit));
        from = end;
    }
    if (edits.empty() || !apply)
        return static_cast<int>(edits.size());
    Apply(edits, Anchor::FirstRemoved);
    m_valid = false;
    return static_cast<int>(edits.size());
}

void StoryTextBase::SetText(const std::u16string& newText)
{
    Build();
    const std::u16string& old = Layout().text;
    std::size_t oldEnd = old.size();
    std::size_t newEnd = newText.size();
    // A trailing paragraph mark of the new text is the range's own last mark,
    // whatever that mark reads (a section break reads 12).
    if (oldEnd > 0 && newEnd > 0 && newText[newEnd - 1] == u'\r' && EndsWithMark()) {
        --oldEnd;
        --newEnd;
    }
    std::vector<TextEdit> edits;
    {
        // The diff goes before the edits are applied: with many small edits it is as large as they are.
        const std::vector<DiffEdit> diff
            = DiffTexts(std::u16string_view(old).substr(0, oldEnd), std::u16string_view(newText).substr(0, newEnd));
        edits.reserve(diff.size());
        for (const DiffEdit& d : diff)
            edits.push_back({static_cast<std::uint32_t>(d.oldPosition), static_cast<std::uint32_t>(d.oldLength),
                             newText.substr(d.newPosition, d.newLength)});
    }
    if (edits.empty())
        return;
    Apply(edits, Anchor::WordTyping);
    m_valid = false;
}

} // namespace stories
