/*
 * Checks provider::EstimatedMemory against the memory the batch program actually uses, and against
 * itself. PeakOfRun forks, runs the program QUILLMEND_BATCH names and reads its peak resident size
 * from wait4. CostOf turns an operation's command-line name and answers into the ChangeCost the
 * estimate takes, while the string builders make document bodies of a given size in the shapes
 * under test. The first test requires each estimate to cover the matching run's peak beyond an
 * idle run; the second only compares estimates of related documents and changes with each other.
 */
#include "operations/Catalogue.h"
#include "provider/MemoryEstimate.h"
#include "tests/support/DocxWriter.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// The peak resident memory of quillmend-batch run with these arguments, in bytes.
std::uint64_t PeakOfRun(const std::vector<std::string>& arguments)
{
    // The pointers come from the strings in arguments, which outlive the exec; execv takes
    // non-const pointers but does not change the strings, hence the casts. The program path is
    // also passed as argv[0].
    std::vector<char*> argv{const_cast<char*>(QUILLMEND_BATCH)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // In the child all output is discarded; if a redirection fails or execv returns,
        // _exit(127) ends the child without running exit handlers or flushing stdio buffers copied
        // from the parent by fork.
        if (std::freopen("/dev/null", "w", stdout) && std::freopen("/dev/null", "w", stderr))
            ::execv(QUILLMEND_BATCH, argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    // Zero stands for no measurement: fork failed, the wait failed, the child ended by a signal,
    // or it exited above 1 (127 when exec failed); exit statuses 0 and 1 both count as a run. On
    // Linux ru_maxrss is in kilobytes, so 51200 becomes 52,428,800 bytes.
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return 0;
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// What the command line prices the operation at: its catalogue entry with these answers.
word::ChangeCost CostOf(const std::string& operation, const QString& find = {}, const QString& text = {})
{
    const operations::CatalogueEntry* entry = operations::FindByCliName(QString::fromStdString(operation));
    // An unknown name records a failure and yields a default ChangeCost, so the test goes on and
    // reports every bad name.
    EXPECT_NE(entry, nullptr) << operation;
    return entry ? operations::CostOf(*entry, find, text) : word::ChangeCost{};
}

std::string Plain(int i)
{
    // The double space inside each line gives the space operations something to change.
    return "<w:p><w:r><w:t xml:space=\"preserve\">Line " + std::to_string(i) + " of  plain text.</w:t></w:r></w:p>";
}

// As Word writes paragraphs: revision ids, paragraph and run properties, several runs.
std::string WordLike(int i)
{
    // Four hex digits of the low 16 bits plus the terminating zero fit in 8 bytes; i = 74565
    // (0x12345) gives "2345", so ids repeat every 65536 paragraphs.
    char id[8];
    std::snprintf(id, sizeof id, "%04X", static_cast<unsigned>(i & 0xFFFF));
    const std::string lang = "<w:lang w:val=\"en-GB\"/>";
    return std::string("<w:p w:rsidR=\"00A1") + id + "\" w:rsidRDefault=\"00B2" + id + "\" w:rsidP=\"00C3" + id
           + "\"><w:pPr><w:spacing w:after=\"120\"/><w:rPr>" + lang + "</w:rPr></w:pPr><w:r w:rsidRPr=\"00D4" + id
           + "\"><w:rPr><w:rFonts w:ascii=\"Calibri\"/>" + lang + "</w:rPr><w:t xml:space=\"preserve\">Paragraph "
           + std::to_string(i) + ": the quick brown fox jumps over </w:t></w:r><w:r><w:rPr><w:b/>" + lang
           + "</w:rPr><w:t>the lazy</w:t></w:r><w:r><w:rPr>" + lang
           + "</w:rPr><w:t xml:space=\"preserve\">  dog, 12 times.</w:t></w:r></w:p>";
}

std::string OneParagraph(std::size_t bytes)
{
    std::string text;
    // Appends whole chunks until the size reaches bytes, so the text can pass it by up to one
    // chunk; all of it stays in one run of one paragraph.
    for (int i = 0; text.size() < bytes; ++i)
        text += "word" + std::to_string(i) + "  and more text, ";
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

// An RTF document of about `bytes` bytes in one of the shapes its estimate is calibrated on:
// short paragraphs, paragraphs of a word, one paragraph, or short paragraphs between
// pictures (hex data, which the engine keeps without reading as text).
enum class RtfShape { Paragraphs, Words, OneParagraph, Pictures };
std::string Rtf(std::size_t bytes, RtfShape shape, bool recording = false)
{
    // A header with one font; recording adds \revisions, which makes the document record changes
    // by its own setting. The loop stops once the size reaches bytes and the closing brace comes
    // after, so the result is slightly over the size asked for.
    std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Calibri;}}";
    if (recording)
        rtf += "\\revisions";
    for (int i = 0; rtf.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        if (shape == RtfShape::Words)
            rtf += "\\par " + n + "\n";
        else if (shape == RtfShape::OneParagraph)
            rtf += "word" + n + "  and more text, ";
        else
            rtf += "\\pard Line " + n + " of  plain text.\\par\n";
        // Pictures uses the Paragraphs lines and adds a 4000-character picture group at i = 0, 10,
        // 20 and so on, so most of its bytes are picture data.
        if (shape == RtfShape::Pictures && i % 10 == 0)
            rtf += "{\\pict\\pngblip " + std::string(4000, 'a') + "}\n";
    }
    return rtf + "}";
}

} // namespace

// What a document is estimated to take is at least what changing it takes, beyond a run
// over no document, for each shape of text bench/memory_bench.py calibrates it on and each
// change, recorded or not.
TEST(MemoryEstimate, IsNeverBelowWhatAChangeTakes)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own memory is in every peak; the estimate is for the program as shipped";
#endif
    // 3 << 20 is 3,145,728 bytes, the least size each generated body and RTF text reaches.
    constexpr std::size_t kBytes = 3 << 20;
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "empty");
    // A run over an empty folder measures what the program takes with no document; each peak below
    // is judged beyond it.
    const std::uint64_t idle = PeakOfRun({"--ext", "docx", "--operation", "collapse-spaces", (dir / "empty").string()});
    ASSERT_GT(idle, 0u);

    struct Shape {
        const char* name;
        std::string body;
    };
    // The third body is built here; the first two start empty and are filled to kBytes by the
    // loops below.
    std::vector<Shape> shapes{
        {"plain paragraphs", {}}, {"Word-like paragraphs", {}}, {"one paragraph", OneParagraph(kBytes)}};
    for (int i = 0; shapes[0].body.size() < kBytes; ++i)
        shapes[0].body += Plain(i);
    for (int i = 0; shapes[1].body.size() < kBytes; ++i)
        shapes[1].body += WordLike(i);
    const std::vector<std::vector<std::string>> operations{
        {"add-line-start", "--text", "- "},
        {"add-before", "--find", "e", "--text", "[E]"},
        {"remove-spaces"},
        {"remove-paragraph-marks"},
        {"remove-letters-digits"},
        {"keep-letters-digits"},
        {"remove-text", "--find", "the"},
        {"replace", "--find", "a", "--text", "A^pB"},
        {"collapse-spaces"},
    };
    // Each shape as a .docx, and RTF's shapes read by the RTF engine.
    struct Source {
        std::string name;
        std::filesystem::path path;
    };
    std::vector<Source> sources;
    for (const Shape& shape : shapes) {
        testsupport::DocxSpec spec;
        spec.body = shape.body;
        // Files are named by their index, 0.docx to 2.docx and then 3.rtf to 6.rtf, so no two
        // names clash.
        sources.push_back({shape.name, dir / (std::to_string(sources.size()) + ".docx")});
        testsupport::WriteDocx(sources.back().path, spec);
    }
    const std::pair<const char*, RtfShape> rtfShapes[] = {{"RTF paragraphs", RtfShape::Paragraphs},
                                                           {"RTF paragraphs of a word", RtfShape::Words},
                                                           {"RTF of one paragraph", RtfShape::OneParagraph},
                                                           {"RTF with pictures", RtfShape::Pictures}};
    for (const auto& [name, rtfShape] : rtfShapes) {
        sources.push_back({name, dir / (std::to_string(sources.size()) + ".rtf")});
        std::ofstream(sources.back().path, std::ios::binary) << Rtf(kBytes, rtfShape);
    }
    for (const Source& source : sources) {
        for (const auto& operation : operations) {
            for (const char* tracked : {"off", "on"}) {
                SCOPED_TRACE(source.name + ", " + operation[0] + ", tracked " + tracked);
                auto work = dir / "work";
                work += source.path.extension();
                // Each run works on a fresh copy with the source's extension, so it starts from
                // the source and not from what an earlier run saved.
                std::filesystem::copy_file(source.path, work, std::filesystem::copy_options::overwrite_existing);
                const QString find = operation.size() > 2 ? QString::fromStdString(operation[2]) : QString();
                const QString text = operation.size() > 4 ? QString::fromStdString(operation[4]) : QString();
                word::ChangeCost change = CostOf(operation[0], find, text);
                change.recorded = std::string(tracked) == "on";
                // The estimate is taken from the copy before the run changes it.
                const std::uint64_t estimate = provider::EstimatedMemory(work, change);

                std::vector<std::string> arguments{"--max-memory", "64G", "--track-changes", tracked, "--operation"};
                arguments.insert(arguments.end(), operation.begin(), operation.end());
                arguments.push_back(work.string());
                const std::uint64_t peak = PeakOfRun(arguments);
                ASSERT_GT(peak, 0u);
                // min keeps the unsigned difference from wrapping when a peak is below the idle
                // one, in which case any estimate passes. With a peak of 180 MB and an idle run of
                // 40 MB, the estimate must be at least 140 MB.
                EXPECT_GE(estimate, peak - std::min(peak, idle))
                    << "estimate " << estimate << ", peak " << peak << " beyond " << idle;
            }
        }
    }
}

