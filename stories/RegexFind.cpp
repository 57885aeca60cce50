/*
 * Wraps PCRE2 in 16-bit mode so patterns run straight on a story's UTF-16 text. Regex compiles a
 * pattern once with fixed options, and RegexCache shares compiled patterns by pattern and case
 * flag. RegexSearch holds the match data, limits and JIT stack for one text and steps from match
 * to match. ParseRegexReplacement turns a replacement into pieces, checking each $ group against
 * the pattern's capture count. ExpandReplacement fills those pieces from the last match, so it
 * must follow a Next that answered true.
 */
#include "stories/RegexFind.h"

#include "automation/FindText.h"
#include "automation/Utf.h"
#include "automation/WordAutomation.h"

// PCRE2 needs the code unit width before its header, so the pcre2_* names resolve to the 16-bit
// library that fits char16_t text.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <cstdint>

namespace stories {

using word::ToUtf8;

namespace {

// Work one search call may do before it is stopped: well beyond any sensible pattern
// on a long story (a second or so), far short of a hang. Heap in kibibytes.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 1'000'000;
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;
// The JIT stack starts at 32 KiB in RegexSearch and may grow to 4 MiB (4 << 20 bytes).
constexpr std::size_t kJitStackBytes = 4u << 20;

// With a code unit width of 16, PCRE2_SPTR points at 16-bit units, the same size as char16_t, so
// the text is passed without conversion.
PCRE2_SPTR Units(const std::u16string& text)
{
    return reinterpret_cast<PCRE2_SPTR>(text.data());
}

std::string Message(int code)
{
    PCRE2_UCHAR buffer[256];
    // A negative length (an unknown code, or a buffer too small) falls back to the bare error
    // number.
    const int length = pcre2_get_error_message(code, buffer, sizeof buffer / sizeof buffer[0]);
    if (length < 0)
        return "error " + std::to_string(code);
    return ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(length)));
}

// A pattern as messages quote it: short enough for one line.
std::string Quoted(const std::u16string& pattern)
{
    // Lengths count UTF-16 units: a 100-unit pattern shows its first 60 units followed by an
    // ellipsis inside the quotes.
    constexpr std::size_t kShown = 60;
    if (pattern.size() <= kShown)
        return "\"" + ToUtf8(pattern) + "\"";
    return "\"" + ToUtf8(std::u16string_view(pattern).substr(0, kShown)) + "...\"";
}

} // namespace

// Keeps PCRE2 types out of the header; when compilation fails code stays null, and pcre2_code_free
// accepts null.
struct Regex::Code {
    pcre2_code* code = nullptr;
    ~Code() { pcre2_code_free(code); }
};

Regex::Regex(const std::u16string& pattern, bool matchCase)
    : m_code(std::make_unique<Code>())
    , m_pattern(pattern)
    , m_matchCase(matchCase)
{
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (!context)
        throw std::bad_alloc();
    // Paragraph marks end lines; character 7 (a cell end) follows a mark and belongs to no line.
    pcre2_set_newline(context, PCRE2_NEWLINE_CR);
    // MATCH_INVALID_UTF lets text with unpaired surrogates be searched rather than rejected. UCP
    // gives \w, \d and \b their Unicode meaning, MULTILINE applies ^ and $ at each CR, and
    // NEVER_BACKSLASH_C forbids \C, which could match half a pair.
    std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_UCP | PCRE2_MULTILINE | PCRE2_NEVER_BACKSLASH_C;
    if (!matchCase)
        options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    m_code->code = pcre2_compile(Units(pattern), pattern.size(), options, &error, &offset, context);
    // The context is only read while compiling, so it is freed at once, whatever the outcome.
    pcre2_compile_context_free(context);
    if (!m_code->code) {
        if (error == PCRE2_ERROR_NOMEMORY)
            throw std::bad_alloc();
        // PCRE2 reports a zero-based offset; an error at offset 4 reads "at character 5".
        throw word::Error("The regular expression " + Quoted(pattern) + " is not valid: " + Message(error) + " (at character "
                    + std::to_string(offset + 1) + ").");
    }
    // Where the machine has no JIT the interpreter runs the same pattern, only slower.
    pcre2_jit_compile(m_code->code, PCRE2_JIT_COMPLETE);
}

