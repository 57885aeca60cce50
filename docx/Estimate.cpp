#include "docx/Estimate.h"

#include "automation/FileFormat.h"
#include "automation/Utf.h"
#include "automation/WordAutomation.h"
#include "stories/RegexFind.h"
#include "stories/ZipPackage.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace docx {

namespace {

using Kind = word::ChangeCost::Edits;

// The main part is read this far; the shapes of a document repeat long before.
constexpr std::size_t kSampleBytes = 8 << 20;
// Of a longer read, windows spread over it are scanned, each from a paragraph's start:
// a document's start (a title page, a table of contents) is not taken for all of it.
constexpr std::size_t kWindows = 8;
constexpr std::size_t kWindowBytes = 32 << 10;
// Paragraphs nest in text boxes a level or two; deeper ones (hostile input) add their text
// to the deepest kept, so that what is held stays small.
constexpr std::size_t kNesting = 64;

bool EndsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string MainPartName(const stories::ZipDirectory& zip)
{
    pugi::xml_document doc;
    if (!zip.ReadXml("_rels/.rels", 1 << 20, doc))
        return {};
    for (const pugi::xml_node rel : doc.document_element().children()) {
        const std::string_view name = rel.name();
        if (!EndsWith(name, "Relationship") || (name.size() > 12 && name[name.size() - 13] != ':'))
            continue;
        if (EndsWith(rel.attribute("Type").value(), "/officeDocument")) {
            std::string target = rel.attribute("Target").value();
            target.erase(0, target.find_first_not_of('/'));
            return target;
        }
    }
    return {};
}

// Whether the settings beside the main part turn on Track Changes.
bool TracksChanges(const stories::ZipDirectory& zip, const std::string& mainPart)
{
    const std::string name = mainPart.substr(0, mainPart.rfind('/') + 1) + "settings.xml";
    std::string read;
    std::string_view settings;
    if (const auto whole = zip.Unpacked(name, 4 << 20))
        settings = *whole;
    else
        settings = read = zip.Read(name, 4 << 20).value_or(std::string());
    constexpr std::string_view kTag = "<w:trackRevisions";
    for (std::size_t at = settings.find(kTag); at != std::string::npos; at = settings.find(kTag, at + 1)) {
        const std::string_view tag = settings.substr(at, settings.find('>', at) - at);
        const bool off = tag.find("w:val=\"0\"") != std::string_view::npos
                         || tag.find("w:val=\"false\"") != std::string_view::npos
                         || tag.find("w:val=\"off\"") != std::string_view::npos;
        if (!off)
            return true;
    }
    return false;
}

// Places a change edits in one paragraph's text: adjacent edits make one place, as
// they make one revision.
struct Places {
    double lines = 0, joins = 0, splits = 0, removals = 0, others = 0, characters = 0;
    double touched = 0; // paragraphs with any place
    double removalTouched = 0; // paragraphs with a removal
    double longest = 0; // characters of the longest paragraph whose text is set anew
    double longestUntouched = 0; // characters of the longest paragraph read and left as it is
};

// A paragraph's text as the file holds it (UTF-8, entities as written), in UTF-16 units.
double Units(std::string_view text)
{
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xC0) != 0x80;
        units += byte >= 0xF0; // a character beyond the BMP is a surrogate pair
    }
    return double(units);
}

bool HasMark(const std::u16string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == word::kParagraphMark
            || (text[i] == u'^' && i + 1 < text.size() && (text[i + 1] == u'p' || text[i + 1] == u'P')))
            return true;
    }
    return false;
}

// One replacement as the sample is searched for it: plain text as the file writes it
// (letters folded as ASCII, which is all a search without case needs of most texts), or an
// expression over the paragraph's text.
struct Rule {
    std::string find; // folded, escaped as in XML text
    std::unique_ptr<stories::Regex> regex;
    bool join = false; // finds a paragraph mark: the text itself stays as it is
    enum class Becomes { Split, Nothing, Other } becomes = Becomes::Other;
};

char Folded(char c)
{
    return static_cast<unsigned char>(c - 'A') < 26 ? static_cast<char>(c + ('a' - 'A')) : c;
}

std::string Escaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += Folded(c);
        }
    }
    return out;
}

