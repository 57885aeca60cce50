/*
 * Drives applications made by a word::Provider through the thirteen text changes and reports what
 * failed. Each change is one Cycle: create an application, open the file, strip frames unless the
 * document is still protected, run the body steps, rewrite the current page header and footer
 * through a text function that mirrors the body change, save over the file and quit. Every call
 * runs inside Steps, which records the exception message and lets the cycle continue, so one
 * broken member does not hide the rest. Helpers also read stories back, escape text for messages,
 * convert files with LibreOffice and write the shared twin .docx.
 */
#include "provider/tests/OfficeDriver.h"

#include "automation/Utf.h"
#include "automation/Word1.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/OfficeConvert.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace officetest {

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// Code 7: a paragraph ending in "\r" followed by this is taken by AddToParagraph as a
// two-character ending that must stay last.
constexpr char16_t kCellEnd = 7;
// Code 12, the form feed: counts as a paragraph ending, and when it leads a paragraph the added
// text goes after it.
constexpr char16_t kPageBreak = 12;

// Replaces matches left to right without overlap, as "aaa" with "aa" to "b" gives "ba". An empty
// find returns the text unchanged, since finding it would never move `from` forward and the loop
// would not end.
std::u16string ReplaceEvery(const std::u16string& text, const std::u16string& find, const std::u16string& with)
{
    if (find.empty())
        return text;
    std::u16string result;
    std::size_t from = 0;
    for (std::size_t at = text.find(find); at != std::u16string::npos; at = text.find(find, from)) {
        result.append(text, from, at - from);
        result += with;
        from = at + find.size();
    }
    result.append(text, from, std::u16string::npos);
    return result;
}

// With keepListed only characters in set survive, otherwise they are dropped: "a1b" with kDigits
// and false gives "ab". It tests single UTF-16 units, so surrogate halves are never in these sets.
std::u16string Filter(const std::u16string& text, const std::u16string& set, bool keepListed)
{
    std::u16string result;
    for (const char16_t c : text)
        if ((set.find(c) != std::u16string::npos) == keepListed)
            result += c;
    return result;
}

// ASCII letters only: accented letters count as neither alpha nor digits.
const std::u16string kAlpha = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const std::u16string kDigits = u"0123456789";

// Runs a step as the routines do: a failure is noted and the cycle goes on.
struct Steps {
    // The message of each failed step, in the order the steps ran.
    std::vector<std::string> failures;
    // Answers true when f returned; only std::exception is caught, so any other throw leaves the
    // cycle.
    template <typename F>
    bool operator()(F&& f)
    {
        try {
            f();
            return true;
        } catch (const std::exception& e) {
            failures.emplace_back(e.what());
            return false;
        }
    }
};

using TextFunction = std::function<std::u16string(const std::u16string&)>;
using BodySteps = std::function<void(word::Application&, Steps&)>;

// Without an application nothing more can run, not even Quit, so the failures are answered at
// once. An unopened or still protected document skips everything up to Quit.
std::vector<std::string> Cycle(word::Provider& provider, const fs::path& path, const BodySteps& body,
                               const TextFunction& headerFooter)
{
    Steps step;
    std::shared_ptr<word::Application> app;
    std::shared_ptr<word::Document> document;
    step([&] { app = provider.CreateObject(); });
    if (!app)
        return step.failures;
    step([&] { document = app->Documents()->Open(path); });
    if (document && !automation::IsStillProtected(document).stillProtected) {
        step([&] { automation::RemoveFrames(document); });
        body(*app, step);
        // Header, then footer: the view is put in print view so the seek works, the whole story is
        // selected and typed over with headerFooter of its text, then the view type kept
        // beforehand is restored.
        for (const int seek : {word::wdSeekCurrentPageHeader, word::wdSeekCurrentPageFooter}) {
            // Stays 0 when reading the view type fails, and 0 is then what SetType restores.
            int kept = 0;
            step([&] { kept = app->ActiveWindow()->ActivePane()->View()->Type(); });
            step([&] { app->ActiveWindow()->ActivePane()->View()->SetType(word::wdPrintView); });
            step([&] { app->ActiveWindow()->ActivePane()->View()->SetSeekView(seek); });
            step([&] { app->Selection()->WholeStory(); });
            step([&] {
                const auto selection = app->ActiveWindow()->Selection();
                selection->TypeText(headerFooter(selection->Text()));
            });
            step([&] { app->ActiveWindow()->ActivePane()->View()->SetType(kept); });
        }
        // Saves over the file that was opened, in the format chosen by its path.
        step([&] { app->ActiveDocument()->SaveAs(path); });
    }
    step([&] { app->Quit(); });
    return step.failures;
}

