/*
 * Carries out the text-rewriting document operations: find and replace and its variants, adding
 * text at each paragraph's start or end, removing classes of characters, and collapsing runs of
 * spaces. Each public routine first checks its answers. It then builds a DocumentCycle with
 * statement numbers and passes Run two things. One is a body that drives the word processor's
 * objects through the cycle's numbered steps (Do, Get, Test). The other is a function that works
 * out the same change on a story's plain text as a TextChange. CheckRules tries each rule on a new
 * empty document and reports the first one that fails.
 */
#include "operations/AddRemove.h"

#include "automation/WordAutomation.h"
#include "operations/DocumentCycle.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace operations {

namespace {

constexpr char16_t kPageBreak = 12;
constexpr char16_t kCellEnd = 7;

// The answers a routine needs, all given and none that leaves the document alone.
bool Answered(const QStringList& answers, qsizetype count)
{
    if (answers.size() < count)
        return false;
    for (qsizetype i = 0; i < count; ++i) {
        if (LeavesDocumentAlone(answers[i]))
            return false;
    }
    return true;
}

// Details of a match in a text read through the selection, as the engine gives them for its own searches.
word::FoundMatch MatchAt(const std::u16string& text, std::size_t at, std::size_t length,
                         const std::u16string& replacement)
{
    // The paragraph number is 1-based and counts the marks before at. The offset is measured from
    // start, the first unit after the last mark.
    word::FoundMatch match;
    match.paragraph = 1;
    std::size_t start = 0;
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] == word::kParagraphMark) {
            ++match.paragraph;
            start = i + 1;
        } else if (text[i] == kCellEnd && start == i) {
            start = i + 1;
        }
    }
    match.offset = static_cast<int>(at - start);
    match.text = text.substr(at, length);
    match.replacement = replacement;
    const std::size_t context = word::kMatchContext;
    // The context is up to kMatchContext units on each side, clipped at the ends of the text.
    std::size_t before = at > context ? at - context : 0;
    std::size_t after = std::min(at + length + context, text.size());
    // The context holds whole characters: no half of a surrogate pair at either end.
    auto splits = [&](std::size_t i) {
        return i > 0 && i < text.size() && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF && text[i] >= 0xDC00
               && text[i] <= 0xDFFF;
    };
    // Moving before right and after left by one keeps a surrogate pair whole. The context is then
    // one unit shorter on that side.
    if (splits(before))
        ++before;
    if (splits(after))
        --after;
    match.before = text.substr(before, at - before);
    match.after = text.substr(at + length, after - at - length);
    return match;
}

// Every occurrence, left to right, without overlap; inserted text is not searched again.
// The first `keep` of them are described in the result.
TextChange ReplaceEvery(const std::u16string& text, const std::u16string& find, const std::u16string& replacement,
                        std::size_t keep = 0)
{
    TextChange result;
    // An empty pattern would match at from again and again without advancing, so the text is
    // returned unchanged with no changes.
    if (find.empty()) {
        result.text = text;
        return result;
    }
    result.text.reserve(text.size());
    std::size_t from = 0;
    // Searching resumes at the end of the last match in the text as read. Inserted text is
    // therefore never rescanned, and matches never overlap: "aaa" with "aa" gives one change at 0,
    // leaving "a".
    for (std::size_t at = text.find(find); at != std::u16string::npos; at = text.find(find, from)) {
        result.text.append(text, from, at - from);
        result.text += replacement;
        from = at + find.size();
        ++result.changes;
        // Places are spans of the input text, not of the result.
        result.places.emplace_back(at, from);
        // Every match is counted in changes, but only the first keep are described.
        if (result.matches.size() < keep)
            result.matches.push_back(MatchAt(text, at, find.size(), replacement));
    }
    result.text.append(text, from, std::u16string::npos);
    return result;
}

// ---- the find-and-replace family and the space collapsing ----------------------------

