#pragma once

// Regular expressions over a story's text, with PCRE2 working on UTF-16 as the
// text is held. A pattern is compiled once and may be searched with on any number
// of texts; each search is bounded by PCRE2's match, depth and heap limits, so a
// pattern that backtracks without end fails with a description instead of hanging.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace stories {

class Regex {
public:
    // ^ and $ match at paragraph starts and ends (after and before a mark, 13), as
    // well as at the ends of the text; . matches anything but a mark. \w, \d and \b
    // know every script. Throws word::Error naming the fault when the pattern is invalid.
    Regex(const std::u16string& pattern, bool matchCase);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    const std::u16string& Pattern() const { return m_pattern; }
    bool MatchCase() const { return m_matchCase; }
    int CaptureCount() const;

private:
    friend class RegexSearch;
    struct Code;
    std::unique_ptr<Code> m_code;
    std::u16string m_pattern;
    bool m_matchCase;
};

// The regular expressions one document is searched with, each compiled once (a rules
// run searches every story with the same few patterns), and no more than a few
// hundred kept at a time.
class RegexCache {
public:
    // Throws word::Error as Regex does.
    std::shared_ptr<const Regex> Compiled(const std::u16string& pattern, bool matchCase);

private:
    std::map<std::pair<std::u16string, bool>, std::shared_ptr<const Regex>> m_kept;
};

// One search through one text, match after match.
class RegexSearch {
public:
    RegexSearch(const Regex& regex, const std::u16string& text);
    ~RegexSearch();
    RegexSearch(const RegexSearch&) = delete;
    RegexSearch& operator=(const RegexSearch&) = delete;

    // Finds the leftmost match that starts at or after from, ends by limit (the text's
    // end by default) and is not empty; false when there is none. Throws word::Error
    // when the pattern runs into the limits. A limit short of the end is no line end.
    bool Next(std::size_t from, std::size_t limit = std::u16string::npos);
    std::size_t Start() const { return m_start; }
    std::size_t End() const { return m_end; }
    // The text of a group of the last match (0: the whole match); empty when the group took no part.
    std::u16string Group(int group) const;

    // The position after the character at position (a surrogate pair counts as one).
    static std::size_t After(const std::u16string& text, std::size_t position);

private:
    struct State;
    const Regex& m_regex;
    const std::u16string& m_text;
    std::unique_ptr<State> m_state;
    std::size_t m_start = 0;
    std::size_t m_end = 0;
};

// A replacement of a regular-expression search: literal characters (with Word's
// caret codes read), $1 ... $9 for a group, $& (or ^&) for the whole match, $$ for a
// dollar sign. Throws word::Error naming a $ code that is unknown or refers to a group
// the pattern does not have.
struct RegexPiece {
    int group = -1; // -1: the literal text
    std::u16string text;
};
std::vector<RegexPiece> ParseRegexReplacement(const std::u16string& text, int captureCount);
std::u16string ExpandReplacement(const std::vector<RegexPiece>& pieces, const RegexSearch& search);

} // namespace stories