// Counts the places of the change in each paragraph's text.
class Counter {
public:
    explicit Counter(const word::ChangeCost& change) : m_change(change)
    {
        for (const char16_t c : change.characters) {
            if (c < 0x80)
                m_listed[c] = true;
            else
                m_listedBeyondAscii = true;
        }
        for (const auto& [find, replacement] : change.replacements) {
            Rule rule;
            rule.join = !change.regex && HasMark(find);
            rule.becomes = HasMark(replacement)  ? Rule::Becomes::Split
                           : replacement.empty() ? Rule::Becomes::Nothing
                                                 : Rule::Becomes::Other;
            if (change.regex) {
                try {
                    rule.regex = std::make_unique<stories::Regex>(find, false);
                } catch (const word::Error&) {
                    continue; // the run refuses it before any document
                }
            } else {
                rule.find = Escaped(word::ToUtf8(find));
            }
            m_rules.push_back(std::move(rule));
        }
    }

    void Count(std::string_view text, Places& places)
    {
        double found = 0;
        switch (m_change.edits) {
        case Kind::LineStart:
        case Kind::LineEnd:
            places.lines += 1;
            Longest(places.longest, text);
            found = 1;
            break;
        case Kind::RemoveCharacters:
        case Kind::KeepCharacters: {
            const bool keep = m_change.edits == Kind::KeepCharacters;
            found = double(Spans(text, [&](unsigned char c) { return Listed(c) != keep; }));
            places.characters += found;
            if (found > 0)
                Longest(places.longest, text);
            break;
        }
        case Kind::CollapseSpaces:
            found = double(Spans(
                text, [](unsigned char c) { return c == ' '; }, 2));
            places.others += found;
            break;
        case Kind::Replace:
            for (const Rule& rule : m_rules) {
                if (rule.join) {
                    places.joins += 1;
                    continue;
                }
                const double n = double(rule.regex ? RegexMatches(text, *rule.regex) : Matches(text, rule.find));
                found += n;
                if (rule.becomes == Rule::Becomes::Split)
                    places.splits += n;
                else if (rule.becomes == Rule::Becomes::Nothing) {
                    places.removals += n;
                    places.removalTouched += n > 0;
                } else
                    places.others += n;
            }
            break;
        }
        places.touched += found > 0;
        if (found == 0)
            Longest(places.longestUntouched, text);
    }

private:
    // A text's units are never more than its bytes: most texts are passed by unread.
    static void Longest(double& longest, std::string_view text)
    {
        if (double(text.size()) > longest)
            longest = std::max(longest, Units(text));
    }

    bool Listed(unsigned char c) const { return c < 0x80 ? m_listed[c] : m_listedBeyondAscii; }

    // Runs of at least `least` edited bytes; a character's bytes all go one way.
    static std::size_t Spans(std::string_view text, const auto& edited, std::size_t least = 1)
    {
        std::size_t spans = 0, run = 0;
        for (const char c : text) {
            if (edited(static_cast<unsigned char>(c))) {
                ++run;
                continue;
            }
            spans += run >= least;
            run = 0;
        }
        return spans + (run >= least);
    }

    // Matches without case (ASCII's), adjacent ones as one place.
    static std::size_t Matches(std::string_view text, const std::string& find)
    {
        const std::size_t length = find.size();
        if (length == 0 || text.size() < length)
            return 0;
        const char* const t = text.data();
        const std::size_t last = text.size() - length;
        // Where the first byte can match, found with memchr: in either case, for a letter.
        const char first = find[0];
        const char upper = static_cast<unsigned char>(first - 'a') < 26 ? static_cast<char>(first - ('a' - 'A')) : first;
        const auto next = [&](char c, std::size_t from) {
            const void* hit = from <= last ? std::memchr(t + from, c, last + 1 - from) : nullptr;
            return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - t) : std::string::npos;
        };
        std::size_t lowerAt = next(first, 0), upperAt = upper == first ? std::string::npos : next(upper, 0);
        std::size_t places = 0, end = std::string::npos;
        for (;;) {
            const std::size_t i = std::min(lowerAt, upperAt);
            if (i == std::string::npos)
                break;
            std::size_t k = 1;
            while (k < length && Folded(t[i + k]) == find[k])
                ++k;
            std::size_t from = i + 1;
            if (k == length) {
                places += i != end;
                end = i + length;
                from = end;
            }
            if (lowerAt < from)
                lowerAt = next(first, from);
            if (upperAt < from)
                upperAt = next(upper, from);
        }
        return places;
    }

    static std::size_t RegexMatches(std::string_view text, const stories::Regex& regex)
    {
        const std::u16string units = word::ToUtf16(text);
        std::size_t places = 0, end = std::u16string::npos;
        try {
            stories::RegexSearch search(regex, units);
            for (std::size_t from = 0; search.Next(from); from = search.End()) {
                places += search.Start() != end;
                end = search.End();
            }
        } catch (const word::Error&) {
            // past the search's limits: what was found so far
        }
        return places;
    }

    const word::ChangeCost& m_change;
    std::array<bool, 128> m_listed{};
    bool m_listedBeyondAscii = false;
    std::vector<Rule> m_rules;
};