void SetUpFind(core::Procedure& s, const std::shared_ptr<word::Range>& range, int firstStatement,
               const std::u16string& findText, const std::u16string& replacementText, bool matchCase,
               bool& textsAccepted)
{
    // Statement numbers rise by two from firstStatement: the Find object, Text,
    // Replacement.Text, Forward, Wrap, Format, MatchCase, MatchWholeWord,
    // MatchWildcards, MatchSoundsLike, MatchAllWordForms.
    std::shared_ptr<word::Find> find;
    int n = firstStatement;
    s.Do(n, [&] { find = Use(range)->Find(); });
    const bool textSet = s.Do(n += 2, [&] { Use(find)->SetText(findText); });
    const bool replacementSet = s.Do(n += 2, [&] { Use(Use(find)->Replacement())->SetText(replacementText); });
    // Every option is set explicitly, so none of them depends on what the Find held before.
    s.Do(n += 2, [&] { Use(find)->SetForward(true); });
    s.Do(n += 2, [&] { Use(find)->SetWrap(word::wdFindContinue); });
    s.Do(n += 2, [&] { Use(find)->SetFormat(false); });
    s.Do(n += 2, [&] { Use(find)->SetMatchCase(matchCase); });
    s.Do(n += 2, [&] { Use(find)->SetMatchWholeWord(false); });
    s.Do(n += 2, [&] { Use(find)->SetMatchWildcards(false); });
    s.Do(n += 2, [&] { Use(find)->SetMatchSoundsLike(false); });
    s.Do(n += 2, [&] { Use(find)->SetMatchAllWordForms(false); });
    // A search Word refused its texts for must not run with whatever texts it holds.
    textsAccepted = textSet && replacementSet;
}

// settings: the rules run's, which also asks what was skipped and kept; none for the window's routines.
void ReplaceAllInRange(DocumentCycle& cycle, const std::shared_ptr<word::Range>& range, int executeStatement,
                       const ReplaceSettings* settings = nullptr)
{
    // The whole search, including any regex and match settings, runs under the single
    // executeStatement number.
    cycle.Statements().Do(executeStatement, [&] {
        const auto find = Use(Use(range)->Find());
        // The window's routines only count the replacements. The rules run also sets regex, asks
        // for kept matches and records the found details against the range's story type.
        if (!settings) {
            cycle.AddChanges(find->Execute(word::wdReplaceAll));
            return;
        }
        if (settings->regex)
            find->SetMatchRegex(true);
        if (settings->keepMatches > 0)
            find->SetMatchesKept(static_cast<int>(cycle.MatchesWanted()));
        cycle.AddChanges(find->Execute(word::wdReplaceAll));
        cycle.AddFound(range->StoryType(), find->Skipped(), find->Matches());
    });
}

constexpr int kLongestSpaceRun = 100;

TextChange CollapseSpaces(const std::u16string& text)
{
    // Longest runs go first, each one replaced by one space. For example, 250 spaces: the
    // length-100 pass makes 2 changes and leaves 52 spaces, and the length-52 pass makes 1 more,
    // so there are 3 changes in all.
    TextChange result{text, 0};
    for (int length = kLongestSpaceRun; length >= 2; --length) {
        const TextChange pass = ReplaceEvery(result.text, std::u16string(static_cast<std::size_t>(length), u' '), u" ");
        result.text = pass.text;
        result.changes += pass.changes;
    }
    // The places are the runs of spaces of the text as read.
    for (std::size_t at = text.find(u"  "); at != std::u16string::npos; at = text.find(u"  ", at)) {
        // Each maximal run of two or more spaces gives one place [at, end). For example, "a   b"
        // gives (1, 4). At the end of the text, find_first_not_of returns npos, which min turns
        // into the size.
        const std::size_t end = std::min(text.find_first_not_of(u' ', at), text.size());
        result.places.emplace_back(at, end);
        at = end;
    }
    return result;
}

// ---- the line operations -------------------------------------------------------------

enum class LineSide { Beginning, End };

// The characters that end a paragraph's text: its mark, a cell's end, or a section break.
std::size_t EndingLength(const std::u16string& text)
{
    // A mark followed by a cell end counts as 2. A mark or a page break alone counts as 1.
    // Anything else counts as 0.
    const std::size_t size = text.size();
    if (size >= 2 && text[size - 2] == word::kParagraphMark && text[size - 1] == kCellEnd)
        return 2;
    if (size >= 1 && (text[size - 1] == word::kParagraphMark || text[size - 1] == kPageBreak))
        return 1;
    return 0;
}

std::u16string WithoutParagraphMarks(std::u16string text)
{
    std::erase(text, word::kParagraphMark);
    return text;
}

