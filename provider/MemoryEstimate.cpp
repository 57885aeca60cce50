#include "provider/MemoryEstimate.h"

#include "automation/FileFormat.h"
#include "docx/Package.h"
#include "odf/Package.h"
#include "rtf/Engine.h"

#include "files/FileName.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

namespace provider {

namespace {

// The main part is read this far; the shapes of a document repeat long before.
constexpr qint64 kSampleBytes = 8 << 20;
constexpr char16_t kMark = u'\r';

const QString kLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
const QString kDigits = QStringLiteral("0123456789");

struct ZipCloser {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

// Up to `limit` bytes of an entry, unpacked; empty when it is not there.
QByteArray ReadEntry(zip_t* zip, const QString& name, qint64 limit, std::uint64_t* declared = nullptr)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip, name.toUtf8().constData(), ZIP_FL_NOCASE, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return {};
    if (declared)
        *declared = st.size;
    zip_file_t* file = zip_fopen_index(zip, st.index, 0);
    if (!file)
        return {};
    QByteArray bytes(static_cast<qsizetype>(std::min<std::uint64_t>(st.size, static_cast<std::uint64_t>(limit))), '\0');
    qsizetype got = 0;
    while (got < bytes.size()) {
        const zip_int64_t n = zip_fread(file, bytes.data() + got, static_cast<zip_uint64_t>(bytes.size() - got));
        if (n <= 0)
            break;
        got += static_cast<qsizetype>(n);
    }
    zip_fclose(file);
    bytes.truncate(got);
    return bytes;
}

QString MainPartName(zip_t* zip)
{
    QXmlStreamReader rels(ReadEntry(zip, QStringLiteral("_rels/.rels"), 1 << 20));
    while (!rels.atEnd()) {
        if (rels.readNext() != QXmlStreamReader::StartElement || rels.name() != QLatin1String("Relationship"))
            continue;
        if (rels.attributes().value(QLatin1String("Type")).endsWith(QLatin1String("/officeDocument"))) {
            QString target = rels.attributes().value(QLatin1String("Target")).toString();
            while (target.startsWith(QLatin1Char('/')))
                target.remove(0, 1);
            return target;
        }
    }
    return {};
}

bool TracksChanges(zip_t* zip, const QString& mainPart)
{
    const qsizetype slash = mainPart.lastIndexOf(QLatin1Char('/'));
    const QByteArray settings = ReadEntry(zip, mainPart.left(slash + 1) + QStringLiteral("settings.xml"), 4 << 20);
    static const QRegularExpression on(QStringLiteral("<w:trackRevisions(?![^>]*w:val=\"(0|false|off)\")"));
    return on.match(QString::fromUtf8(settings)).hasMatch();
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

qsizetype Spans(const QString& text, const auto& edited, qsizetype least = 1)
{
    qsizetype spans = 0, run = 0;
    for (const QChar c : text) {
        if (edited(c)) {
            ++run;
            continue;
        }
        spans += run >= least;
        run = 0;
    }
    return spans + (run >= least);
}

bool HasMark(const QString& text)
{
    return text.contains(QLatin1String("^p"), Qt::CaseInsensitive) || text.contains(QChar(kMark));
}

qsizetype Matches(const QString& text, const QString& find, bool regex)
{
    qsizetype places = 0, end = -1;
    if (regex) {
        const QRegularExpression expression(find, QRegularExpression::CaseInsensitiveOption);
        for (auto it = expression.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            if (match.capturedLength() == 0)
                continue;
            places += match.capturedStart() != end;
            end = match.capturedEnd();
        }
        return places;
    }
    if (find.isEmpty())
        return 0;
    for (qsizetype at = text.indexOf(find, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(find, end, Qt::CaseInsensitive)) {
        places += at != end;
        end = at + find.size();
    }
    return places;
}

void Count(const ChangeDescription& change, const QString& text, Places& places)
{
    using Kind = ChangeDescription::Kind;
    double found = 0;
    switch (change.kind) {
    case Kind::LineStart:
    case Kind::LineEnd:
        places.lines += 1;
        places.longest = std::max(places.longest, double(text.size()));
        found = 1;
        break;
    case Kind::Unknown:
    case Kind::RemoveCharacters:
    case Kind::KeepCharacters: {
        const QString set = change.kind == Kind::Unknown ? kLetters + kDigits : change.characters;
        const bool keep = change.kind == Kind::KeepCharacters;
        found = double(Spans(text, [&](QChar c) { return set.contains(c) != keep; }));
        places.characters += found;
        if (found > 0)
            places.longest = std::max(places.longest, double(text.size()));
        break;
    }
    case Kind::CollapseSpaces:
        found = double(Spans(
            text, [](QChar c) { return c == QLatin1Char(' '); }, 2));
        places.others += found;
        break;
    case Kind::Replace:
        for (const auto& [find, replacement] : change.replacements) {
            if (!change.regex && HasMark(find)) {
                places.joins += 1; // the text itself stays as it is
                continue;
            }
            const double n = double(Matches(text, find, change.regex));
            found += n;
            if (HasMark(replacement))
                places.splits += n;
            else if (replacement.isEmpty()) {
                places.removals += n;
                places.removalTouched += n > 0;
            } else
                places.others += n;
        }
        break;
    }
    places.touched += found > 0;
    if (found == 0)
        places.longestUntouched = std::max(places.longestUntouched, double(text.size()));
}

// What the sample of the main part holds, counted as it is read.
struct Shape {
    double elements = 0, runs = 0, runElements = 0, paragraphs = 0, propertyElements = 0;
    Places places;
    qint64 bytes = 0;
};

Shape Read(const QByteArray& sample, const ChangeDescription& change)
{
    Shape shape;
    shape.bytes = sample.size();
    const QString decoded = QString::fromUtf8(sample);
    QXmlStreamReader xml(decoded);
    std::vector<QString> open; // the texts of the paragraphs being read (text boxes nest them)
    int inRun = 0, inProperties = 0, inText = 0;
    qint64 textStart = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++shape.elements;
            const auto name = xml.qualifiedName();
            if (name == QLatin1String("w:p")) {
                open.emplace_back();
                ++shape.paragraphs;
            } else if (name == QLatin1String("w:r")) {
                ++shape.runs;
                ++inRun;
            } else if (name == QLatin1String("w:pPr")) {
                ++inProperties;
            } else if (name == QLatin1String("w:t")) {
                ++inText;
                textStart = xml.characterOffset();
            }
            shape.runElements += inRun > 0;
            shape.propertyElements += inProperties > 0;
        } else if (token == QXmlStreamReader::EndElement) {
            const auto name = xml.qualifiedName();
            if (name == QLatin1String("w:p") && !open.empty()) {
                Count(change, open.back(), shape.places);
                open.pop_back();
            } else if (name == QLatin1String("w:r")) {
                --inRun;
            } else if (name == QLatin1String("w:pPr")) {
                --inProperties;
            } else if (name == QLatin1String("w:t")) {
                --inText;
            }
        } else if (token == QXmlStreamReader::Characters && inText > 0 && !open.empty()) {
            open.back() += xml.text();
        }
    }
    // The sample ends inside these: they are counted as they are so far. A text cut
    // short is not reported by the reader; it is taken as it stands.
    if (inText > 0 && !open.empty())
        open.back() += QStringView(decoded).mid(textStart);
    for (const QString& text : open)
        Count(change, text, shape.places);
    return shape;
}

std::uint64_t Estimate(const Shape& shape, double scale, std::uint64_t mainBytes, std::uint64_t otherXml,
                       std::uint64_t fileBytes, bool tracked, ChangeDescription::Kind kind)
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
    const double lineCost = kind == ChangeDescription::Kind::LineStart ? 200 : 100;
    if (!tracked) {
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

} // namespace

ChangeDescription DescribeOperation(const QString& operation, const QString& find, const QString& text)
{
    using Kind = ChangeDescription::Kind;
    ChangeDescription change;
    const auto replace = [&](const QString& from, const QString& to) {
        change.kind = Kind::Replace;
        change.replacements = {{from, to}};
    };
    if (operation == QLatin1String("add-line-start"))
        change.kind = Kind::LineStart;
    else if (operation == QLatin1String("add-line-end"))
        change.kind = Kind::LineEnd;
    else if (operation == QLatin1String("add-before"))
        replace(find, text + find);
    else if (operation == QLatin1String("add-after"))
        replace(find, find + text);
    else if (operation == QLatin1String("remove-spaces"))
        replace(QStringLiteral(" "), {});
    else if (operation == QLatin1String("remove-paragraph-marks"))
        replace(QString(QChar(kMark)), {});
    else if (operation == QLatin1String("remove-text"))
        replace(find, {});
    else if (operation == QLatin1String("replace"))
        replace(find, text);
    else if (operation == QLatin1String("collapse-spaces"))
        change.kind = Kind::CollapseSpaces;
    else if (operation == QLatin1String("remove-letters")) {
        change.kind = Kind::RemoveCharacters;
        change.characters = kLetters;
    } else if (operation == QLatin1String("remove-digits")) {
        change.kind = Kind::RemoveCharacters;
        change.characters = kDigits;
    } else if (operation == QLatin1String("remove-letters-digits")) {
        change.kind = Kind::RemoveCharacters;
        change.characters = kLetters + kDigits;
    } else if (operation == QLatin1String("keep-letters-digits")) {
        change.kind = Kind::KeepCharacters;
        change.characters = kLetters + kDigits + QStringLiteral(" \r\n\t");
    }
    return change;
}

std::uint64_t EstimatedMemory(const QString& path, const ChangeDescription& change)
{
    return EstimatedMemory(files::PathOfText(path.toStdU16String()), change);
}

std::uint64_t EstimatedMemory(const std::filesystem::path& path, const ChangeDescription& change)
{
    std::error_code ec;
    const std::uint64_t fileBytes = std::filesystem::file_size(path, ec);
    if (ec)
        return 0;
    // An OpenDocument text by its parts' sizes, at the costliest change (as the engine counts).
    const word::Format format = word::SniffFormat(path);
    if (format == word::Format::OpenDocumentText)
        return odf::EstimatedMemory(path);
    // An RTF document by how much of it is text, recorded or not as the change says.
    if (format == word::Format::RichText)
        return rtf::EstimatedMemory(path, change.tracked);
    int error = 0;
    const Zip zip(zip_open(path.c_str(), ZIP_RDONLY, &error));
    if (!zip)
        return 0;
    zip_stat_t st;
    const QString mainPart = MainPartName(zip.get());
    std::uint64_t mainBytes = 0;
    const QByteArray sample
        = mainPart.isEmpty() ? QByteArray() : ReadEntry(zip.get(), mainPart, kSampleBytes, &mainBytes);
    if (sample.isEmpty())
        return 2 * fileBytes;
    // A directory may claim any size; opening refuses a part that unpacks beyond its ratio.
    mainBytes = std::min<std::uint64_t>(mainBytes, fileBytes * 1000);
    // Every other XML part is held, and the ones the main part relates to are parsed.
    std::uint64_t otherXml = 0;
    const zip_int64_t entries = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        zip_stat_init(&st);
        if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)
            || !(st.valid & ZIP_STAT_SIZE))
            continue;
        const QString entry = QString::fromUtf8(st.name);
        if (entry.compare(mainPart, Qt::CaseInsensitive) != 0
            && (entry.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)
                || entry.endsWith(QLatin1String(".rels"), Qt::CaseInsensitive)))
            otherXml += std::min<std::uint64_t>(st.size, fileBytes * 1000);
    }
    const bool tracked = change.tracked ? *change.tracked : TracksChanges(zip.get(), mainPart);
    const Shape shape = Read(sample, change);
    const double scale = double(mainBytes) / double(shape.bytes);
    return Estimate(shape, scale, mainBytes, otherXml, fileBytes, tracked, change.kind);
}

std::string MemorySize(std::uint64_t bytes)
{
    return docx::MemorySize(bytes);
}

} // namespace provider