Regex::~Regex() = default;

int Regex::CaptureCount() const
{
    std::uint32_t count = 0;
    // The highest group number; ParseRegexReplacement rejects any $n above it.
    pcre2_pattern_info(m_code->code, PCRE2_INFO_CAPTURECOUNT, &count);
    return static_cast<int>(count);
}

// Match data, a match context carrying the limits, and an optional JIT stack, freed in reverse
// order of creation.
struct RegexSearch::State {
    pcre2_match_data* data = nullptr;
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* stack = nullptr;
    ~State()
    {
        pcre2_jit_stack_free(stack);
        pcre2_match_context_free(context);
        pcre2_match_data_free(data);
    }
};

RegexSearch::RegexSearch(const Regex& regex, const std::u16string& text)
    : m_regex(regex)
    , m_text(text)
    , m_state(std::make_unique<State>())
{
    // Sized from the pattern, the match data has a pair for every group, so Group can read any
    // group up to CaptureCount.
    m_state->data = pcre2_match_data_create_from_pattern(regex.m_code->code, nullptr);
    m_state->context = pcre2_match_context_create(nullptr);
    if (!m_state->data || !m_state->context)
        throw std::bad_alloc();
    pcre2_set_match_limit(m_state->context, kMatchLimit);
    pcre2_set_depth_limit(m_state->context, kDepthLimit);
    pcre2_set_heap_limit(m_state->context, kHeapLimitKiB);
    m_state->stack = pcre2_jit_stack_create(32 * 1024, kJitStackBytes, nullptr);
    // Without a stack of its own the context keeps PCRE2's default JIT stack; the match, depth and
    // heap limits apply either way.
    if (m_state->stack)
        pcre2_jit_stack_assign(m_state->context, nullptr, m_state->stack);
}

RegexSearch::~RegexSearch() = default;

bool RegexSearch::Next(std::size_t from, std::size_t limit)
{
    // Clamping turns the npos default into the text's end; a from beyond the limit answers false
    // without calling PCRE2.
    limit = std::min(limit, m_text.size());
    if (from > limit)
        return false;
    // Empty matches are never replaced (Word's search finds none); NOTEMPTY makes
    // the search go on to the next non-empty one.
    const std::uint32_t options = PCRE2_NOTEMPTY | (limit < m_text.size() ? PCRE2_NOTEOL : 0);
    const int result
        = pcre2_match(m_regex.m_code->code, Units(m_text), limit, from, options, m_state->data, m_state->context);
    if (result == PCRE2_ERROR_NOMATCH)
        return false;
    // Each limit error becomes a word::Error naming the pattern, so a runaway pattern stops the
    // replace-all instead of hanging.
    if (result == PCRE2_ERROR_MATCHLIMIT || result == PCRE2_ERROR_DEPTHLIMIT || result == PCRE2_ERROR_HEAPLIMIT
        || result == PCRE2_ERROR_JIT_STACKLIMIT)
        throw word::Error("The regular expression " + Quoted(m_regex.Pattern())
                    + " needs too much work on this text (it backtracks beyond the limit: " + Message(result)
                    + "); nothing was replaced by it.");
    if (result == PCRE2_ERROR_NOMEMORY)
        throw std::bad_alloc();
    if (result < 0)
        throw word::Error("The regular expression " + Quoted(m_regex.Pattern()) + " failed: " + Message(result) + ".");
    // ovector holds start/end pairs, pair 0 being the whole match.
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(m_state->data);
    m_start = ovector[0];
    m_end = ovector[1];
    // \K in a lookbehind can end a match before it starts; such a match is empty.
    if (m_end <= m_start)
        return Next(After(m_text, std::max(m_start, m_end)), limit);
    return true;
}

