// The legacy back end against the office it drives: generated .doc documents of
// several sizes, each changed by our routines (through the routing provider, body,
// header and footer ticked, saved over a fresh copy) and, interleaved with them,
// loaded, replaced-all and stored by LibreOffice itself over UNO on a resident
// office of the same build. Prints the median and the minimum of each, the ratio
// ours / office, and whether the targets are met.
//
//   office_bench [--sizes 200,1000,5000] [--runs 3] [--cap SECONDS]
//                [--ops replace,add-line-end,remove-paragraph-marks,keep-letters-digits]
//
// A run of ours that outlives the cap is ended by the office's own time limit, shown
// as "over N s", and that operation is not repeated at that size.

#include "core/ErrorReport.h"
#include "libreoffice/Office.h"
#include "operations/Catalogue.h"
#include "provider/RoutingProvider.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/OfficeConvert.h"
#include "tests/support/OperationStandIns.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XReplaceable.hpp>
#include <osl/file.hxx>
#include <rtl/ustring.hxx>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What the operations are answered: the find text occurs a few times in every paragraph.
constexpr std::u16string_view kFind = u"ledger";
constexpr std::u16string_view kText = u"register";
// The filter both sides read and write a .doc with.
constexpr char kFilter[] = "MS Word 97";

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- the documents ---------------------------------------------------------------------

std::string StylesPart()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:styles"
           + testsupport::NamespaceDeclarations()
           + "><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
             "<w:pPr><w:spacing w:after=\"120\"/></w:pPr><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:style>"
             "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
             "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:pPr><w:keepNext/>"
             "<w:spacing w:before=\"240\"/><w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"32\"/>"
             "</w:rPr></w:style></w:styles>";
}