// What the sample of the main part holds, counted as its bytes are scanned.
struct Shape {
    std::uint64_t elements = 0, runs = 0, runElements = 0, paragraphs = 0, propertyElements = 0;
    Places places;
    std::size_t bytes = 0;
};

// Where the next c is at or after `from`; n when there is none. The next tag's '<' is most
// often the byte after a '>', and is looked at here; longer stretches (text, attributes) go
// to memchr.
inline std::size_t Next(const char* p, std::size_t from, std::size_t n, char c)
{
    if (from >= n || p[from] == c)
        return std::min(from, n);
    const void* hit = std::memchr(p + from, c, n - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - p) : n;
}

// The elements the scan tells apart; all others are only counted.
enum class Name { Other, Paragraph, Run, ParagraphProperties, Text };

// The name at `at` (just past "<" or "</"), as far as the scan tells names apart.
inline Name NameAt(const char* p, std::size_t at, std::size_t n)
{
    if (at + 3 >= n || p[at] != 'w' || p[at + 1] != ':')
        return Name::Other;
    const auto ends = [&](std::size_t i) {
        return i >= n || p[i] == '>' || p[i] == '/' || p[i] == ' ' || p[i] == '\t' || p[i] == '\n' || p[i] == '\r';
    };
    switch (p[at + 2]) {
    case 'p':
        if (ends(at + 3))
            return Name::Paragraph;
        return at + 5 < n && p[at + 3] == 'P' && p[at + 4] == 'r' && ends(at + 5) ? Name::ParagraphProperties
                                                                                  : Name::Other;
    case 'r': return ends(at + 3) ? Name::Run : Name::Other;
    case 't': return ends(at + 3) ? Name::Text : Name::Other;
    default: return Name::Other;
    }
}