std::u16string RegexSearch::Group(int group) const
{
    const std::uint32_t count = pcre2_get_ovector_count(m_state->data);
    // A negative group, or one past the match data's pairs, gives empty text rather than reading
    // outside the ovector.
    if (group < 0 || static_cast<std::uint32_t>(group) >= count)
        return {};
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(m_state->data);
    const PCRE2_SIZE start = ovector[2 * group];
    const PCRE2_SIZE end = ovector[2 * group + 1];
    // A group that took no part reads PCRE2_UNSET and gives empty text.
    if (start == PCRE2_UNSET || end == PCRE2_UNSET || end <= start)
        return {};
    return m_text.substr(start, end - start);
}

std::size_t RegexSearch::After(const std::u16string& text, std::size_t position)
{
    // A high surrogate followed by a low one is stepped over as one character; a lone surrogate,
    // or the last unit, moves by one. With a pair at 3 and 4, position 3 answers 5.
    if (position + 1 < text.size() && text[position] >= 0xD800 && text[position] <= 0xDBFF
        && text[position + 1] >= 0xDC00 && text[position + 1] <= 0xDFFF)
        return position + 2;
    return position + 1;
}

std::vector<RegexPiece> ParseRegexReplacement(const std::u16string& text, int captureCount)
{
    std::vector<RegexPiece> pieces;
    std::u16string literal;
    // Literal stretches go through Word's caret-code parser, so ^& becomes group 0 and
    // neighbouring literal pieces merge into one.
    auto flush = [&] {
        if (literal.empty())
            return;
        for (word::ReplacementPiece& piece : word::ParseReplacementText(literal)) {
            if (piece.foundText)
                pieces.push_back({0, {}});
            else if (!pieces.empty() && pieces.back().group < 0)
                pieces.back().text += piece.text;
            else
                pieces.push_back({-1, std::move(piece.text)});
        }
        literal.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'$') {
            literal += text[i];
            continue;
        }
        // A $ at the end reads next as 0, which names no group, and the error quotes only the $.
        const char16_t next = i + 1 < text.size() ? text[i + 1] : u'\0';
        if (next == u'$') {
            literal += u'$';
            ++i;
            continue;
        }
        int group = -1;
        if (next == u'&')
            group = 0;
        else if (next >= u'1' && next <= u'9')
            group = next - u'0';
        if (group < 0)
            throw word::Error("The replacement text holds \"" + ToUtf8(text.substr(i, next ? 2 : 1))
                        + "\", which is not a group reference ($1 to $9, $& for the whole match; write $$ for a dollar "
                          "sign).");
        // Only digits 1 to 9 are read; $5 against a pattern with two groups throws "... has 2
        // groups."
        if (group > captureCount)
            throw word::Error("The replacement text holds \"$" + std::to_string(group) + "\", but the regular expression has "
                        + (captureCount == 0
                               ? std::string("no groups")
                               : std::to_string(captureCount) + (captureCount == 1 ? " group" : " groups"))
                        + ".");
        // Flushing first keeps the pieces in the order the text gives them.
        flush();
        pieces.push_back({group, {}});
        ++i;
    }
    flush();
    return pieces;
}

std::u16string ExpandReplacement(const std::vector<RegexPiece>& pieces, const RegexSearch& search)
{
    std::u16string out;
    // Group pieces read the last match of search; a group that took no part adds nothing.
    for (const RegexPiece& piece : pieces)
        out += piece.group < 0 ? piece.text : search.Group(piece.group);
    return out;
}

// Keyed by pattern and case flag, since one pattern compiles differently when caseless. When 512
// are kept the whole map is emptied; callers holding a shared_ptr keep their Regex alive.
std::shared_ptr<const Regex> RegexCache::Compiled(const std::u16string& pattern, bool matchCase)
{
    constexpr std::size_t kKept = 512;
    auto key = std::make_pair(pattern, matchCase);
    if (const auto found = m_kept.find(key); found != m_kept.end())
        return found->second;
    if (m_kept.size() >= kKept)
        m_kept.clear();
    // If compiling throws nothing is stored, so each call with the same invalid pattern throws
    // again.
    auto compiled = std::make_shared<const Regex>(pattern, matchCase);
    m_kept.emplace(std::move(key), compiled);
    return compiled;
}

} // namespace stories