// Body text as people write it: paragraphs of three to five sentences, a bold, italic
// or underlined phrase in most, a heading every dozen or so, the find text two to four
// times a paragraph. Seeded, so every size reads alike and every run is the same file.
testsupport::DocxSpec RealisticDocument(int paragraphs)
{
    static const char* const kWords[]
        = {"account",   "annual",   "balance", "board",    "budget",   "careful",  "clause",     "client",
           "committee", "contract", "costs",   "current",  "decision", "delivery", "department", "draft",
           "entries",   "figures",  "final",   "first",    "group",    "increase", "invoice",    "items",
           "meeting",   "members",  "month",   "notes",    "office",   "order",    "payment",    "period",
           "policy",    "previous", "process", "project",  "quarter",  "receipts", "record",     "report",
           "review",    "schedule", "second",  "section",  "service",  "staff",    "statement",  "summary",
           "supplier",  "terms",    "total",   "transfer", "value",    "weekly",   "year"};
    static const char* const kJoins[] = {"the", "and", "of", "for", "in", "to", "with", "by", "on", "from"};
    std::mt19937 random(20240601u);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto word = [&] { return std::string(kWords[pick(static_cast<int>(std::size(kWords)))]); };

    auto sentence = [&](int ledgers) {
        const int length = 8 + pick(9);
        std::vector<std::string> words;
        for (int i = 0; i < length; ++i)
            words.push_back(i % 3 == 1 ? kJoins[pick(static_cast<int>(std::size(kJoins)))] : word());
        for (int i = 0; i < ledgers; ++i)
            words[static_cast<std::size_t>(1 + pick(length - 1))] = "ledger";
        words[0][0] = static_cast<char>(words[0][0] - 'a' + 'A');
        std::string text;
        for (std::size_t i = 0; i < words.size(); ++i)
            text += (i ? (pick(7) == 0 ? ", " : " ") : "") + words[i];
        return text + (pick(9) == 0 ? "? " : ". ");
    };

    testsupport::DocxSpec spec;
    spec.body.reserve(static_cast<std::size_t>(paragraphs) * 700);
    int section = 0;
    for (int p = 0; p < paragraphs; ++p) {
        if (p % 14 == 0) {
            spec.body += testsupport::P(testsupport::R("Section " + std::to_string(++section) + ": the " + word()
                                                       + " ledger and the " + word()),
                                        "<w:pStyle w:val=\"Heading1\"/>");
            continue;
        }
        const int sentences = 3 + pick(3);
        int ledgers = 2 + pick(3);
        std::string runs;
        for (int s = 0; s < sentences; ++s) {
            const int here = s + 1 == sentences ? ledgers : std::min(ledgers, pick(2));
            ledgers -= here;
            const std::string text = sentence(here);
            static const char* const kFormats[] = {"<w:b/>", "<w:i/>", "<w:u w:val=\"single\"/>"};
            if (pick(3) == 0) {
                // A formatted phrase inside the sentence, as an emphasis is.
                const std::size_t cut = text.find(' ', text.size() / 3);
                const std::size_t end = cut == std::string::npos ? cut : text.find(' ', cut + 1 + text.size() / 5);
                if (end != std::string::npos) {
                    runs += testsupport::R(text.substr(0, cut + 1));
                    runs += testsupport::R(text.substr(cut + 1, end - cut - 1), kFormats[pick(3)]);
                    runs += testsupport::R(text.substr(end));
                    continue;
                }
            }
            runs += testsupport::R(text);
        }
        spec.body += testsupport::P(runs);
    }
    spec.header = testsupport::Para("Quarterly ledger review \xE2\x80\x93 internal");
    spec.footer = testsupport::Para("Prepared by the finance office; the ledger figures are provisional.");
    spec.extraParts["word/styles.xml"]
        = {StylesPart(), "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"};
    spec.extraRelationships.emplace_back(
        "rIdStyles", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles", "styles.xml");
    return spec;
}

fs::path MakeDoc(const fs::path& dir, const std::string& name, const testsupport::DocxSpec& spec)
{
    const fs::path docx = dir / (name + ".docx");
    testsupport::WriteDocx(docx, spec);
    fs::path doc = testsupport::ConvertWithOffice(docx, "doc", dir);
    if (doc.empty())
        throw std::runtime_error("this build has no LibreOffice to make the .doc documents with");
    return doc;
}

// ---- the office's own replace-all ------------------------------------------------------
// The only place that reaches into the LibreOffice back end: an office started exactly
// as the back end starts its own (libreoffice::Office), and its UNO context. The rest
// is the SDK's, so that the back end's own helpers may change under it.

namespace css = com::sun::star;

css::beans::PropertyValue Property(const char* name, const css::uno::Any& value)
{
    return css::beans::PropertyValue(rtl::OUString::createFromAscii(name), 0, value,
                                     css::beans::PropertyState_DIRECT_VALUE);
}

css::uno::Sequence<css::beans::PropertyValue> Properties(std::initializer_list<css::beans::PropertyValue> list)
{
    return {list.begin(), static_cast<sal_Int32>(list.size())};
}

rtl::OUString Url(const fs::path& path)
{
    rtl::OUString url;
    if (osl::FileBase::getFileURLFromSystemPath(rtl::OUString::fromUtf8(fs::absolute(path).string().c_str()), url)
        != osl::FileBase::E_None)
        throw std::runtime_error("no file URL for " + path.string());
    return url;
}

rtl::OUString Text(std::u16string_view text)
{
    return rtl::OUString(reinterpret_cast<const sal_Unicode*>(text.data()), static_cast<sal_Int32>(text.size()));
}

class OfficeOwnReplace {
public:
    OfficeOwnReplace() : m_office(libreoffice::Options{}, 1000) {}

    // Load hidden, replace all, store with the same filter beside it, close; answers
    // how many replacements the office made.
    long Run(const fs::path& document, const fs::path& output)
    {
        using css::uno::Reference;
        using css::uno::UNO_QUERY_THROW;
        const rtl::OUString filter = rtl::OUString::createFromAscii(kFilter);
        try {
            const auto desktop = css::frame::Desktop::create(m_office.Context());
            const Reference<css::lang::XComponent> component = desktop->loadComponentFromURL(
                Url(document), "_blank", 0,
                Properties({Property("Hidden", css::uno::Any(true)), Property("FilterName", css::uno::Any(filter)),
                            Property("ReadOnly", css::uno::Any(false)),
                            Property("MacroExecutionMode", css::uno::Any(sal_Int16(0))),
                            Property("UpdateDocMode", css::uno::Any(sal_Int16(0)))}));
            const Reference<css::util::XCloseable> closeable(component, UNO_QUERY_THROW);
            struct Closer {
                const Reference<css::util::XCloseable>& document;
                ~Closer()
                {
                    try {
                        document->close(true);
                    } catch (const css::uno::Exception&) {
                    }
                }
            } closer{closeable};

            const Reference<css::util::XReplaceable> replaceable(component, UNO_QUERY_THROW);
            const auto descriptor = replaceable->createReplaceDescriptor();
            descriptor->setSearchString(Text(kFind));
            descriptor->setReplaceString(Text(kText));
            // As our find is set up: case matters, no whole words, no expressions.
            descriptor->setPropertyValue("SearchCaseSensitive", css::uno::Any(true));
            descriptor->setPropertyValue("SearchWords", css::uno::Any(false));
            descriptor->setPropertyValue("SearchRegularExpression", css::uno::Any(false));
            const long count = replaceable->replaceAll(Reference<css::util::XSearchDescriptor>(descriptor.get()));

            const Reference<css::frame::XStorable> storable(component, UNO_QUERY_THROW);
            storable->storeToURL(Url(output), Properties({Property("FilterName", css::uno::Any(filter)),
                                                          Property("Overwrite", css::uno::Any(true))}));
            return count;
        } catch (const css::uno::Exception& e) {
            throw std::runtime_error("the office's own replace-all failed: "
                                     + std::string(rtl::OUStringToOString(e.Message, RTL_TEXTENCODING_UTF8).getStr()));
        }
    }

private:
    libreoffice::Office m_office;
};

// ---- ours --------------------------------------------------------------------------------

class QuietReporter : public core::ErrorReporter {
public:
    void Report(const QString&, int, const QString&) override {}
};

struct OurRun {
    double seconds = 0;
    long long changes = 0;
    bool overCap = false;
    QString failure; // the first one reported, when the run did not time out
};

OurRun RunOurs(provider::RoutingProvider& provider, const operations::CatalogueEntry& entry, const fs::path& path,
               double cap)
{
    QStringList answers;
    for (const auto& prompt : entry.prompts)
        answers << QString::fromStdU16String(
            std::u16string(prompt.source == operations::AnswerSource::Find ? kFind : kText));
    QuietReporter reporter;
    testsupport::AllStoriesTicked stories;
    testsupport::IgnoredProgress progress;
    operations::AlwaysSave save; // as the window does: the document is written over its own file
    operations::OperationContext context{provider, reporter, stories, progress, save};

    OurRun run;
    const auto start = Clock::now();
    const operations::Outcome outcome = entry.routine(QString::fromStdString(path.string()), answers, context);
    run.seconds = Seconds(start);
    run.changes = outcome.changes;
    // Past the cap the office's time limit has ended the document; its statements failed after that.
    run.overCap = run.seconds >= cap && !outcome.failures.isEmpty();
    if (!run.overCap && !outcome.failures.isEmpty())
        run.failure = outcome.failures.constFirst();
    else if (!run.overCap && !outcome.saved)
        run.failure = QStringLiteral("the document was not saved");
    return run;
}

// ---- the timing -----------------------------------------------------------------------------

struct Figures {
    std::vector<double> seconds;
    double Median() const
    {
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    double Min() const { return *std::min_element(seconds.begin(), seconds.end()); }
};

std::string Shown(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, seconds < 10 ? "%.2f" : "%.1f", seconds);
    return text;
}

std::string CapText(double cap)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", cap);
    return text;
}