// x at one side of the paragraph's text, its mark (or cell end, or section break) kept last.
std::u16string AddToParagraph(const std::u16string& text, const std::u16string& x, LineSide side)
{
    const std::size_t endingLength = EndingLength(text);
    std::u16string ending = text.substr(text.size() - endingLength);
    // A text with no ending gets a mark, so the result always ends in exactly one ending.
    if (ending.empty())
        ending = std::u16string(1, word::kParagraphMark);
    const std::u16string content = text.substr(0, text.size() - endingLength);
    // Marks inside the content are removed, so the result is one paragraph. For example, "ab" plus
    // a mark, with x "!" at the end, gives "ab!" plus the mark.
    if (side == LineSide::End)
        return WithoutParagraphMarks(content) + x + ending;
    // A leading page break stays first and x goes right after it.
    if (!content.empty() && content[0] == kPageBreak)
        return kPageBreak + x + WithoutParagraphMarks(content.substr(1)) + ending;
    return x + WithoutParagraphMarks(content) + ending;
}

// x once at one side of the selected story's text. A story ending in empty paragraphs has a
// mark last: x then goes after it, into the last paragraph, as Word types it.
TextChange AddToStory(const std::u16string& text, const std::u16string& x, LineSide side)
{
    return {side == LineSide::Beginning ? x + text : text + x, 1};
}

Outcome AddToEachLine(const QString& path, const QString& answer, OperationContext& context, LineSide side)
{
    const bool atEnd = side == LineSide::End;
    const QString routine = atEnd ? QStringLiteral("AddToEndOfEachLine") : QStringLiteral("AddToBeginningOfEachLine");
    // The start side spends two extra statements on its page-break branch. Its header, footer,
    // save and quit numbers are therefore four higher than the end side's.
    CycleNumbers numbers{104, 106, 108, 110, 112, {}, {}, 0, 0};
    if (atEnd) {
        numbers.header = {128, 130, 132, 134, 136, 138, 138, 138, 140};
        numbers.footer = {142, 144, 146, 148, 150, 152, 152, 152, 154};
        numbers.save = 156;
        numbers.quit = 158;
    } else {
        numbers.header = {132, 134, 136, 138, 140, 142, 142, 142, 144};
        numbers.footer = {146, 148, 150, 152, 154, 156, 156, 156, 158};
        numbers.save = 160;
        numbers.quit = 162;
    }
    DocumentCycle cycle(path, context, routine, numbers);
    auto& s = cycle.Statements();
    const std::u16string x = answer.toStdU16String();

    auto body = [&](DocumentCycle& c) {
        auto paragraphRange = [&](int i) { return Use(Use(Use(c.ActiveDocument()->Paragraphs())->Item(i))->Range()); };
        auto paragraphText = [&](int i) { return paragraphRange(i)->Text(); };
        // Counted when the paragraph reads otherwise afterwards: an index's entries stay as they are.
        auto rewrite = [&](int i, const std::u16string& before, const std::u16string& text) {
            paragraphRange(i)->SetText(text);
            if (paragraphText(i) != before)
                c.AddChanges(1);
        };
        auto add = [&](int i, LineSide at) {
            // The text is read before and after the write, so rewrite can tell whether the
            // paragraph really changed.
            const std::u16string before = paragraphText(i);
            rewrite(i, before, AddToParagraph(before, x, at));
        };
        // Without a paragraph count there is nothing to walk.
        const auto count = s.Get<int>(114, [&] { return Use(c.ActiveDocument()->Paragraphs())->Count(); });
        if (!count)
            return;
        // The loop runs to the count read once at the start, even if the edits change how many
        // paragraphs there are.
        for (int i = 1; i <= *count; ++i) {
            c.ProgressStep(116, 118, 120, [&] {
                const int now = Use(c.ActiveDocument()->Paragraphs())->Count();
                if (now == 0)
                    throw word::Error("Division by zero");
                // The current count is reread for each step. The end side truncates the percent
                // and the start side keeps its fraction: for i 1 of 3, that gives 33 versus 33.33.
                const double percent = static_cast<double>(i) / static_cast<double>(now) * 100.0;
                return atEnd ? std::trunc(percent) : percent;
            });
            // A paragraph that is only its mark gets nothing added.
            if (!s.Test(122, [&] { return paragraphText(i) != std::u16string(1, word::kParagraphMark); }))
                continue;
            // Both start-side branches make the same call and differ only in the statement they
            // run under. AddToParagraph itself places x after a leading page break.
            if (atEnd) {
                s.Do(124, [&] { add(i, LineSide::End); });
            } else if (s.Test(124, [&] {
                           const std::u16string text = paragraphText(i);
                           return !text.empty() && text[0] == kPageBreak;
                       })) {
                // Reads afresh: a paragraph whose page-break test failed keeps its first character.
                s.Do(126, [&] { add(i, LineSide::Beginning); });
            } else {
                s.Do(128, [&] { add(i, LineSide::Beginning); });
            }
        }
    };
    return cycle.Run(body, [&](const std::u16string& text) { return AddToStory(text, x, side); });
}

