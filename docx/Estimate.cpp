#include "docx/Estimate.h"

#include "automation/Utf.h"
#include "automation/WordAutomation.h"
#include "stories/RegexFind.h"

#include <pugixml.hpp>
#include <zip.h>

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

struct ZipCloser {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

// Up to `limit` bytes of an entry, unpacked; empty when it is not there.
std::string ReadEntry(zip_t* zip, const std::string& name, std::size_t limit, std::uint64_t* declared = nullptr)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip, name.c_str(), ZIP_FL_NOCASE, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return {};
    if (declared)
        *declared = st.size;
    zip_file_t* file = zip_fopen_index(zip, st.index, 0);
    if (!file)
        return {};
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(st.size, limit)), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const zip_int64_t n = zip_fread(file, bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    zip_fclose(file);
    bytes.resize(got);
    return bytes;
}

bool EndsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string MainPartName(zip_t* zip)
{
    const std::string rels = ReadEntry(zip, "_rels/.rels", 1 << 20);
    pugi::xml_document doc;
    if (!doc.load_buffer(rels.data(), rels.size(), pugi::parse_minimal))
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
bool TracksChanges(zip_t* zip, const std::string& mainPart)
{
    const std::string settings = ReadEntry(zip, mainPart.substr(0, mainPart.rfind('/') + 1) + "settings.xml", 4 << 20);
    constexpr std::string_view kTag = "<w:trackRevisions";
    for (std::size_t at = settings.find(kTag); at != std::string::npos; at = settings.find(kTag, at + 1)) {
        const std::string_view tag = std::string_view(settings).substr(at, settings.find('>', at) - at);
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
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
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
            rule.becomes = HasMark(replacement) ? Rule::Becomes::Split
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
            places.longest = std::max(places.longest, Units(text));
            found = 1;
            break;
        case Kind::RemoveCharacters:
        case Kind::KeepCharacters: {
            const bool keep = m_change.edits == Kind::KeepCharacters;
            found = double(Spans(text, [&](unsigned char c) { return Listed(c) != keep; }));
            places.characters += found;
            if (found > 0)
                places.longest = std::max(places.longest, Units(text));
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
            places.longestUntouched = std::max(places.longestUntouched, Units(text));
    }

private:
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

    std::size_t Matches(std::string_view text, const std::string& find)
    {
        if (find.empty() || text.size() < find.size())
            return 0;
        m_folded.resize(text.size());
        std::transform(text.begin(), text.end(), m_folded.begin(), Folded);
        std::size_t places = 0, end = std::string::npos;
        for (std::size_t at = m_folded.find(find); at != std::string::npos; at = m_folded.find(find, end)) {
            places += at != end;
            end = at + find.size();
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
    std::string m_folded;
};

// What the sample of the main part holds, counted as its bytes are scanned.
struct Shape {
    double elements = 0, runs = 0, runElements = 0, paragraphs = 0, propertyElements = 0;
    Places places;
    std::size_t bytes = 0;
};

bool EndsName(char c)
{
    return c == ' ' || c == '>' || c == '/' || c == '\t' || c == '\n' || c == '\r';
}

// Tags are found by their '<' and told by their names; nothing is checked, since the
// figure only sizes the work and opening checks the part.
Shape Scan(std::string_view xml, Counter& counter)
{
    Shape shape;
    shape.bytes = xml.size();
    std::vector<std::string> texts; // of the paragraphs being read (text boxes nest them), reused
    std::size_t open = 0;
    int inRun = 0, inProperties = 0, inText = 0;
    const char* const p = xml.data();
    const std::size_t n = xml.size();
    auto start = [&](std::string_view name) {
        ++shape.elements;
        if (name == "w:p") {
            if (texts.size() == open)
                texts.emplace_back();
            texts[open++].clear();
            ++shape.paragraphs;
        } else if (name == "w:r") {
            ++shape.runs;
            ++inRun;
        } else if (name == "w:pPr") {
            ++inProperties;
        } else if (name == "w:t") {
            ++inText;
        }
        shape.runElements += inRun > 0;
        shape.propertyElements += inProperties > 0;
    };
    auto end = [&](std::string_view name) {
        if (name == "w:p" && open > 0)
            counter.Count(texts[--open], shape.places);
        else if (name == "w:r")
            inRun -= inRun > 0;
        else if (name == "w:pPr")
            inProperties -= inProperties > 0;
        else if (name == "w:t")
            inText -= inText > 0;
    };
    std::size_t at = 0;
    while (at < n) {
        const auto* lt = static_cast<const char*>(std::memchr(p + at, '<', n - at));
        const std::size_t tag = lt ? std::size_t(lt - p) : n;
        if (inText > 0 && open > 0)
            texts[open - 1].append(p + at, tag - at);
        if (tag + 1 >= n)
            break;
        if (p[tag + 1] == '!' || p[tag + 1] == '?') {
            // A comment, a declaration or a processing instruction; text in CDATA is not counted.
            const bool comment = xml.compare(tag, 4, "<!--") == 0;
            const std::size_t close = comment ? xml.find("-->", tag + 4) : xml.find('>', tag + 2);
            at = close == std::string_view::npos ? n : close + (comment ? 3 : 1);
            continue;
        }
        const bool closing = p[tag + 1] == '/';
        const std::size_t nameStart = tag + 1 + closing;
        std::size_t nameEnd = nameStart;
        while (nameEnd < n && !EndsName(p[nameEnd]))
            ++nameEnd;
        const std::string_view name(p + nameStart, nameEnd - nameStart);
        const auto* gt = static_cast<const char*>(std::memchr(p + nameEnd, '>', n - nameEnd));
        if (closing) {
            end(name);
        } else {
            start(name);
            if (gt && gt[-1] == '/')
                end(name);
        }
        at = gt ? std::size_t(gt - p) + 1 : n;
    }
    // The sample ends inside these: they are counted as they are so far.
    while (open > 0)
        counter.Count(texts[--open], shape.places);
    return shape;
}

std::uint64_t Estimate(const Shape& shape, double scale, std::uint64_t mainBytes, std::uint64_t otherXml,
                       std::uint64_t fileBytes, bool recorded, Kind kind)
{
    const Places& p = shape.places;
    // Elements a run and a paragraph's properties carry beyond the plainest run: an edit
    // that splits or records a run copies them.
    const double run = shape.runs > 0 ? std::max(0.0, shape.runElements / shape.runs - 2) : 0;
    const double properties = shape.paragraphs > 0 ? shape.propertyElements / shape.paragraphs : 0;
    // Bytes a place costs, from bench/memory_bench.py's shapes: the parsed tree, the
    // text model, the edits and the written part, less a run over no document.
    double bytes = 6.0 * double(mainBytes) + 40 * shape.elements * scale + 6.0 * double(otherXml) + double(fileBytes)
                   + 6 * p.longest * scale + std::min(2.5 * p.longestUntouched * scale, 24.0 * (1 << 20));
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

bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return Folded(x) == Folded(y);
           });
}

} // namespace

std::uint64_t EstimatedMemory(const std::filesystem::path& path, const word::ChangeCost& change)
{
    std::error_code ec;
    const std::uint64_t fileBytes = std::filesystem::file_size(path, ec);
    if (ec)
        return 0;
    int error = 0;
    const Zip zip(zip_open(path.c_str(), ZIP_RDONLY, &error));
    if (!zip)
        return 0;
    const std::string mainPart = MainPartName(zip.get());
    std::uint64_t mainBytes = 0;
    const std::string sample = mainPart.empty() ? std::string() : ReadEntry(zip.get(), mainPart, kSampleBytes, &mainBytes);
    if (sample.empty())
        return 2 * fileBytes;
    // A directory may claim any size; opening refuses a part that unpacks beyond its ratio.
    mainBytes = std::min<std::uint64_t>(mainBytes, fileBytes * 1000);
    // Every other XML part is held, and the ones the main part relates to are parsed.
    std::uint64_t otherXml = 0;
    const zip_int64_t entries = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)
            || !(st.valid & ZIP_STAT_SIZE))
            continue;
        const std::string_view entry = st.name;
        if (!SameName(entry, mainPart) && (SameName(entry.substr(entry.size() - std::min<std::size_t>(entry.size(), 4)), ".xml")
                                           || SameName(entry.substr(entry.size() - std::min<std::size_t>(entry.size(), 5)), ".rels")))
            otherXml += std::min<std::uint64_t>(st.size, fileBytes * 1000);
    }
    const bool recorded = change.recorded ? *change.recorded : TracksChanges(zip.get(), mainPart);
    Counter counter(change);
    const Shape shape = Scan(sample, counter);
    const double scale = double(mainBytes) / double(shape.bytes);
    return Estimate(shape, scale, mainBytes, otherXml, fileBytes, recorded, change.edits);
}

} // namespace docx