// Tags are found by their '<' and told by their first bytes; nothing is checked, since the
// figure only sizes the work and opening checks the part. An attribute holds no '<', so
// the next tag is the next '<' that is not in a comment. The outermost paragraph the bytes
// end in is handed back in `carried` (true) rather than counted; `continues`: the bytes
// start inside that paragraph, in its text when the first tag closes a text or there is none.
bool Scan(std::string_view xml, Counter& counter, Shape& shape, std::string& carried, bool continues)
{
    shape.bytes += xml.size();
    std::vector<std::string> texts; // of the paragraphs being read (text boxes nest them), reused
    std::size_t open = 0; // paragraphs open, of which the first kNesting have a text of their own
    const auto text = [&]() -> std::string& { return texts[std::min(open, kNesting) - 1]; };
    std::uint64_t elements = 0, runs = 0, runElements = 0, paragraphs = 0, propertyElements = 0;
    std::uint64_t inRun = 0, inProperties = 0, inText = 0;
    const char* const p = xml.data();
    const std::size_t n = xml.size();
    if (continues) {
        texts.push_back(std::move(carried));
        open = 1;
        const std::size_t first = xml.find('<');
        const Name closed = first + 1 < n && p[first + 1] == '/' ? NameAt(p, first + 2, n) : Name::Other;
        inText = first == std::string_view::npos || closed == Name::Text;
        inRun = inText || closed == Name::Run;
    }
    auto end = [&](Name name) {
        switch (name) {
        case Name::Paragraph:
            if (open > kNesting)
                --open;
            else if (open > 0)
                counter.Count(texts[--open], shape.places);
            break;
        case Name::Run: inRun -= inRun > 0; break;
        case Name::ParagraphProperties: inProperties -= inProperties > 0; break;
        case Name::Text: inText -= inText > 0; break;
        case Name::Other: break;
        }
    };
    std::size_t at = 0;
    while (at < n) {
        const std::size_t tag = Next(p, at, n, '<');
        if (inText > 0 && open > 0)
            text().append(p + at, tag - at);
        if (tag + 1 >= n)
            break;
        const char first = p[tag + 1];
        if (first == '/') {
            end(NameAt(p, tag + 2, n));
            at = tag + 2;
            continue;
        }
        if (first == '!' || first == '?') {
            // A comment, a declaration or a processing instruction; text in CDATA is not counted.
            const bool comment = xml.compare(tag, 4, "<!--") == 0;
            const std::size_t close = comment ? xml.find("-->", tag + 4) : xml.find('>', tag + 2);
            at = close == std::string_view::npos ? n : close + (comment ? 3 : 1);
            continue;
        }
        ++elements;
        const Name name = NameAt(p, tag + 1, n);
        at = tag + 1;
        if (name != Name::Other) {
            switch (name) {
            case Name::Paragraph:
                if (open < kNesting) {
                    if (texts.size() == open)
                        texts.emplace_back();
                    texts[open].clear();
                }
                ++open;
                ++paragraphs;
                break;
            case Name::Run:
                ++runs;
                ++inRun;
                break;
            case Name::ParagraphProperties: ++inProperties; break;
            default: ++inText; break;
            }
            const std::size_t gt = Next(p, tag, n, '>');
            at = gt + 1;
            runElements += inRun > 0;
            propertyElements += inProperties > 0;
            if (gt < n && p[gt - 1] == '/')
                end(name);
            continue;
        }
        runElements += inRun > 0;
        propertyElements += inProperties > 0;
    }
    // The bytes end inside these: the nested ones are counted as they are so far.
    for (open = std::min(open, kNesting); open > 1;)
        counter.Count(texts[--open], shape.places);
    if (open == 1)
        carried = std::move(texts[0]);
    shape.elements += elements;
    shape.runs += runs;
    shape.runElements += runElements;
    shape.paragraphs += paragraphs;
    shape.propertyElements += propertyElements;
    return open == 1;
}

// Where the next paragraph starts at or after `at`; the end when none does.
std::size_t ParagraphStart(std::string_view xml, std::size_t at)
{
    for (at = xml.find("<w:p", at); at != std::string_view::npos; at = xml.find("<w:p", at + 4)) {
        if (at + 4 < xml.size() && (xml[at + 4] == '>' || xml[at + 4] == ' ' || xml[at + 4] == '/'))
            return at;
    }
    return xml.size();
}

Shape ScanSample(std::string_view sample, Counter& counter)
{
    Shape shape;
    std::string carried; // the paragraph the last window ended in
    bool pending = false;
    if (sample.size() <= kWindows * kWindowBytes) {
        pending = Scan(sample, counter, shape, carried, false);
    } else {
        std::size_t scanned = 0; // the end of the window before: windows do not overlap
        for (std::size_t i = 0; i < kWindows; ++i) {
            const std::size_t at = std::max(scanned, sample.size() / kWindows * i);
            // In a paragraph longer than a window, the window reads on in it where it falls,
            // and its text so far goes on: a paragraph is as long as what is read of it.
            const bool continues = pending && ParagraphStart(sample, scanned) >= at + kWindowBytes;
            const std::size_t start = i == 0 || continues ? at : ParagraphStart(sample, at);
            if (pending && !continues) {
                counter.Count(carried, shape.places);
                pending = false;
            }
            if (start >= sample.size())
                break;
            const std::string_view window = sample.substr(start, kWindowBytes);
            pending = Scan(window, counter, shape, carried, continues);
            scanned = start + window.size();
        }
    }
    // The sample ends inside it: it is counted as it is so far.
    if (pending)
        counter.Count(carried, shape.places);
    return shape;
}