// ---- the character-class removals ----------------------------------------------------

Outcome RemoveCharacters(const QString& path, OperationContext& context, const QString& routine,
                         std::u16string_view charSet, bool keepListed)
{
    const CycleNumbers numbers{100,
                               102,
                               104,
                               106,
                               108,
                               {116, 118, 120, 122, 124, 126, 128, 130, 132},
                               {134, 136, 138, 140, 142, 144, 146, 148, 150},
                               152,
                               154};
    DocumentCycle cycle(path, context, routine, numbers);
    auto filter = [&](const std::u16string& text) {
        // The change is counted as the drop in CodePoints from input to output, and it is marked
        // as a removal.
        TextChange change{FilterCharacters(text, charSet, keepListed), 0};
        change.changes = static_cast<long long>(CodePoints(text) - CodePoints(change.text));
        change.removals = true;
        return change;
    };
    auto body = [&](DocumentCycle& c) {
        auto& s = c.Statements();
        // A story that could not be read is never written back: that would empty it.
        const auto text = s.Get<std::u16string>(110, [&] { return Use(c.ActiveDocument()->Range())->Text(); });
        if (!text)
            return;
        // The filtering runs as its own numbered step. If it fails, nothing is written.
        const auto change = s.Get<TextChange>(112, [&] { return filter(*text); });
        long long made = 0;
        // The characters counted are those gone: what the word processor keeps (a field's result) is not.
        if (change && s.Do(114, [&] {
                Use(c.ActiveDocument()->Range())->SetText(change->text);
                if (change->text != *text)
                    made = ChangesMade(*text, Use(c.ActiveDocument()->Range())->Text(), *change);
            }))
            c.AddChanges(made);
    };
    return cycle.Run(body, filter);
}

} // namespace

// ---- public routines -----------------------------------------------------------------

bool LeavesDocumentAlone(const QString& answer)
{
    return answer.isEmpty();
}

QString GetFileNameFromPath(const QString& path)
{
    // lastIndexOf gives -1 when there is no separator, so cut + 1 is 0 and the whole string is
    // returned. Both '/' and the native separator are tried, and the later one wins.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QDir::separator()));
    return path.mid(cut + 1);
}

namespace {

// ReplaceByFileXY for each rule in turn, in one cycle. settings: nullptr for the window's
// routines, which ask the word processor for nothing beyond Word's own members.
Outcome ReplaceInStories(const QString& path, std::span<const ReplaceRule> rules, const ReplaceSettings* settings,
                         OperationContext& context, const QString& routine)
{
    const CycleNumbers numbers{100,
                               102,
                               104,
                               106,
                               108,
                               {146, 148, 150, 152, 154, 156, 156, 156, 158},
                               {160, 162, 164, 166, 168, 170, 170, 170, 172},
                               174,
                               176};
    // The rules are converted to UTF-16 once, up front. Both the body and the text function index
    // them by the current pass.
    std::vector<std::pair<std::u16string, std::u16string>> texts;
    texts.reserve(rules.size());
    for (const ReplaceRule& rule : rules)
        texts.emplace_back(rule.find.toStdU16String(), rule.replacement.toStdU16String());
    DocumentCycle cycle(path, context, routine, numbers);
    if (settings) {
        // A document with a failure is not saved: the rules after it would be work for nothing.
        cycle.SetPasses(rules.size(), true);
        // A negative keepMatches is clamped to 0 before it is passed on.
        cycle.KeepMatches(static_cast<std::size_t>(std::max(settings->keepMatches, 0)));
    }
    const bool regex = settings && settings->regex;
    auto body = [&](DocumentCycle& c) {
        const auto& [find, replacement] = texts[c.Pass()];
        c.WalkStoryRanges({110, 112, 114, 116, 118, 144}, [&](const std::shared_ptr<word::Range>& range) {
            // In the rules run, once the cycle has failed, the remaining story ranges of this pass
            // are left untouched.
            if (settings && c.Failed())
                return;
            bool textsAccepted = false;
            // Matching is always case-sensitive here, and a range is replaced only when Word
            // accepted both texts.
            SetUpFind(c.Statements(), range, 120, find, replacement, true, textsAccepted);
            if (textsAccepted)
                ReplaceAllInRange(c, range, 142, settings);
        });
    };
    if (regex) {
        // A pattern is no text to look for literally: the page-one header and footer are searched by the engine too.
        cycle.SetSelectionSteps([&](DocumentCycle& c, StoryBox box, int statement) {
            const auto& [find, replacement] = texts[c.Pass()];
            c.Statements().Do(statement, [&] {
                const auto search = Use(Use(Use(c.App()->ActiveWindow())->Selection())->Find());
                search->SetText(find);
                Use(search->Replacement())->SetText(replacement);
                search->SetMatchCase(true);
                search->SetMatchRegex(true);
                if (settings->keepMatches > 0)
                    search->SetMatchesKept(static_cast<int>(c.MatchesWanted()));
                c.AddChanges(search->Execute(word::wdReplaceAll));
                // The found details are filed under the primary header or footer story type,
                // according to which box was searched.
                c.AddFound(box == StoryBox::Header ? word::wdPrimaryHeaderStory : word::wdPrimaryFooterStory,
                           search->Skipped(), search->Matches());
            });
        });
    }
    return cycle.Run(body, [&](const std::u16string& text) {
        const auto& [find, replacement] = texts[cycle.Pass()];
        // The plain-text change uses the same rule as the body for this pass, and describes at
        // most MatchesWanted matches.
        return ReplaceEvery(text, find, replacement, cycle.MatchesWanted());
    });
}

} // namespace