// One operation at one size: ours and the office's, run after run.
struct Row {
    Figures ours;
    Figures office;
    bool capped = false; // a run of ours outlived the cap; the later ones were not made
    long long changes = 0;
    long officeReplaced = 0;
};

// Both sides on offices that are already running, each on a fresh copy of the same file.
class Bench {
public:
    Bench(const fs::path& dir, const fs::path& small, double cap)
        : m_dir(dir)
        , m_small(small)
        , m_cap(cap)
        , m_provider(Routing(cap))
    {
        m_oursStart = WarmUp();
        const auto start = Clock::now();
        m_office.emplace();
        m_officeStart = Seconds(start);
        const auto first = Clock::now();
        m_office->Run(FreshCopy(small), m_dir / "office-out.doc");
        m_officeFirst = Seconds(first);
    }

    Row Time(const operations::CatalogueEntry& entry, const fs::path& document, int size, int runs)
    {
        Row row;
        for (int r = 0; r < runs; ++r) {
            std::string oursRun = "skipped";
            if (!row.capped) {
                const fs::path copy = FreshCopy(document);
                const OurRun run = RunOurs(m_provider, entry, copy, m_cap);
                fs::remove(copy);
                if (!run.failure.isEmpty())
                    throw std::runtime_error(std::string(entry.cliName) + " on " + std::to_string(size)
                                             + " paragraphs failed: " + run.failure.toStdString());
                if (run.overCap) {
                    row.capped = true;
                    oursRun = "over " + CapText(m_cap) + " s";
                    WarmUp(); // the time limit ended our office; the next one starts untimed
                } else {
                    row.ours.seconds.push_back(run.seconds);
                    row.changes = run.changes;
                    oursRun = Shown(run.seconds) + " s";
                }
            }
            const fs::path copy = FreshCopy(document);
            const auto start = Clock::now();
            row.officeReplaced = m_office->Run(copy, m_dir / "office-out.doc");
            row.office.seconds.push_back(Seconds(start));
            fs::remove(copy);
            std::fprintf(stderr, "    %d paragraphs, %s, run %d: ours %s, office %.2f s\n", size, entry.cliName, r + 1,
                         oursRun.c_str(), row.office.seconds.back());
        }
        return row;
    }