// Walks every story by 1-based position and each linked story after it through NextStoryRange.
// With passes above 1, find and replacement are ignored: pass p replaces runs of 100 - p spaces by
// one space, so 99 passes search lengths 100 down to 2, longest first.
void ReplaceInEveryStory(word::Application& app, Steps& step, const std::u16string& find,
                         const std::u16string& replacement, bool matchCase, int passes = 1)
{
    std::shared_ptr<word::StoryRanges> collection;
    step([&] { collection = app.ActiveDocument()->StoryRanges(); });
    if (!collection)
        return;
    // Count is read again on every round of the loop.
    for (int position = 1; position <= collection->Count(); ++position) {
        for (auto range = collection->Item(position); range; range = range->NextStoryRange()) {
            for (int pass = 0; pass < passes; ++pass) {
                const std::u16string text
                    = passes == 1 ? find : std::u16string(static_cast<std::size_t>(100 - pass), u' ');
                const std::u16string with = passes == 1 ? replacement : u" ";
                // One step per pass and story, so a failing story does not stop the others.
                step([&] {
                    auto f = range->Find();
                    f->SetText(text);
                    f->Replacement()->SetText(with);
                    f->SetForward(true);
                    f->SetWrap(word::wdFindContinue);
                    f->SetFormat(false);
                    f->SetMatchCase(matchCase);
                    f->SetMatchWholeWord(false);
                    f->SetMatchWildcards(false);
                    f->SetMatchSoundsLike(false);
                    f->SetMatchAllWordForms(false);
                    range->Find()->Execute(word::wdReplaceAll);
                });
            }
        }
    }
}

// Splits a paragraph's text into content and ending ("\r" with kCellEnd, "\r", a page break, or
// none, then "\r" is supplied) and drops every other "\r" inside. For u"\fPage 3\r" and "[" at the
// start: ending "\r", content "\fPage 3", result "\f[Page 3\r"; "c1 x\r\a" with "]" at the end
// gives "c1 x]\r\a".
std::u16string AddToParagraph(const std::u16string& text, const std::u16string& x, bool atEnd)
{
    std::size_t endingLength = 0;
    const std::size_t size = text.size();
    if (size >= 2 && text[size - 2] == u'\r' && text[size - 1] == kCellEnd)
        endingLength = 2;
    else if (size >= 1 && (text[size - 1] == u'\r' || text[size - 1] == kPageBreak))
        endingLength = 1;
    // With endingLength 0 this is the empty string.
    std::u16string ending = text.substr(size - endingLength);
    if (ending.empty())
        ending = u"\r";
    std::u16string content = text.substr(0, size - endingLength);
    std::erase(content, u'\r');
    if (atEnd)
        return content + x + ending;
    if (!content.empty() && content[0] == kPageBreak)
        return kPageBreak + x + content.substr(1) + ending;
    return x + content + ending;
}

// The paragraph count is read once; each paragraph is fetched afresh for every access, and a
// paragraph holding only "\r" is left untouched.
std::vector<std::string> AddToEachLine(word::Provider& provider, const fs::path& path, const std::u16string& x,
                                       bool atEnd)
{
    auto body = [&](word::Application& app, Steps& step) {
        int count = 0;
        step([&] { count = app.ActiveDocument()->Paragraphs()->Count(); });
        for (int i = 1; i <= count; ++i) {
            step([&] {
                auto range = [&] { return app.ActiveDocument()->Paragraphs()->Item(i)->Range(); };
                if (range()->Text() == u"\r")
                    return;
                range()->SetText(AddToParagraph(range()->Text(), x, atEnd));
            });
        }
    };
    // The header or footer story is treated as one line: x goes before all of it, or before its
    // final "\r", as "Foot\r" to "Foot]\r".
    auto story = [&](const std::u16string& text) {
        if (!atEnd)
            return x + text;
        const std::size_t end = !text.empty() && text.back() == u'\r' ? text.size() - 1 : text.size();
        return text.substr(0, end) + x + text.substr(end);
    };
    return Cycle(provider, path, body, story);
}

// The whole main range is read, filtered and written back in one step, and the header and footer
// get the same filter.
std::vector<std::string> RemoveCharacters(word::Provider& provider, const fs::path& path, const std::u16string& set,
                                          bool keepListed)
{
    auto body = [&](word::Application& app, Steps& step) {
        step([&] {
            const std::u16string text = app.ActiveDocument()->Range()->Text();
            app.ActiveDocument()->Range()->SetText(Filter(text, set, keepListed));
        });
    };
    return Cycle(provider, path, body, [&](const std::u16string& text) { return Filter(text, set, keepListed); });
}

} // namespace