Outcome ReplaceByFileXY(const QString& path, const QString& findText, const QString& replacementText,
                        OperationContext& context)
{
    const ReplaceRule rule{findText, replacementText};
    return ReplaceInStories(path, std::span(&rule, 1), nullptr, context, QStringLiteral("ReplaceByFileXY"));
}

Outcome ReplaceByRules(const QString& path, std::span<const ReplaceRule> rules, const ReplaceSettings& settings,
                       OperationContext& context)
{
    return ReplaceInStories(path, rules, &settings, context, QStringLiteral("ReplaceByRules"));
}

std::optional<RuleFault> CheckRules(word::Provider& provider, std::span<const ReplaceRule> rules,
                                    const ReplaceSettings& settings)
{
    std::optional<RuleFault> fault;
    std::shared_ptr<word::Application> app;
    try {
        // One instance and one blank document serve every rule. Each rule is executed in turn, and
        // checking stops at the first rule whose execution raises an error.
        app = provider.CreateObject();
        const auto document = Use(Use(Use(app)->Documents())->Add());
        for (std::size_t i = 0; i < rules.size() && !fault; ++i) {
            try {
                const auto find = Use(Use(document->Range())->Find());
                find->SetText(rules[i].find.toStdU16String());
                Use(find->Replacement())->SetText(rules[i].replacement.toStdU16String());
                find->SetMatchCase(true);
                find->SetMatchRegex(settings.regex);
                find->Execute(word::wdReplaceAll);
            } catch (const word::Error& error) {
                fault = RuleFault{i, QString::fromUtf8(error.what())};
            }
        }
    } catch (const word::Error& error) {
        // A failure outside any single rule, such as creating the instance or the document, is
        // reported with index rules.size(), one past the last rule.
        fault = RuleFault{rules.size(), QString::fromUtf8(error.what())};
    }
    // The instance is quit whenever it was created, whether or not a rule failed.
    if (app) {
        try {
            app->Quit();
        } catch (const word::Error&) {
            // The empty document is released with the instance anyway.
        }
    }
    return fault;
}

Outcome AddXBeforeEveryY(const QString& path, const QStringList& answers, OperationContext& context)
{
    if (!Answered(answers, 2))
        return {};
    // answers[0] is the text searched for, and the replacement puts answers[1] in front of it. For
    // example, with "b" and "a", every "b" becomes "ab".
    return ReplaceByFileXY(path, answers[0], answers[1] + answers[0], context);
}

Outcome AddXAfterEveryY(const QString& path, const QStringList& answers, OperationContext& context)
{
    if (!Answered(answers, 2))
        return {};
    // The same search as above, but answers[1] goes after each match: with "b" and "a", every "b"
    // becomes "ba".
    return ReplaceByFileXY(path, answers[0], answers[0] + answers[1], context);
}