    double OursStart() const { return m_oursStart; }
    double OfficeStart() const { return m_officeStart; }
    double OfficeFirst() const { return m_officeFirst; }
    int OfficesStarted() const { return m_provider.OfficesStarted(); }

private:
    static provider::RoutingOptions Routing(double cap)
    {
        provider::RoutingOptions options;
        options.timeLimit = std::chrono::milliseconds(static_cast<long long>(cap * 1000));
        return options;
    }

    fs::path FreshCopy(const fs::path& source)
    {
        const fs::path copy = m_dir / ("run-" + std::to_string(++m_copies) + ".doc");
        fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
        return copy;
    }

    // Our office started (or started again) by a small document, and its time.
    double WarmUp()
    {
        static const auto* replace = operations::FindByCliName(QStringLiteral("replace"));
        const auto start = Clock::now();
        const fs::path copy = FreshCopy(m_small);
        const OurRun run = RunOurs(m_provider, *replace, copy, m_cap);
        fs::remove(copy);
        if (!run.failure.isEmpty() || run.overCap)
            throw std::runtime_error("our back end could not change a small .doc: " + run.failure.toStdString());
        return Seconds(start);
    }

    fs::path m_dir;
    fs::path m_small;
    double m_cap;
    provider::RoutingProvider m_provider;
    std::optional<OfficeOwnReplace> m_office;
    int m_copies = 0;
    double m_oursStart = 0;
    double m_officeStart = 0;
    double m_officeFirst = 0;
};

struct Settings {
    std::vector<int> sizes = {200, 1000, 5000};
    int runs = 3;
    double cap = 300;
    std::vector<std::string> operations = {"replace", "add-line-end", "remove-paragraph-marks", "keep-letters-digits"};
};

std::vector<std::string> SplitList(const std::string& list)
{
    std::vector<std::string> items;
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start)
            items.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

[[noreturn]] void Usage(const std::string& problem)
{
    std::fprintf(stderr,
                 "office_bench: %s\nusage: office_bench [--sizes 200,1000,5000] [--runs 3] [--cap SECONDS] "
                 "[--ops replace,add-line-end,remove-paragraph-marks,keep-letters-digits]\n",
                 problem.c_str());
    std::exit(2);
}