std::uint64_t Estimate(const Shape& shape, double scale, std::uint64_t mainBytes, std::uint64_t otherXml,
                       std::uint64_t fileBytes, bool recorded, Kind kind)
{
    const Places& p = shape.places;
    // Elements a run and a paragraph's properties carry beyond the plainest run: an edit
    // that splits or records a run copies them.
    const double run = shape.runs > 0 ? std::max(0.0, double(shape.runElements) / double(shape.runs) - 2) : 0;
    const double properties = shape.paragraphs > 0 ? double(shape.propertyElements) / double(shape.paragraphs) : 0;
    // Bytes a place costs, from bench/memory_bench.py's shapes: the parsed tree, the
    // text model, the edits and the written part, less a run over no document.
    double bytes = 6.0 * double(mainBytes) + 40 * double(shape.elements) * scale + 6.0 * double(otherXml)
                   + double(fileBytes) + 6 * p.longest * scale
                   + std::min(2.5 * p.longestUntouched * scale, 24.0 * (1 << 20));
    const double lineCost = kind == Kind::LineStart ? 200 : 100;
    if (!recorded) {
        bytes += scale
                 * (p.splits * (700 + 150 * (run + properties)) + (p.joins + p.lines) * 40 + p.characters * 60
                    + p.removals * 95 + p.removalTouched * 100 + p.others * 130
                    + (p.characters > 0 ? p.touched * 150 : 0));
    } else {
        const double edit = 1100 + 280 * run;
        bytes += scale
                 * (p.splits * (4300 + 450 * (run + properties)) + p.joins * (650 + 120 * (run + properties))
                    + p.lines * (1050 + lineCost * (run + properties)) + p.removals * edit * 1.2 + p.characters * edit
                    + p.others * edit * 1.75 // a recorded replacement: a deletion and an insertion
                    + (p.characters + p.others + p.removals > 0 ? p.touched * 350 : 0));
    }
    // What a document takes whatever its size: buffers, the engine's tables.
    constexpr double kFixed = 10 << 20;
    return static_cast<std::uint64_t>(std::ceil(kFixed + bytes * 0.98));
}

bool IsXmlPart(std::string_view name)
{
    const auto endsWith = [&](std::string_view end) {
        return name.size() >= end.size() && word::AsciiLower(std::string(name.substr(name.size() - end.size()))) == end;
    };
    return endsWith(".xml") || endsWith(".rels");
}

} // namespace

std::uint64_t EstimatedMemory(const std::filesystem::path& path, const word::ChangeCost& change)
{
    const auto zip = stories::ZipDirectory::OfFile(path);
    if (!zip)
        return 0;
    const std::uint64_t fileBytes = zip->FileBytes();
    const std::string mainPart = MainPartName(*zip);
    // Whole where it fits the sample, as opening then takes it over (ReadAhead); else its start.
    std::string start;
    std::string_view sample;
    if (const auto whole = mainPart.empty() ? std::nullopt : zip->Unpacked(mainPart, kSampleBytes))
        sample = *whole;
    else if (!mainPart.empty())
        sample = start = zip->ReadStart(mainPart, kSampleBytes).value_or("");
    if (sample.empty())
        return 2 * fileBytes;
    // A directory may claim any size; opening refuses a part that unpacks beyond its ratio.
    const std::uint64_t mainBytes = std::min<std::uint64_t>(zip->Declared(mainPart).value_or(0), fileBytes * 1000);
    // Every other XML part is held, and the ones the main part relates to are parsed.
    std::uint64_t otherXml = 0;
    const std::string mainLower = word::AsciiLower(mainPart);
    for (const auto& [name, size] : zip->Entries()) {
        if (IsXmlPart(name) && word::AsciiLower(name) != mainLower)
            otherXml += std::min<std::uint64_t>(size, fileBytes * 1000);
    }
    const bool recorded = change.recorded ? *change.recorded : TracksChanges(*zip, mainPart);
    Counter counter(change);
    const Shape shape = ScanSample(sample, counter);
    const double scale = double(mainBytes) / double(shape.bytes);
    return Estimate(shape, scale, mainBytes, otherXml, fileBytes, recorded, change.edits);
}

} // namespace docx