Outcome RemoveAllSpaces(const QString& path, const QStringList&, OperationContext& context)
{
    return ReplaceByFileXY(path, QStringLiteral(" "), QString(), context);
}

Outcome RemoveBlankLines(const QString& path, const QStringList&, OperationContext& context)
{
    return ReplaceByFileXY(path, QString(QChar(word::kParagraphMark)), QString(), context);
}

Outcome RemoveUserText(const QString& path, const QStringList& answers, OperationContext& context)
{
    if (!Answered(answers, 1))
        return {};
    return ReplaceByFileXY(path, answers[0], QString(), context);
}

Outcome FindAndReplace(const QString& path, const QStringList& answers, OperationContext& context)
{
    if (!Answered(answers, 2))
        return {};
    return ReplaceByFileXY(path, answers[0], answers[1], context);
}

Outcome AddToEndOfEachLine(const QString& path, const QStringList& answers, OperationContext& context)
{
    if (!Answered(answers, 1))
        return {};
    return AddToEachLine(path, answers[0], context, LineSide::End);
}

Outcome AddToBeginningOfEachLine(const QString& path, const QStringList& answers, OperationContext& context)
{
    if (!Answered(answers, 1))
        return {};
    return AddToEachLine(path, answers[0], context, LineSide::Beginning);
}

std::u16string NonAlphaNumericKeptCharacters()
{
    return std::u16string(kNonAlphaNumericKeptCharacters);
}

std::u16string FilterCharacters(std::u16string_view text, std::u16string_view charSet, bool keepListed)
{
    std::u16string result;
    result.reserve(text.size());
    // The test is made per UTF-16 unit, so the two halves of a surrogate pair are tested
    // separately. For example, "a1b" with the digits listed and keepListed false gives "ab".
    for (const char16_t unit : text) {
        const bool listed = charSet.find(unit) != std::u16string_view::npos;
        if (listed == keepListed)
            result += unit;
    }
    return result;
}

Outcome RemoveAlpha(const QString& path, const QStringList&, OperationContext& context)
{
    return RemoveCharacters(path, context, QStringLiteral("RemoveAlpha"), kAlphaCharacters, false);
}

Outcome RemoveNumeric(const QString& path, const QStringList&, OperationContext& context)
{
    return RemoveCharacters(path, context, QStringLiteral("RemoveNumeric"), kNumericCharacters, false);
}

Outcome RemoveAlphaNumeric(const QString& path, const QStringList&, OperationContext& context)
{
    return RemoveCharacters(path, context, QStringLiteral("RemoveAlphaNumeric"), kAlphaNumericCharacters, false);
}

Outcome RemoveNonAlphaNumeric(const QString& path, const QStringList&, OperationContext& context)
{
    // This routine is the reverse of the others: it keeps only the listed characters and drops
    // everything else.
    return RemoveCharacters(path, context, QStringLiteral("RemoveNonAlphaNumeric"), NonAlphaNumericKeptCharacters(),
                            true);
}

Outcome RemoveAllSpacesExceptSingle(const QString& path, const QStringList&, OperationContext& context)
{
    const CycleNumbers numbers{100,
                               102,
                               104,
                               106,
                               108,
                               {150, 152, 154, 156, 158, 160, 160, 160, 162},
                               {164, 166, 168, 170, 172, 174, 174, 174, 176},
                               178,
                               180};
    DocumentCycle cycle(path, context, QStringLiteral("RemoveAllSpacesExceptSingle"), numbers);
    auto body = [&](DocumentCycle& c) {
        c.WalkStoryRanges({110, 112, 114, 116, 118, 148}, [&](const std::shared_ptr<word::Range>& range) {
            // Up to 99 searches per story range, from length 100 down to 2, case-insensitive. This
            // is the same order CollapseSpaces uses on plain text.
            for (int length = kLongestSpaceRun; length >= 2; --length) {
                bool textsAccepted = false;
                SetUpFind(c.Statements(), range, 122, std::u16string(static_cast<std::size_t>(length), u' '), u" ",
                          false, textsAccepted);
                if (textsAccepted)
                    ReplaceAllInRange(c, range, 144);
            }
        });
    };
    // CollapseSpaces computes the same collapse on a story's plain text, with its places taken
    // from the runs as read.
    return cycle.Run(body, CollapseSpaces);
}

} // namespace operations