// Built once, on first call. Fields are name, x, y; the last five carry no texts, since RunChange
// uses its own character sets for them.
const std::vector<Change>& TheThirteenChanges()
{
    static const std::vector<Change> changes = {
        {"AddXBeforeEveryY", u"<", u"a"},
        {"AddXAfterEveryY", u">", u"e"},
        {"RemoveAllSpaces", u"", u" "},
        {"RemoveBlankLines", u"", u"\r"},
        {"RemoveUserText", u"", u"ta"},
        {"FindAndReplace", u"B^tE", u"be"},
        {"AddToEndOfEachLine", u"]", u""},
        {"AddToBeginningOfEachLine", u"[", u""},
        {"RemoveAlpha", u"", u""},
        {"RemoveNumeric", u"", u""},
        {"RemoveAlphaNumeric", u"", u""},
        {"RemoveNonAlphaNumeric", u"", u""},
        {"RemoveAllSpacesExceptSingle", u"", u""},
    };
    return changes;
}

// Picks the cycle by name; an unknown name throws std::logic_error.
std::vector<std::string> RunChange(word::Provider& provider, const Change& change, const fs::path& path)
{
    const std::string& n = change.name;
    // Case-sensitive replace in every story, mirrored by ReplaceEvery on the header and footer
    // text.
    auto replace = [&](const std::u16string& find, const std::u16string& with) {
        return Cycle(
            provider, path,
            [&](word::Application& app, Steps& step) { ReplaceInEveryStory(app, step, find, with, true); },
            [&](const std::u16string& text) { return ReplaceEvery(text, find, with); });
    };
    // With the table's answers, every "a" becomes "<a".
    if (n == "AddXBeforeEveryY")
        return replace(change.y, change.x + change.y);
    if (n == "AddXAfterEveryY")
        return replace(change.y, change.y + change.x);
    if (n == "RemoveAllSpaces" || n == "RemoveBlankLines" || n == "RemoveUserText")
        return replace(change.y, u"");
    if (n == "FindAndReplace")
        return replace(change.y, change.x);
    if (n == "AddToEndOfEachLine")
        return AddToEachLine(provider, path, change.x, true);
    if (n == "AddToBeginningOfEachLine")
        return AddToEachLine(provider, path, change.x, false);
    if (n == "RemoveAlpha")
        return RemoveCharacters(provider, path, kAlpha, false);
    if (n == "RemoveNumeric")
        return RemoveCharacters(provider, path, kDigits, false);
    if (n == "RemoveAlphaNumeric")
        return RemoveCharacters(provider, path, kAlpha + kDigits, false);
    // Keeps letters, digits, space, CR, LF and tab; cell marks, page breaks and all other
    // characters go.
    if (n == "RemoveNonAlphaNumeric")
        return RemoveCharacters(provider, path, kAlpha + kDigits + u" \r\n\t", true);
    // Body and header/footer both collapse runs longest first; a run of 150 spaces becomes 51 at
    // length 100, then one at length 51.
    if (n == "RemoveAllSpacesExceptSingle") {
        return Cycle(
            provider, path,
            [&](word::Application& app, Steps& step) { ReplaceInEveryStory(app, step, {}, {}, false, 99); },
            [](const std::u16string& text) {
                std::u16string result = text;
                // The loop ends once length drops below 2, so the unsigned count never wraps.
                for (std::size_t length = 100; length >= 2; --length)
                    result = ReplaceEvery(result, std::u16string(length, u' '), u" ");
                return result;
            });
    }
    throw std::logic_error("no change " + n);
}

// Each call makes a new application from the provider for the read.
StoryTexts ReadStories(word::Provider& provider, const fs::path& path)
{
    return testsupport::ReadStories(*provider.CreateObject(), path);
}

// Drops text-frame stories that are exactly "\r", and the frame entry itself when none is left;
// the stories are taken by value and answered changed.
StoryTexts WithoutEmptyFrames(StoryTexts stories)
{
    if (const auto frames = stories.byType.find(word::wdTextFrameStory); frames != stories.byType.end()) {
        std::erase(frames->second, std::u16string(u"\r"));
        if (frames->second.empty())
            stories.byType.erase(frames);
    }
    return stories;
}