// A change that edits nothing is estimated below one that edits every word, a recorded
// change above the same change unrecorded, and "as the document says" follows its settings.
TEST(MemoryEstimate, FollowsTheChangeAndTheDocument)
{
    testsupport::TempDir dir;
    testsupport::DocxSpec spec;
    // 2000 plain paragraphs; the second file has the same body plus the setting that makes the
    // document record its changes.
    for (int i = 0; i < 2000; ++i)
        spec.body += Plain(i);
    testsupport::WriteDocx(dir / "a.docx", spec);
    spec.settingsInner = "<w:trackRevisions/>";
    testsupport::WriteDocx(dir / "tracking.docx", spec);
    // tracked goes into ChangeCost.recorded as given, so std::nullopt asks the estimate to follow
    // the document's own setting.
    const auto estimate
        = [&](const char* file, const char* operation, std::optional<bool> tracked, const QString& find = {}) {
              word::ChangeCost change = CostOf(operation, find);
              change.recorded = tracked;
              return provider::EstimatedMemory(dir / file, change);
          };
    const QString absent = QStringLiteral("absent");
    // absent never occurs in these paragraphs, so remove-text edits nothing while remove-letters
    // edits every word; recording costs more only where something is edited, as the next two lines
    // require.
    EXPECT_LT(estimate("a.docx", "remove-text", false, absent), estimate("a.docx", "remove-letters", false));
    EXPECT_LT(estimate("a.docx", "remove-letters", false), estimate("a.docx", "remove-letters", true));
    EXPECT_EQ(estimate("a.docx", "remove-text", false, absent), estimate("a.docx", "remove-text", true, absent));
    EXPECT_EQ(estimate("a.docx", "remove-letters", std::nullopt), estimate("a.docx", "remove-letters", false));
    EXPECT_EQ(estimate("tracking.docx", "remove-letters", std::nullopt),
              estimate("tracking.docx", "remove-letters", true));

    // A long document is sampled over its length, not only at its start: matches that
    // begin past its first megabyte count (and one cut into runs, entities as written).
    testsupport::DocxSpec late;
    // About 1 MiB (1,048,576 bytes) of filler comes first, so every match lies past the first
    // megabyte; both files then get 8000 paragraphs of one shape, split into two runs, with an
    // escaped ampersand.
    for (int i = 0; late.body.size() < (1u << 20); ++i)
        late.body += "<w:p><w:r><w:t>Line " + std::to_string(i) + " of filler text.</w:t></w:r></w:p>";
    testsupport::DocxSpec plain = late;
    for (int i = 0; i < 8000; ++i) {
        late.body
            += "<w:p><w:r><w:t xml:space=\"preserve\">absent &amp; abs</w:t></w:r><w:r><w:t>ent</w:t></w:r></w:p>";
        plain.body
            += "<w:p><w:r><w:t xml:space=\"preserve\">filler &amp; fil</w:t></w:r><w:r><w:t>ler</w:t></w:r></w:p>";
    }
    testsupport::WriteDocx(dir / "late.docx", late);
    testsupport::WriteDocx(dir / "plain.docx", plain);
    // In late.docx "absent" matches twice per paragraph, once cut across runs; plain.docx has no
    // match, so the estimate must see matches far into the file.
    EXPECT_GT(estimate("late.docx", "remove-text", true, absent), estimate("plain.docx", "remove-text", true, absent));
    // "t & a" is found only when &amp; is read as "&": in "absent & absent" the end of one word
    // meets the start of the next, and "filler & filler" has no such text.
    EXPECT_GT(estimate("late.docx", "remove-text", true, QStringLiteral("t & a")),
              estimate("plain.docx", "remove-text", true, QStringLiteral("t & a")));

    // An RTF document by how much of it is text, and recorded where it says so.
    std::ofstream(dir / "text.rtf", std::ios::binary) << Rtf(1 << 20, RtfShape::Paragraphs);
    std::ofstream(dir / "pictures.rtf", std::ios::binary) << Rtf(1 << 20, RtfShape::Pictures);
    std::ofstream(dir / "recording.rtf", std::ios::binary) << Rtf(1 << 20, RtfShape::Paragraphs, true);
    // All three are the same size in bytes: the pictures file holds less text, so it is estimated
    // lower; the recording file has \revisions, so following the document there means recording.
    EXPECT_LT(estimate("pictures.rtf", "remove-letters", false), estimate("text.rtf", "remove-letters", false));
    EXPECT_LT(estimate("text.rtf", "remove-letters", false), estimate("text.rtf", "remove-letters", true));
    EXPECT_EQ(estimate("text.rtf", "remove-letters", std::nullopt), estimate("text.rtf", "remove-letters", false));
    EXPECT_EQ(estimate("recording.rtf", "remove-letters", std::nullopt),
              estimate("recording.rtf", "remove-letters", true));

    std::ofstream(dir / "plain.txt") << "not a package";
    // A file that is not a zip package and a file that does not exist are both estimated at zero.
    EXPECT_EQ(provider::EstimatedMemory(dir / "plain.txt", {}), 0u);
    EXPECT_EQ(provider::EstimatedMemory(dir / "missing.docx", {}), 0u);
}