Settings ParseArguments(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            Usage("no value after " + arg);
        const std::string value = argv[++i];
        try {
            if (arg == "--sizes") {
                settings.sizes.clear();
                for (const auto& item : SplitList(value))
                    settings.sizes.push_back(std::max(1, std::stoi(item)));
            } else if (arg == "--runs") {
                settings.runs = std::max(1, std::stoi(value));
            } else if (arg == "--cap") {
                settings.cap = std::max(1.0, std::stod(value));
            } else if (arg == "--ops") {
                settings.operations = SplitList(value);
            } else {
                Usage("unknown option " + arg);
            }
        } catch (const std::logic_error&) {
            Usage("not a number: " + value);
        }
    }
    if (settings.sizes.empty() || settings.operations.empty())
        Usage("nothing to time");
    return settings;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const Settings settings = ParseArguments(argc, argv);
    std::vector<const operations::CatalogueEntry*> entries;
    for (const auto& name : settings.operations) {
        const auto* entry = operations::FindByCliName(QString::fromStdString(name));
        if (!entry)
            Usage("no operation named " + name);
        entries.push_back(entry);
    }

    try {
        testsupport::TempDir dir;
        std::printf("making the documents (.docx converted to .doc by the office) ...\n");
        const fs::path small = MakeDoc(dir.path(), "warmup", RealisticDocument(3));
        std::vector<fs::path> documents;
        for (const int size : settings.sizes)
            documents.push_back(MakeDoc(dir.path(), "paragraphs-" + std::to_string(size), RealisticDocument(size)));

        Bench bench(dir.path(), small, settings.cap);
        std::printf("office start, timed apart: ours %.1f s (a 3-paragraph .doc replaced, start included), the "
                    "office's own %.1f s (+ %.1f s for its first .doc)\n",
                    bench.OursStart(), bench.OfficeStart(), bench.OfficeFirst());
        std::printf("each figure: median (min) of %d runs on fresh copies, ours and the office's interleaved; "
                    "ours capped at %s s\n\n",
                    settings.runs, CapText(settings.cap).c_str());

        std::vector<std::string> missed;
        for (std::size_t s = 0; s < settings.sizes.size(); ++s) {
            const int size = settings.sizes[s];
            std::printf(".doc of %d paragraphs (%ju KB), header and footer; body, header and footer ticked\n", size,
                        static_cast<std::uintmax_t>(fs::file_size(documents[s]) / 1024));
            std::printf("  %-24s %18s %18s %8s %8s %9s\n", "operation", "ours s", "office s", "ratio",
                        "ours:", "office:");
            std::printf("  %-24s %18s %18s %8s %8s %9s\n", "", "median (min)", "median (min)", "", "changes",
                        "replaced");
            for (const auto* entry : entries) {
                const Row row = bench.Time(*entry, documents[s], size, settings.runs);
                const double office = row.office.Median();
                // One run over the cap stands for the operation: it was not repeated.
                const double ratio = (row.capped ? settings.cap : row.ours.Median()) / office;
                const std::string oursText = row.capped ? "over " + CapText(settings.cap)
                                                        : Shown(row.ours.Median()) + " (" + Shown(row.ours.Min()) + ")";
                const std::string ratioText = (row.capped ? "> " : "") + Shown(ratio);
                // A run the time limit ended changed only part of the document.
                const std::string changes = row.capped ? "-" : std::to_string(row.changes);
                std::printf("  %-24s %18s %18s %8s %8s %9ld\n", entry->cliName, oursText.c_str(),
                            (Shown(office) + " (" + Shown(row.office.Min()) + ")").c_str(), ratioText.c_str(),
                            changes.c_str(), row.officeReplaced);

                const std::string where = std::string(entry->cliName) + " at " + std::to_string(size);
                if (ratio > (std::string_view(entry->cliName) == "replace" ? 1.5 : 2.0))
                    missed.push_back(where + " (ratio " + ratioText + ")");
                if (size == 5000 && (row.capped || row.ours.Median() > 30))
                    missed.push_back(where + " (" + (row.capped ? oursText : Shown(row.ours.Median())) + " s)");
            }
            std::printf("\n");
        }
        const bool large = std::find(settings.sizes.begin(), settings.sizes.end(), 5000) != settings.sizes.end();
        std::printf("targets: every ratio <= 2.0, replace <= 1.5, nothing on the 5,000-paragraph .doc over 30 s%s: ",
                    large ? "" : " (not run)");
        if (missed.empty()) {
            std::printf("met\n");
        } else {
            std::printf("missed by %zu figure(s):\n", missed.size());
            for (const auto& figure : missed)
                std::printf("  %s\n", figure.c_str());
        }
        std::printf("offices started by ours: %d\n", bench.OfficesStarted());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "office_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