std::string Readable(const std::u16string& text)
{
    std::string out;
    for (const char16_t c : text) {
        switch (c) {
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        case 7: out += "\\a"; break;
        case 11: out += "\\v"; break;
        case 12: out += "\\f"; break;
        default:
            if (c < 32 || c > 126) {
                char buffer[12];
                std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

// An empty path from ConvertWithOffice is taken to mean no office was found.
fs::path Convert(const fs::path& source, const std::string& extension, const fs::path& outDir)
{
    const fs::path result = ConvertWithOffice(source, extension, outDir);
    if (result.empty())
        throw std::runtime_error("no LibreOffice to convert " + source.string());
    return result;
}

namespace {

// A numbering field (SEQ) with its result: read the same by every back end, where a page
// number is what the office's layout has got to when it is read (0 at first).
std::string NumberingField(const std::string& result)
{
    // Field begin, SEQ instruction, separator, result run and end: the result is written as a
    // plain run, so it is what a reader sees before any update.
    return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> SEQ Item \\* ARABIC "
           "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
           + R(result) + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

} // namespace

// One office run for every source, with its own user profile under outDir so other office settings
// are not used. The exit code is checked first, then each expected output: outDir, the source's
// file name, the new extension.
void ConvertEach(const std::vector<fs::path>& sources, const std::string& extension, const fs::path& outDir)
{
    const fs::path office = OfficeProgram();
    if (office.empty())
        throw std::runtime_error("no LibreOffice to convert with");
    std::string command = "'" + office.string() + "' --headless --norestore -env:UserInstallation=file://"
                          + (outDir / "converter-profile").string() + " --convert-to " + extension + " --outdir '"
                          + outDir.string() + "'";
    for (const fs::path& source : sources)
        command += " '" + source.string() + "'";
    // Output is discarded; only a non-zero exit status reports failure.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("LibreOffice could not convert to " + extension + ": " + command);
    for (const fs::path& source : sources)
        if (!fs::exists(outDir / fs::path(source.filename()).replace_extension(extension)))
            throw std::runtime_error("LibreOffice could not convert " + source.string() + " to " + extension);
}

void WriteTwinDocument(const fs::path& path)
{
    DocxSpec spec;
    // A run holding only a tab, so the tab sits between the words it separates.
    const std::string tab = "<w:r><w:tab/></w:r>";
    // Opens a cell of fixed width 2000 dxa; each use is closed after its paragraph.
    const std::string cell = "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>";
    spec.body
        = P(R("Alpha  beta, ") + R("Bold7", "<w:b/>") + R(" and") + tab + R("gamma ") + R("Ital8", "<w:i/>") + R("."))
          + "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/>"
            "<w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr>"
          + cell + Para("c1 x") + "</w:tc>" + cell + Para("d\xC3\xA9j\xC3\xA0 9") + "</w:tc></w:tr></w:tbl>"
          + P("<w:r><w:br w:type=\"page\"/></w:r>" + R("Page 3")) + P("")
          + P(R("See")
              + "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:footnoteReference w:id=\"1\"/></w:r>"
              + R("   end; 100%!"))
          + P(R("Line one") + "<w:r><w:br/></w:r>" + R("line two, table  beta"))
          + P(R("Box:") + FloatingTextBox("1", "In  box 4"))
          // Characters outside the Basic Multilingual Plane (an emoji, Gothic, CJK Extension B)
          // and a combining sequence, before, inside and after what the changes look for.
          + Para(word::ToUtf8(u"Smile \U0001F600a\U00010330 then\U0001F600 the \U00010331\U00010332 end, "
                              u"\U00020000ta\U00020001 be\U0001F600 cafe\u0301  ok 7."))
          + P(R("Numbered ") + NumberingField("1") + R(" here."))
          + P("<w:commentRangeStart w:id=\"0\"/>" + R("Commented")
              + "<w:commentRangeEnd w:id=\"0\"/>"
                "<w:r><w:commentReference w:id=\"0\"/></w:r>")
          + Para("Last.");
    // Header and footer carry double spaces, letters, digits and characters outside the BMP, so
    // every change also has something to do there.
    spec.header = Para(word::ToUtf8(u"Head  1 \u00E9 beta \U0001F600a"));
    spec.footer = Para(word::ToUtf8(u"Foot  2! date \U00010330e"));
    // Id 1 matches the footnoteReference in the body.
    spec.footnotes = "<w:footnote w:id=\"1\"><w:p><w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>"
                     "<w:footnoteRef/></w:r>"
                     + R(" Note  5 beta.") + "</w:p></w:footnote>";
    // Id 0 matches the comment range start, end and reference in the body.
    spec.comments = "<w:comment w:id=\"0\" w:author=\"A\" w:date=\"2020-01-01T00:00:00Z\" w:initials=\"A\"><w:p>"
                    "<w:r><w:annotationRef/></w:r>"
                    + R("Remark  6 tea") + "</w:p></w:comment>";
    WriteDocx(path, spec);
}

} // namespace officetest
