// quillmend-batch's command line, run in this process through cli::Run; what needs a
// process of its own (its exit status, a terminal as its standard error, an office it
// starts and ends) runs the built program.

#include "cli/Run.h"
#include "cli/tests/InProcess.h"
#include "operations/Catalogue.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/OfficeConvert.h"
#include "tests/support/ProgramRun.h"
#include "core/DocumentFormats.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;
using testsupport::Para;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::UsageCase;

RunResult RunBatch(const QStringList& arguments, const QByteArray& input = {}, const QString& folder = {})
{
    return clitest::RunInProcess(arguments, input, folder);
}

RunResult RunBuiltProgram(const QStringList& arguments)
{
    // QUILLMEND_BATCH is the path of the built program, given to the build as a macro;
    // RunWithTerminal uses it too.
    return testsupport::RunProgram(QStringLiteral(QUILLMEND_BATCH), arguments);
}

QString Q(const fs::path& path)
{
    // string() gives the path's native bytes, which fromStdString reads as UTF-8.
    return QString::fromStdString(path.string());
}

// The text of each paragraph of a story part, in document order.
std::vector<std::string> Paragraphs(const fs::path& docx, const std::string& part = "word/document.xml")
{
    pugi::xml_document xml;
    const std::string content = testsupport::ReadZipEntry(docx, part);
    // parse_ws_pcdata keeps text nodes made only of whitespace, so a w:t holding just spaces still
    // adds them and an emptied word keeps its spaces in the comparison.
    EXPECT_TRUE(xml.load_buffer(content.data(), content.size(), pugi::parse_default | pugi::parse_ws_pcdata));
    std::vector<std::string> paragraphs;
    // Every w:p in the part, at any depth and empty ones too, gets an entry; only w:t text is
    // joined, so text kept in w:delText by a recorded revision does not show.
    for (const auto& node : xml.select_nodes("//w:p")) {
        std::string text;
        for (const auto& t : node.node().select_nodes(".//w:t"))
            text += t.node().text().get();
        paragraphs.push_back(text);
    }
    return paragraphs;
}

void WriteBody(const fs::path& path, const std::vector<std::string>& paragraphs)
{
    // Only the body is set: one paragraph per string.
    testsupport::DocxSpec spec;
    for (const auto& text : paragraphs)
        spec.body += Para(text);
    testsupport::WriteDocx(path, spec);
}

// A folder of documents with the word "cat" in them.
std::vector<fs::path> CatDocuments(const fs::path& folder, int count)
{
    // Files are named doc0.docx, doc1.docx and so on; "cat" occurs twice in the first paragraph
    // and not in the second, so replacing it reports 2 replacements per file.
    std::vector<fs::path> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back(folder / ("doc" + std::to_string(i) + ".docx"));
        WriteBody(paths.back(), {"a cat and another cat", "no dogs"});
    }
    return paths;
}

QStringList Sorted(QStringList lines)
{
    // Takes the list by value and answers it sorted, for runs whose lines come in no fixed order
    // because several jobs run at once.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// One operation with its extra options, and the body paragraphs before and after the run.
struct OperationCase {
    const char* name;
    QStringList options;
    std::vector<std::string> before;
    std::vector<std::string> after;
};

// Lets gtest print a case by its operation name alone.
void PrintTo(const OperationCase& c, std::ostream* out)
{
    *out << c.name;
}

class EveryOperation : public ::testing::TestWithParam<OperationCase> {};

TEST_P(EveryOperation, ChangesTheBodyAsTheWindowWould)
{
    const OperationCase& c = GetParam();
    TempDir dir;
    const fs::path doc = dir / "input.docx";
    WriteBody(doc, c.before);

    const RunResult run = RunBatch(QStringList{QStringLiteral("--operation"), QString::fromLatin1(c.name),
                                               QStringLiteral("--stories"), QStringLiteral("body")}
                                   + c.options + QStringList{Q(doc)});

    // The output is shown when the status is wrong, as it may say why.
    EXPECT_EQ(run.exitCode, 0) << run.lines.join(QLatin1Char('\n')).toStdString();
    // Two lines: the document's and the summary.
    ASSERT_EQ(run.lines.size(), 2);
    EXPECT_TRUE(run.lines[0].startsWith(QStringLiteral("changed ") + Q(doc) + QStringLiteral(" (")))
        << run.lines[0].toStdString();
    EXPECT_EQ(Paragraphs(doc), c.after);
}

// Worked cases: add-before on "banana" puts "b" before each of its three "a"s, giving "bbanbanba";
// remove-text takes "cat" out of "concatenate" too, so matches inside words count; replace leaves
// "Cat", so matching is case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Names, EveryOperation,
    ::testing::Values(
        OperationCase{"add-line-start", {"--text", ">"}, {"one", "", "two"}, {">one", "", ">two"}},
        OperationCase{"add-line-end", {"--text", ">"}, {"one", "", "two"}, {"one>", "", "two>"}},
        OperationCase{"add-before", {"--find", "a", "--text", "b"}, {"banana"}, {"bbanbanba"}},
        OperationCase{"add-after", {"--find", "a", "--text", "b"}, {"banana"}, {"babnabnab"}},
        OperationCase{"remove-spaces", {}, {"a b  c"}, {"abc"}},
        OperationCase{"remove-paragraph-marks", {}, {"one", "two"}, {"onetwo"}},
        OperationCase{"remove-letters", {}, {"Abc 123, d\xc3\xa9j\xc3\xa0!"}, {" 123, \xc3\xa9\xc3\xa0!"}},
        OperationCase{"remove-digits", {}, {"Abc 123, d\xc3\xa9j\xc3\xa0!"}, {"Abc , d\xc3\xa9j\xc3\xa0!"}},
        OperationCase{"remove-letters-digits", {}, {"Abc 123, d\xc3\xa9j\xc3\xa0!"}, {" , \xc3\xa9\xc3\xa0!"}},
        OperationCase{"keep-letters-digits", {}, {"Abc 123, d\xc3\xa9j\xc3\xa0!"}, {"Abc 123 dj"}},
        OperationCase{"remove-text", {"--find", "cat"}, {"concatenate cat"}, {"conenate "}},
        OperationCase{"replace", {"--find", "cat", "--text", "dog"}, {"Cat cat"}, {"Cat dog"}},
        OperationCase{"collapse-spaces", {}, {"a  b     c d"}, {"a b c d"}}),
    [](const ::testing::TestParamInfo<OperationCase>& param) {
        // Test names may not hold '-', so each becomes '_': add-line-start gives add_line_start.
        std::string name = param.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

struct StoriesCase {
    const char* stories;
    std::vector<std::string> bodyHeaderFooter;
};

// The case as a test's name shows it: its bytes would hold addresses, new in every build.
void PrintTo(const StoriesCase& c, std::ostream* out)
{
    *out << c.stories;
}

class Stories : public ::testing::TestWithParam<StoriesCase> {};

TEST_P(Stories, SelectWhichPartsChange)
{
    TempDir dir;
    const fs::path doc = dir / "parts.docx";
    testsupport::DocxSpec spec;
    // Each story holds one paragraph ending in a digit; remove-digits leaves a trailing space
    // where the digit was, only in the stories selected.
    spec.body = Para("body 1");
    spec.header = Para("header 2");
    spec.footer = Para("footer 3");
    testsupport::WriteDocx(doc, spec);

    const RunResult run
        = RunBatch({"--operation", "remove-digits", "--stories", QString::fromLatin1(GetParam().stories), Q(doc)});

    EXPECT_EQ(run.exitCode, 0);
    // The first paragraph of the body, of header1.xml and of footer1.xml, in the order the case
    // lists them.
    EXPECT_EQ((std::vector<std::string>{Paragraphs(doc)[0], Paragraphs(doc, "word/header1.xml")[0],
                                        Paragraphs(doc, "word/footer1.xml")[0]}),
              GetParam().bodyHeaderFooter);
}

INSTANTIATE_TEST_SUITE_P(Selections, Stories,
                         ::testing::Values(StoriesCase{"body", {"body ", "header 2", "footer 3"}},
                                           StoriesCase{"header", {"body 1", "header ", "footer 3"}},
                                           StoriesCase{"footer", {"body 1", "header 2", "footer "}},
                                           StoriesCase{"header,footer", {"body 1", "header ", "footer "}},
                                           StoriesCase{"body,header,footer", {"body ", "header ", "footer "}}),
                         [](const ::testing::TestParamInfo<StoriesCase>& param) {
                             // body,header,footer is named body_header_footer.
                             std::string name = param.param.stories;
                             std::replace(name.begin(), name.end(), ',', '_');
                             return name;
                         });

class UsageError : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, ExitsWithTwoAndTheUsage)
{
    const RunResult run = RunBatch(GetParam().arguments);
    // A usage error writes nothing on standard output and exits with 2; standard error holds both
    // the case's message and the usage line.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.lines.isEmpty());
    EXPECT_TRUE(run.errors.contains(QString::fromUtf8(GetParam().message))) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(QStringLiteral("Usage: quillmend-batch --operation NAME")));
}

// The message is matched as a part of standard error, so some cases give only the option's name. K
// must lie in 1..N and both must be numbers, so 0/4, 5/4, 2 and a/b all fail with the same
// message.
INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageError,
    ::testing::Values(
        UsageCase{"NoOperation", {"x.docx"}, "--operation is required"},
        UsageCase{"UnknownOperation", {"--operation", "shout", "x.docx"}, "Unknown operation \"shout\""},
        UsageCase{"MissingFind", {"--operation", "remove-text", "x.docx"}, "remove-text needs --find"},
        UsageCase{"MissingText", {"--operation", "replace", "--find", "a", "x.docx"}, "replace needs --text"},
        UsageCase{"TextNotAsked", {"--operation", "remove-spaces", "--text", "a", "x.docx"}, "takes no --text"},
        UsageCase{"UnknownStory",
                  {"--operation", "remove-spaces", "--stories", "body,notes", "x.docx"},
                  "Unknown story \"notes\""},
        UsageCase{"ZeroJobs", {"--operation", "remove-spaces", "--jobs", "0", "x.docx"}, "--jobs"},
        UsageCase{"UnknownOption", {"--operation", "remove-spaces", "--quiet", "x.docx"}, "quiet"},
        UsageCase{"NoPath", {"--operation", "remove-spaces"}, "No PATH given"},
        UsageCase{"UnknownTrackingMode",
                  {"--operation", "remove-spaces", "--track-changes", "yes", "x.docx"},
                  "Unknown --track-changes \"yes\""},
        UsageCase{"EmptyAuthor", {"--operation", "remove-spaces", "--author", " ", "x.docx"}, "--author needs a name"},
        UsageCase{
            "UnknownEngine", {"--operation", "remove-spaces", "--engine", "word", "x.doc"}, "Unknown engine \"word\""},
        UsageCase{"ZeroTimeLimit", {"--operation", "remove-spaces", "--time-limit", "0", "x.doc"}, "--time-limit"},
        UsageCase{"NulWithoutList", {"--operation", "remove-spaces", "-0", "x.docx"}, "-0 applies to --files-from"},
        UsageCase{"StandardInputTwice",
                  {"--operation", "remove-spaces", "--files-from", "-", "--files-from", "-"},
                  "standard input only once"},
        UsageCase{"ShardZero", {"--operation", "remove-spaces", "--shard", "0/4", "x.docx"}, "--shard needs K/N"},
        UsageCase{
            "ShardBeyondCount", {"--operation", "remove-spaces", "--shard", "5/4", "x.docx"}, "--shard needs K/N"},
        UsageCase{"ShardWithoutCount", {"--operation", "remove-spaces", "--shard", "2", "x.docx"}, "--shard needs K/N"},
        UsageCase{
            "ShardNotNumbers", {"--operation", "remove-spaces", "--shard", "a/b", "x.docx"}, "--shard needs K/N"}),
    [](const ::testing::TestParamInfo<UsageCase>& param) { return std::string(param.param.label); });

TEST(OutputForms, TextLinesForEveryOutcomeThenASummary)
{
    TempDir dir;
    const fs::path changed = dir / "changed.docx";
    const fs::path unchanged = dir / "unchanged.docx";
    const fs::path damaged = dir / "damaged.docx";
    WriteBody(changed, {"a cat and another cat"});
    WriteBody(unchanged, {"no such animal"});
    const fs::path locked = dir / "locked.docx";
    {
        // The block closes the stream, so the file is complete before the run reads it.
        std::ofstream(damaged) << "this is not a zip";
    }
    testsupport::DocxSpec protectedSpec;
    protectedSpec.body = Para("a cat");
    // Document protection enforced in the settings makes this a file the run skips.
    protectedSpec.settingsInner
        = R"(<w:documentProtection w:edit="readOnly" w:enforcement="1" w:hash="c2VjcmV0" w:salt="c2FsdA=="/>)";
    testsupport::WriteDocx(locked, protectedSpec);
    // Byte copies taken before the run, to prove those two files are not written.
    const std::string untouched = testsupport::ReadFile(unchanged);
    const std::string lockedBefore = testsupport::ReadFile(locked);

    const RunResult run = RunBatch({"--operation", "replace", "--find", "cat", "--text", "dog", "--jobs", "2",
                                    Q(changed), Q(unchanged), Q(damaged), Q(locked)});

    // Status 1 because one document failed.
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.lines.size(), 5);
    // With two jobs the document lines come in no fixed order, so they are sorted: changed,
    // failed, skipped, unchanged, the order of their first words. The summary stays last.
    const QStringList documents = Sorted(run.lines.mid(0, 4));
    EXPECT_EQ(documents[0], QStringLiteral("changed %1 (2 replacements)").arg(Q(changed)));
    EXPECT_TRUE(documents[1].startsWith(QStringLiteral("failed %1: ").arg(Q(damaged)))) << documents[1].toStdString();
    // The failure line must carry a reason after the colon.
    EXPECT_GT(documents[1].size(), QStringLiteral("failed %1: ").arg(Q(damaged)).size());
    EXPECT_EQ(documents[2], QStringLiteral("skipped %1: protected").arg(Q(locked)));
    EXPECT_EQ(documents[3], QStringLiteral("unchanged %1").arg(Q(unchanged)));
    EXPECT_TRUE(
        run.lines[4].startsWith(QStringLiteral("4 document(s): 1 changed, 1 unchanged, 1 skipped, 1 failed in ")))
        << run.lines[4].toStdString();
    // Unchanged and protected documents are not rewritten; no progress bar when standard error is no terminal.
    EXPECT_EQ(testsupport::ReadFile(unchanged), untouched);
    EXPECT_EQ(testsupport::ReadFile(locked), lockedBefore);
    EXPECT_TRUE(run.errors.isEmpty()) << run.errors.toStdString();
}

TEST(OutputForms, JsonObjectPerDocumentAndSummary)
{
    TempDir dir;
    const fs::path changed = dir / "changed.docx";
    const fs::path damaged = dir / "damaged.docx";
    WriteBody(changed, {"one cat"});
    {
        std::ofstream(damaged) << "PK\x03\x04 broken";
    }

    const RunResult run
        = RunBatch({"--json", "--operation", "replace", "--find", "cat", "--text", "dog", Q(changed), Q(damaged)});

    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.lines.size(), 3);
    // Keyed by path, as the order of the two objects is not fixed.
    std::map<QString, QJsonObject> byPath;
    for (const QString& line : run.lines.mid(0, 2)) {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        EXPECT_EQ(object.value(QStringLiteral("type")).toString(), QStringLiteral("document")) << line.toStdString();
        byPath[object.value(QStringLiteral("path")).toString()] = object;
    }
    EXPECT_EQ(byPath[Q(changed)].value(QStringLiteral("status")).toString(), QStringLiteral("changed"));
    EXPECT_EQ(byPath[Q(changed)].value(QStringLiteral("replacements")).toInt(), 1);
    EXPECT_EQ(byPath[Q(damaged)].value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
    EXPECT_FALSE(byPath[Q(damaged)].value(QStringLiteral("error")).toString().isEmpty());

    const QJsonObject summary = QJsonDocument::fromJson(run.lines[2].toUtf8()).object();
    EXPECT_EQ(summary.value(QStringLiteral("type")).toString(), QStringLiteral("summary"));
    EXPECT_EQ(summary.value(QStringLiteral("documents")).toInt(), 2);
    EXPECT_EQ(summary.value(QStringLiteral("changed")).toInt(), 1);
    EXPECT_EQ(summary.value(QStringLiteral("failed")).toInt(), 1);
    // seconds must be a JSON number.
    EXPECT_TRUE(summary.value(QStringLiteral("seconds")).isDouble());
    EXPECT_FALSE(summary.value(QStringLiteral("dryRun")).toBool());
}

TEST(TrackChanges, RecordedWhereTheDocumentTracksChangesOrWhenAskedAndSaidSo)
{
    struct Case {
        const char* mode; // --track-changes, or nullptr for the default
        bool documentTracks;
        bool recorded;
    };
    // No mode follows the document's own setting, as auto does; on records even where the document
    // does not track, and off records nothing even where it does.
    const Case cases[] = {{nullptr, true, true},
                          {nullptr, false, false},
                          {"on", false, true},
                          {"off", true, false},
                          {"auto", true, true}};
    for (const Case& c : cases) {
        // Names the case in any failure message, as in "on, not tracking".
        SCOPED_TRACE(std::string(c.mode ? c.mode : "default") + (c.documentTracks ? ", tracking" : ", not tracking"));
        TempDir dir;
        const fs::path doc = dir / "doc.docx";
        testsupport::DocxSpec spec;
        spec.body = Para("a cat and another cat");
        spec.settingsInner = c.documentTracks ? "<w:trackRevisions/>" : "";
        testsupport::WriteDocx(doc, spec);
        const std::string settingsBefore = testsupport::ReadZipEntry(doc, "word/settings.xml");
        QStringList arguments{"--operation", "replace", "--find", "cat", "--text", "dog", "--author", "Rev Iewer"};
        if (c.mode)
            arguments << "--track-changes" << c.mode;
        for (const bool json : {false, true}) {
            // Written afresh before each of the two runs, so each finds both "cat"s again;
            // otherwise the second run would find none.
            testsupport::WriteDocx(doc, spec);
            const RunResult run
                = RunBatch(arguments + (json ? QStringList{"--json"} : QStringList{}) + QStringList{Q(doc)});
            ASSERT_EQ(run.exitCode, 0) << run.lines.join(QLatin1Char('\n')).toStdString();
            if (json) {
                const QJsonObject object = QJsonDocument::fromJson(run.lines.value(0).toUtf8()).object();
                EXPECT_EQ(object.value(QStringLiteral("revisions")).toBool(), c.recorded);
                EXPECT_EQ(object.value(QStringLiteral("replacements")).toInt(), 2);
            } else {
                // The text form says ", recorded as revisions" inside the brackets only when
                // revisions were made.
                EXPECT_EQ(run.lines.value(0), QStringLiteral("changed %1 (2 replacements%2)")
                                                  .arg(Q(doc), c.recorded ? ", recorded as revisions" : ""));
            }
        }
        // The XML checked is what the last run, the JSON one, left.
        const std::string xml = testsupport::ReadZipEntry(doc, "word/document.xml");
        // A recorded change names the author given by --author and keeps the deleted word in
        // w:delText; neither appears when the change is made directly.
        EXPECT_EQ(xml.find("w:author=\"Rev Iewer\"") != std::string::npos, c.recorded) << xml;
        EXPECT_EQ(xml.find("<w:delText>cat</w:delText>") != std::string::npos, c.recorded) << xml;
        // The document's own setting stays as it was.
        EXPECT_EQ(testsupport::ReadZipEntry(doc, "word/settings.xml"), settingsBefore);
    }
}

TEST(OutputForms, EmptyAnswerSkipsEveryDocumentWithoutTouchingIt)
{
    TempDir dir;
    const auto docs = CatDocuments(dir.path(), 3);
    const std::string before = testsupport::ReadFile(docs[0]);

    // An empty --text is an empty answer: each document is skipped, not changed.
    const RunResult run
        = RunBatch({"--ext", "docx", "--operation", "replace", "--find", "cat", "--text", "", Q(dir.path())});

    // Skipped documents alone leave the status at 0.
    EXPECT_EQ(run.exitCode, 0);
    // Three document lines and the summary.
    ASSERT_EQ(run.lines.size(), 4);
    EXPECT_EQ(Sorted(run.lines.mid(0, 3)), (QStringList{QStringLiteral("skipped %1: empty answer").arg(Q(docs[0])),
                                                        QStringLiteral("skipped %1: empty answer").arg(Q(docs[1])),
                                                        QStringLiteral("skipped %1: empty answer").arg(Q(docs[2]))}));
    EXPECT_TRUE(run.lines[3].contains(QStringLiteral("3 skipped")));
    EXPECT_EQ(testsupport::ReadFile(docs[0]), before);
}

// Standard output that nobody reads any more ends the run as a signal does: the run's
// printer says so on standard error while the run lasts, and the status is 128 + SIGPIPE.
TEST(OutputForms, OutputNobodyReadsEndsTheRunAsASignalWould)
{
    TempDir dir;
    const auto docs = CatDocuments(dir.path(), 3);
    int ends[2];
    // The read end is closed at once, so any write to the pipe finds nobody reading.
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    // Ignoring SIGPIPE turns such a write into an error the run sees, instead of a signal that
    // would end this test process; the setting stays for the rest of the process.
    std::signal(SIGPIPE, SIG_IGN); // as the program has it
    std::FILE* out = ::fdopen(ends[1], "w");
    char* errors = nullptr;
    std::size_t errorsSize = 0;
    std::FILE* err = ::open_memstream(&errors, &errorsSize);

    // --jobs 1 takes the documents one at a time, so the first one is saved before its line is
    // written; cli::Run is given no standard input here.
    const int status = cli::Run({"quillmend-batch", "--jobs", "1", "--operation", "remove-text", "--find", "cat",
                                 Q(docs[0]), Q(docs[1]), Q(docs[2])},
                                out, err);
    std::fclose(out);
    std::fclose(err);
    // The memory stream's bytes are read only after it is closed.
    const QString said = QString::fromUtf8(errors, static_cast<qsizetype>(errorsSize));
    std::free(errors);

    // 128 + SIGPIPE is the status a shell shows for a process ended by that signal.
    EXPECT_EQ(status, 128 + SIGPIPE);
    EXPECT_TRUE(said.contains(
        QStringLiteral("quillmend-batch: SIGPIPE: finishing the documents being saved, starting no others")))
        << said.toStdString();
    // The first document was saved whole before its line could not be written.
    EXPECT_EQ(Paragraphs(docs[0]), (std::vector<std::string>{"a  and another ", "no dogs"}));
}

// Runs the program with standard error on a pseudo-terminal; answers what it drew there.
std::string RunWithTerminal(const std::vector<std::string>& arguments)
{
    // openpty gives two ends: the program writes to side as its standard error, and the test reads
    // terminal.
    int terminal = -1;
    int side = -1;
    if (openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0)
        return "openpty failed";
    // const_cast only because execv takes char* pointers; the strings are not written to.
    std::vector<char*> argv{const_cast<char*>(QUILLMEND_BATCH)};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    // In the child, standard output goes to /dev/null and standard error to side, and the reading
    // end is closed; if execv returns, the child ends with 127 and runs none of the parent's code.
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(side, STDERR_FILENO);
        close(terminal);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent closes its copy of side, so reading stops once the child, the only holder left,
    // closes it or exits.
    close(side);
    std::string drawn;
    char buffer[4096];
    // Reads until read answers 0 or an error, which on a pseudo-terminal is how the end of the
    // child's output shows.
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;)
        drawn.append(buffer, static_cast<size_t>(n));
    close(terminal);
    int status = 0;
    // waitpid reaps the child; its status is not looked at, as the tests check only what was
    // drawn.
    waitpid(child, &status, 0);
    return drawn;
}

TEST(OutputForms, ProgressBarOnlyOnATerminal)
{
    TempDir dir;
    const auto docs = CatDocuments(dir.path(), 2);

    const std::string drawn = RunWithTerminal(
        {"--operation", "remove-text", "--find", "cat", Q(docs[0]).toStdString(), Q(docs[1]).toStdString()});

    // "] 2/2" is the end of a bar that has counted both documents, and "doc/s" is its rate.
    EXPECT_NE(drawn.find("] 2/2"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("doc/s"), std::string::npos) << drawn;
    // The bar is wiped at the end, so the summary line is not mixed with it.
    EXPECT_NE(drawn.rfind("\r\033[K"), std::string::npos);
}

// The process's own exit status, as a shell or a scheduler sees it.
TEST(ExitStatus, ZeroWhenNothingFailed)
{
    TempDir dir;
    const auto docs = CatDocuments(dir.path(), 2);
    const RunResult run = RunBuiltProgram({"--operation", "remove-text", "--find", "cat", Q(docs[0]), Q(docs[1])});
    EXPECT_EQ(run.exitCode, 0);
    // Two document lines and the summary.
    EXPECT_EQ(run.lines.size(), 3);
}

TEST(DryRun, CountsButLeavesEveryFileByteIdentical)
{
    TempDir dir;
    const auto docs = CatDocuments(dir.path(), 4);
    std::vector<std::string> before;
    for (const auto& doc : docs)
        before.push_back(testsupport::ReadFile(doc));

    // --dry-run still reports what would change, here 2 replacements in each of the four
    // documents.
    const RunResult run = RunBatch(
        {"--dry-run", "--operation", "replace", "--find", "cat", "--text", "dog", "--ext", "docx", Q(dir.path())});

    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.lines.size(), 5);
    for (const QString& line : run.lines.mid(0, 4))
        EXPECT_TRUE(line.startsWith(QStringLiteral("changed ")) && line.endsWith(QStringLiteral("(2 replacements)")))
            << line.toStdString();
    EXPECT_TRUE(run.lines[4].contains(QStringLiteral("dry run"))) << run.lines[4].toStdString();
    for (size_t i = 0; i < docs.size(); ++i)
        EXPECT_EQ(testsupport::ReadFile(docs[i]), before[i]) << docs[i];
    // Exactly the four documents remain in the folder: the dry run leaves no temporary file or
    // backup beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4);
}

TEST(BackupDir, KeepsByteIdenticalOriginalsBelowTheWalkedFolder)
{
    TempDir dir;
    const fs::path tree = dir / "tree";
    fs::create_directories(tree / "sub");
    const auto top = CatDocuments(tree, 1);
    // Both folders get a doc0.docx, as CatDocuments numbers from 0 in each.
    const auto nested = CatDocuments(tree / "sub", 1);
    const fs::path single = dir / "single.docx";
    WriteBody(single, {"the cat"});
    const fs::path backups = dir / "backups";
    const std::string topBefore = testsupport::ReadFile(top[0]);
    const std::string nestedBefore = testsupport::ReadFile(nested[0]);
    const std::string singleBefore = testsupport::ReadFile(single);

    // Files found by walking are kept under their path below the walked folder, sub/doc0.docx
    // here; a file named directly is kept under its own name.
    const RunResult run = RunBatch({"--backup-dir", Q(backups), "--ext", "docx", "--operation", "replace", "--find",
                                    "cat", "--text", "dog", Q(tree), Q(single)});

    EXPECT_EQ(run.exitCode, 0) << run.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(testsupport::ReadFile(backups / "doc0.docx"), topBefore);
    EXPECT_EQ(testsupport::ReadFile(backups / "sub" / "doc0.docx"), nestedBefore);
    EXPECT_EQ(testsupport::ReadFile(backups / "single.docx"), singleBefore);
    EXPECT_EQ(Paragraphs(nested[0])[0], "a dog and another dog");
    EXPECT_EQ(Paragraphs(single)[0], "the dog");
}

TEST(BackupDir, NeverOverwritesAndAFailedBackupLeavesTheDocumentUnchanged)
{
    TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    const fs::path older = dir / "a" / "older.docx";
    const fs::path first = dir / "a" / "same.docx";
    const fs::path second = dir / "b" / "same.docx";
    for (const auto& path : {older, first, second})
        WriteBody(path, {"the cat"});
    const fs::path backups = dir / "backups";
    // The backup folder already holds an older.docx, so the backup of older cannot be made.
    fs::create_directories(backups);
    {
        std::ofstream(backups / "older.docx") << "an older backup";
    }
    // All three documents were written from the same paragraph, so this one copy of older's bytes
    // stands for each original.
    const std::string original = testsupport::ReadFile(older);

    // Files given directly are kept under their names: the second "same.docx" cannot be.
    const RunResult run = RunBatch({"--jobs", "1", "--backup-dir", Q(backups), "--operation", "replace", "--find",
                                    "cat", "--text", "dog", Q(older), Q(first), Q(second)});

    // --jobs 1 keeps the lines in argument order: older fails, first is changed and backed up as
    // same.docx, and second then fails because that name is taken; the fourth line is the summary.
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.lines.size(), 4);
    EXPECT_TRUE(run.lines[0].startsWith(QStringLiteral("failed %1: ").arg(Q(older)))
                && run.lines[0].contains(QStringLiteral("already exists")))
        << run.lines[0].toStdString();
    EXPECT_EQ(run.lines[1], QStringLiteral("changed %1 (1 replacements)").arg(Q(first)));
    EXPECT_TRUE(run.lines[2].startsWith(QStringLiteral("failed %1: ").arg(Q(second)))) << run.lines[2].toStdString();
    // A failed backup leaves both the document and the backup already there as they were.
    EXPECT_EQ(testsupport::ReadFile(older), original);
    EXPECT_EQ(testsupport::ReadFile(backups / "older.docx"), "an older backup");
    EXPECT_EQ(testsupport::ReadFile(second), original);
    EXPECT_EQ(testsupport::ReadFile(backups / "same.docx"), original);
}

TEST(FolderWalk, TakesMatchingFilesBreadthFirstWithExt)
{
    TempDir dir;
    fs::create_directories(dir / "sub" / "deeper");
    WriteBody(dir / "top.docx", {"cat"});
    // An extension in capitals, which --ext docx still takes.
    WriteBody(dir / "sub" / "deeper" / "low.DOCX", {"cat"});
    WriteBody(dir / "sub" / "mid.docx", {"cat"});
    WriteBody(dir / "notes.txt", {"cat"});
    // A name beginning with "~$" that still ends in .docx.
    WriteBody(dir / "~$lock.docx", {"cat"});

    const RunResult run
        = RunBatch({"--jobs", "1", "--ext", "docx", "--operation", "remove-text", "--find", "cat", Q(dir.path())});

    EXPECT_EQ(run.exitCode, 0);
    const QString folder = Q(dir.path());
    // Breadth first: the top folder, then sub, then sub/deeper; notes.txt and the "~$" file give
    // no line.
    EXPECT_EQ(run.lines.mid(0, run.lines.size() - 1),
              (QStringList{QStringLiteral("changed %1/top.docx (1 replacements)").arg(folder),
                           QStringLiteral("changed %1/sub/mid.docx (1 replacements)").arg(folder),
                           QStringLiteral("changed %1/sub/deeper/low.DOCX (1 replacements)").arg(folder)}));
    EXPECT_EQ(Paragraphs(dir / "notes.txt")[0], "cat");

    // Several extensions, separated by ";".
    const RunResult listed
        = RunBatch({"--dry-run", "--ext", "rtf; txt", "--operation", "remove-text", "--find", "cat", Q(dir.path())});
    // Spaces after ";" are dropped, so txt matches: notes.txt, written as a document, is the one
    // file taken, plus the summary.
    EXPECT_EQ(listed.lines.size(), 2) << listed.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(listed.lines.value(0), QStringLiteral("changed %1/notes.txt (1 replacements)").arg(folder));
}

TEST(DamagedFile, FailsAloneWhileTheOthersChange)
{
    TempDir dir;
    const auto good = CatDocuments(dir.path(), 3);
    const fs::path damaged = dir / "doc9.docx";
    std::string truncated = testsupport::ReadFile(good[0]);
    // The first half of a good document's bytes gives a file that fails to read.
    truncated.resize(truncated.size() / 2);
    {
        std::ofstream(damaged, std::ios::binary) << truncated;
    }

    const RunResult run
        = RunBatch({"--ext", "docx", "--operation", "replace", "--find", "cat", "--text", "dog", Q(dir.path())});

    // The walk finds four documents; three change and the damaged one fails, giving status 1.
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.lines.size(), 5);
    int changed = 0;
    for (const QString& line : run.lines.mid(0, 4)) {
        if (line.startsWith(QStringLiteral("failed ")))
            EXPECT_TRUE(line.startsWith(QStringLiteral("failed %1: ").arg(Q(damaged)))) << line.toStdString();
        else
            changed += line.startsWith(QStringLiteral("changed ")) ? 1 : 0;
    }
    EXPECT_EQ(changed, 3);
    // The failed file keeps its bytes as they were.
    EXPECT_EQ(testsupport::ReadFile(damaged), truncated);
}

TEST(SameFileTwice, IsChangedOnceAndNamedOnce)
{
    TempDir dir;
    const fs::path doc = dir / "twice.docx";
    WriteBody(doc, {"one"});

    // With four jobs, the one file could be changed twice if each name were taken on its own.
    const RunResult run = RunBatch({"--jobs", "4", "--operation", "add-line-end", "--text", ">", Q(doc), Q(doc)});

    EXPECT_EQ(run.exitCode, 0);
    // One ">" at the end: the file was changed once.
    EXPECT_EQ(Paragraphs(doc), std::vector<std::string>{"one>"});
    // The same name twice is one name: nothing to tell about the second.
    EXPECT_EQ(run.lines.size(), 2) << run.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(run.lines.value(0).startsWith(QStringLiteral("changed %1 (").arg(Q(doc))))
        << run.lines.value(0).toStdString();
}

TEST(NoSilentSkips, NamesThatAreNotUtf8AreChangedAndShownEscapedAndSpecialFilesReported)
{
    TempDir dir;
    // File and folder names here hold bytes that are not UTF-8.
    WriteBody(dir / "caf\xE9.docx", {"a cat"});
    fs::create_directory(dir / "d\xFE");
    WriteBody(dir / "d\xFE" / "inner.docx", {"a cat"});
    // A named pipe and a dangling symbolic link both match docx, but neither is a regular file.
    ASSERT_EQ(::mkfifo((dir / "pipe.docx").c_str(), 0600), 0);
    fs::create_symlink(dir / "nowhere.docx", dir / "dangling.docx");

    const RunResult run = RunBatch(
        {"--jobs", "1", "--ext", "docx", "--operation", "replace", "--find", "cat", "--text", "dog", Q(dir.path())});

    // Skipped special files do not make the run fail.
    EXPECT_EQ(run.exitCode, 0);
    const QString folder = Q(dir.path());
    // Each byte that is not UTF-8 is shown as a backslash, an x and two hex digits; the special
    // files are reported as skipped, not left out.
    EXPECT_EQ(Sorted(run.lines.mid(0, run.lines.size() - 1)),
              Sorted({QStringLiteral("changed %1/caf\\xE9.docx (1 replacements)").arg(folder),
                      QStringLiteral("changed %1/d\\xFE/inner.docx (1 replacements)").arg(folder),
                      QStringLiteral("skipped %1/pipe.docx: not a regular file").arg(folder),
                      QStringLiteral("skipped %1/dangling.docx: not a regular file").arg(folder)}));
    EXPECT_EQ(Paragraphs(dir / "caf\xE9.docx")[0], "a dog");
    EXPECT_EQ(Paragraphs(dir / "d\xFE" / "inner.docx")[0], "a dog");

    // Named directly, as a shell hands over the bytes.
    const auto [status, output] = clitest::RunInProcessBytes(
        {"--operation", "replace", "--find", "dog", "--text", "cow", (dir / "caf\xE9.docx").string()});
    // output is standard output's raw bytes.
    EXPECT_EQ(status, 0) << output;
    // rfind from position 0 answering 0 means the output starts with this line.
    EXPECT_EQ(output.rfind("changed " + dir.path().string() + "/caf\\xE9.docx (1 replacements)\n", 0), 0u) << output;
    EXPECT_EQ(Paragraphs(dir / "caf\xE9.docx")[0], "a cow");
}

TEST(BackupDir, NothingAtTheDestinationIsFollowedOrRemoved)
{
    TempDir dir;
    fs::create_directories(dir / "tree");
    WriteBody(dir / "tree" / "doc.docx", {"a cat"});
    const std::string original = testsupport::ReadFile(dir / "tree" / "doc.docx");
    fs::create_directories(dir / "backups");
    // The backup's destination is a symbolic link to a file that does not exist.
    fs::create_symlink(dir / "nowhere.docx", dir / "backups" / "doc.docx");

    const RunResult run = RunBatch({"--backup-dir", Q(dir / "backups"), "--ext", "docx", "--operation", "replace",
                                    "--find", "cat", "--text", "dog", Q(dir / "tree")});

    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.lines.size(), 2);
    // The run refuses the existing name rather than writing through the link or removing it: the
    // link stays, its target is never created, and the document is unchanged.
    EXPECT_EQ(run.lines[0], QStringLiteral("failed %1: backup %2 already exists; it is left as it is")
                                .arg(Q(dir / "tree" / "doc.docx"), Q(dir / "backups" / "doc.docx")));
    EXPECT_TRUE(fs::is_symlink(dir / "backups" / "doc.docx"));
    EXPECT_FALSE(fs::exists(dir / "nowhere.docx"));
    EXPECT_EQ(testsupport::ReadFile(dir / "tree" / "doc.docx"), original);
}

TEST(BackupDir, ABackupFolderInsideTheWalkedFolderIsLeftOut)
{
    TempDir dir;
    WriteBody(dir / "doc.docx", {"a cat"});
    // The backup folder lies inside the folder that is walked.
    const QStringList arguments{"--backup-dir", Q(dir / "originals"), "--ext",  "docx",
                                "--operation",  "add-line-end",       "--text", "!",
                                Q(dir.path())};

    // The first run keeps doc.docx's original under originals.
    EXPECT_EQ(RunBatch(arguments).exitCode, 0);
    const RunResult again = RunBatch(arguments);

    // The second run would find its own earlier backup, and could not keep it again.
    EXPECT_EQ(again.lines.size(), 2) << again.lines.join(QLatin1Char('\n')).toStdString();
    // The second run gives one document line and the summary, so originals/doc.docx was not
    // walked, and it still holds the first original.
    EXPECT_EQ(Paragraphs(dir / "originals" / "doc.docx")[0], "a cat");
}

TEST(MemoryBudget, ADocumentThatCannotFitFailsBeforeItIsReadAndTheOthersRun)
{
    TempDir dir;
    WriteBody(dir / "small.docx", {"a cat"});
    // About 10 MB and 30 MB estimated: the second cannot fit in 16 MB.
    std::vector<std::string> many(30000, "a cat on a long page of a big document");
    WriteBody(dir / "big.docx", many);
    const std::string bigBefore = testsupport::ReadFile(dir / "big.docx");

    // Two jobs, so both documents are estimated; the big one fails alone while the small one is
    // changed.
    const RunResult run = RunBatch({"--max-memory", "16M", "--jobs", "2", "--ext", "docx", "--operation", "replace",
                                    "--find", "cat", "--text", "dog", Q(dir.path())});

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.lines.contains(QStringLiteral("changed %1 (1 replacements)").arg(Q(dir / "small.docx"))));
    const QString refused = QStringLiteral("failed %1: needs about ").arg(Q(dir / "big.docx"));
    EXPECT_TRUE(std::any_of(run.lines.begin(), run.lines.end(), [&](const QString& line) {
        // The refusal shows the 16M budget as 16.0 MB.
        return line.startsWith(refused)
               && line.endsWith(QStringLiteral(" of memory to be changed, more than the 16.0 MB "
                                               "allowed (--max-memory); it was left alone"));
    })) << run.lines.join(QLatin1Char('\n')).toStdString();
    // The refused document is not written.
    EXPECT_EQ(testsupport::ReadFile(dir / "big.docx"), bigBefore);

    // A size that is not a number with a unit is a usage error, status 2.
    const RunResult wrong = RunBatch({"--max-memory", "lots", "--operation", "remove-spaces", Q(dir.path())});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.errors.contains(QStringLiteral("--max-memory needs a size such as 800M or 4G.")));
}

TEST(Temporaries, StaleOnesBesideAChangedDocumentGoAndNoneIsTakenForADocument)
{
    TempDir dir;
    WriteBody(dir / "doc.docx", {"a cat"});
    // A file named as the program's temporary files are named.
    const fs::path stale = dir / ".~quillmend-0123456789abcdef.tmp";
    {
        std::ofstream(stale) << "left by a run that was killed";
    }

    // --ext * takes every file in the folder.
    const RunResult run
        = RunBatch({"--ext", "*", "--operation", "replace", "--find", "cat", "--text", "dog", Q(dir.path())});

    EXPECT_EQ(run.exitCode, 0);
    // One document line and the summary: the temporary was not taken as a document, and it is gone
    // after the change.
    EXPECT_EQ(run.lines.size(), 2) << run.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(fs::exists(stale));
}

// The office is started, watched and ended by the run's process, with the back end's
// module loaded beside the program.
TEST(Engines, ByFormatUnlessOneIsNamed)
{
    TempDir dir;
    TempDir work;
    const auto docs = CatDocuments(dir.path(), 1);
    // The document is converted to .doc with the office; an empty path means there is no office,
    // and the test is skipped.
    const fs::path legacy = testsupport::ConvertWithOffice(docs[0], "doc", work.path());
    if (legacy.empty())
        GTEST_SKIP() << "no LibreOffice to make and change a .doc";
    fs::copy_file(legacy, dir / "legacy.doc");
    const std::string before = testsupport::ReadFile(dir / "legacy.doc");

    // The default extension "doc" takes both; each goes to its own engine.
    RunResult run
        = RunBuiltProgram({"--jobs", "1", "--operation", "replace", "--find", "cat", "--text", "dog", Q(dir.path())});
    EXPECT_EQ(run.exitCode, 0) << run.lines.join(QLatin1Char('\n')).toStdString();
    // Both documents hold "cat" twice.
    EXPECT_TRUE(run.lines.contains(QStringLiteral("changed %1 (2 replacements)").arg(Q(dir / "legacy.doc"))))
        << run.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(run.lines.contains(QStringLiteral("changed %1 (2 replacements)").arg(Q(docs[0]))));

    // Only the built-in engine: the .doc fails and is left alone.
    fs::copy_file(legacy, dir / "legacy.doc", fs::copy_options::overwrite_existing);
    run = RunBuiltProgram(
        {"--engine", "builtin", "--operation", "replace", "--find", "cat", "--text", "dog", Q(dir / "legacy.doc")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.lines.value(0).contains(QStringLiteral("is a Word 97-2003 document (.doc)")))
        << run.lines.value(0).toStdString();
    // Its bytes match the first copy, since the same converted file was copied both times.
    EXPECT_EQ(testsupport::ReadFile(dir / "legacy.doc"), before);

    // Everything through LibreOffice, the .docx too.
    run = RunBuiltProgram(
        {"--engine", "libreoffice", "--operation", "replace", "--find", "dog", "--text", "cat", Q(docs[0])});
    // The first run made docs[0] hold "dog", so there are three replacements: two in the first
    // paragraph and one inside "dogs".
    EXPECT_EQ(run.exitCode, 0);
    // "a dog and another dog", "no dogs"
    EXPECT_EQ(run.lines.value(0), QStringLiteral("changed %1 (3 replacements)").arg(Q(docs[0])));
}

TEST(Information, VersionFromTheBuildAndHelpBothEndWithZero)
{
    const RunResult version = RunBatch({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    ASSERT_FALSE(version.lines.isEmpty());
    // QUILLMEND_EXPECTED_VERSION comes from the build, so the version shown must match it.
    EXPECT_EQ(version.lines[0], QStringLiteral("quillmend-batch (Quillmend) " QUILLMEND_EXPECTED_VERSION));
    EXPECT_TRUE(version.lines.join(QLatin1Char('\n')).contains(QStringLiteral("GNU GPL version 3 or later")));

    // With both options, help is shown and the status is still 0.
    const RunResult help = RunBatch({"--help", "--version"});
    EXPECT_EQ(help.exitCode, 0);
    ASSERT_FALSE(help.lines.isEmpty());
    EXPECT_TRUE(help.lines[0].startsWith(QStringLiteral("Usage: quillmend-batch --operation NAME")));
    EXPECT_TRUE(help.errors.isEmpty());
    // Every format it changes is named, not .docx alone.
    const QString text = help.lines.join(QLatin1Char(' '));
    // Each extension is escaped so its dot matches only a dot, and the \b after it keeps .doc from
    // passing only inside .docx.
    for (const QString& extension : core::ChangedDocumentExtensions())
        EXPECT_TRUE(text.contains(QRegularExpression(QRegularExpression::escape(extension) + QStringLiteral("\\b"))))
            << extension.toStdString();
}

// The paths of the documents a --json run reports, in the order reported.
QStringList ReportedPaths(const RunResult& run)
{
    QStringList paths;
    for (const QString& line : run.lines) {
        // A line that is not a JSON object gives an empty one; only objects of type document
        // count, so the summary is left out.
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        if (object.value(QStringLiteral("type")).toString() == QStringLiteral("document"))
            paths << object.value(QStringLiteral("path")).toString();
    }
    return paths;
}

TEST(Shards, TheNShardsOfAFolderPartitionItExactly)
{
    TempDir dir;
    const fs::path corpus = dir / "corpus";
    fs::create_directories(corpus / "a" / "b");
    const fs::path model = dir / "model.docx";
    WriteBody(model, {"a cat"});
    for (int i = 0; i < 1000; ++i) {
        // i % 3 puts entry 0 in corpus, entry 1 in a, entry 2 in a/b, and so on; the names hold
        // spaces.
        const fs::path folder = i % 3 == 0 ? corpus : i % 3 == 1 ? corpus / "a" : corpus / "a" / "b";
        fs::copy_file(model, folder / ("entry " + std::to_string(i) + ".docx"));
    }
    const QStringList common{"--json",      "--dry-run", "--ext", "docx",   "--operation",
                             "remove-text", "--find",    "cat",   Q(corpus)};

    // A run without --shard reports all 1000, the set the shards must split.
    const QStringList all = ReportedPaths(RunBatch(common));
    ASSERT_EQ(all.size(), 1000);
    constexpr int kShards = 7;
    std::map<QString, int> shardOf;
    for (int k = 1; k <= kShards; ++k) {
        const RunResult run = RunBatch(QStringList{"--shard", QStringLiteral("%1/%2").arg(k).arg(kShards)} + common);
        EXPECT_EQ(run.exitCode, 0);
        // Each shard must hold more than 1000 / 7 / 2, which is 71 in integer division.
        const QStringList shard = ReportedPaths(run);
        // A hash spreads the documents; a fault that puts all in one shard shows here.
        EXPECT_GT(shard.size(), 1000 / kShards / 2) << "shard " << k;
        for (const QString& path : shard) {
            // emplace fails on a path already seen, so a path in two shards shows with both shard
            // numbers.
            const auto [it, inserted] = shardOf.emplace(path, k);
            EXPECT_TRUE(inserted) << path.toStdString() << " is in shards " << it->second << " and " << k;
        }
    }
    // Together the seven shards hold every path exactly once.
    EXPECT_EQ(shardOf.size(), 1000u);
    for (const QString& path : all)
        EXPECT_TRUE(shardOf.count(path)) << path.toStdString() << " is in no shard";
}

TEST(Shards, DependOnThePathTextAloneSoEveryMachineAgrees)
{
    // SHA-256 of the cleaned path, its first eight bytes as a big-endian number, modulo N:
    // values worked out apart from the program, so that a changed hash cannot pass.
    TempDir dir;
    QStringList names;
    for (int i = 0; i < 10; ++i) {
        names << QStringLiteral("doc%1.docx").arg(i);
        WriteBody(dir / names.back().toStdString(), {"a cat"});
    }
    names[3] = QStringLiteral("./doc3.docx"); // cleaned before hashing

    // Runs in dir with relative names; --jobs 1 keeps the argument order in the report.
    const RunResult run = RunBatch(QStringList{"--json", "--dry-run", "--jobs", "1", "--shard", "1/3", "--operation",
                                               "remove-text", "--find", "cat"}
                                       + names,
                                   {}, Q(dir.path()));

    EXPECT_EQ(run.exitCode, 0);
    // Shard 1 of 3 holds five of the ten names; ./doc3.docx is reported as it was given.
    EXPECT_EQ(ReportedPaths(run), (QStringList{"doc0.docx", "./doc3.docx", "doc4.docx", "doc6.docx", "doc7.docx"}));
}

TEST(FilesFrom, NulSeparatedNamesOnStandardInputKeepSpacesAndNewLines)
{
    TempDir dir;
    // A space, a new line, a leading space, a tab and a trailing new line: each would break a list
    // split on lines or words.
    const std::vector<std::string> names{"two words.docx", "line\nbreak.docx", " leading space.docx", "tab\there.docx",
                                         "trailing newline\n"};
    QByteArray input;
    QStringList expected;
    for (const auto& name : names) {
        WriteBody(dir / name, {"a cat"});
        expected << Q(dir / name);
        // Full paths, each ended by a NUL.
        input += QByteArray::fromStdString((dir / name).string()) + '\0';
    }
    input.chop(1); // the last name may lack its NUL

    const RunResult run
        = RunBatch({"--json", "--files-from", "-", "-0", "--operation", "remove-text", "--find", "cat"}, input);

    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // Sorted, as the jobs report in no fixed order; every name must come back as written.
    EXPECT_EQ(Sorted(ReportedPaths(run)), Sorted(expected));
    // Removing "cat" from "a cat" leaves "a ", whose space Paragraphs keeps.
    for (const auto& name : names)
        EXPECT_EQ(Paragraphs(dir / name), std::vector<std::string>{"a "}) << name;
}

TEST(FilesFrom, ListFilesNameOnePathPerLineAfterThePathsGiven)
{
    TempDir dir;
    fs::create_directories(dir / "folder");
    const auto docs = CatDocuments(dir.path(), 2);
    const auto inFolder = CatDocuments(dir / "folder", 1);
    const fs::path list = dir / "list.txt";
    {
        // The list names doc1.docx, then a blank line, then a folder.
        std::ofstream(list) << (dir / "doc1.docx").string() << "\n\n" << (dir / "folder").string() << "\n";
    }

    const RunResult run = RunBatch({"--json", "--jobs", "1", "--ext", "docx", "--files-from", Q(list), "--dry-run",
                                    "--operation", "remove-text", "--find", "cat", Q(docs[0])});

    EXPECT_EQ(run.exitCode, 0);
    // Paths given on the command line come first, then the list's in its order; the blank line
    // names nothing, and the folder is walked.
    EXPECT_EQ(ReportedPaths(run), (QStringList{Q(docs[0]), Q(docs[1]), Q(inFolder[0])}));

    const RunResult missing = RunBatch(
        {"--files-from", Q(dir / "no such list"), "--operation", "remove-text", "--find", "cat", Q(docs[0])});
    // A list that cannot be read is a usage error: status 2 and no document lines.
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.lines.isEmpty());
    EXPECT_TRUE(missing.errors.contains(QStringLiteral("cannot read the list"))) << missing.errors.toStdString();
}

// What the installed completion offers for the words typed so far (the last one being
// completed), in a folder holding a file and a folder.
QStringList Complete(const QStringList& words)
{
    // The script exits with 77 when the system's bash-completion cannot be loaded. It takes the
    // registered function from the text after -F in complete -p. It sets COMP_WORDS and COMP_CWORD
    // as if the cursor stood at the end of the last word. It then calls that function with the
    // command, the current word and the previous word, and prints each reply on its own line.
    static const char* kScript = R"(
        source /usr/share/bash-completion/bash_completion || exit 77
        source "$1" || exit 3
        shift
        registered=$(complete -p quillmend-batch) || exit 4
        function=${registered#*-F }
        function=${function%% *}
        COMP_WORDS=(quillmend-batch "$@")
        COMP_CWORD=$#
        COMP_LINE="${COMP_WORDS[*]}"
        COMP_POINT=${#COMP_LINE}
        "$function" quillmend-batch "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf '%s
' "${COMPREPLY[@]}")";
    // One folder serves every call; creating it and its files again changes nothing.
    static TempDir folder;
    fs::create_directories(folder / "sub folder");
    std::ofstream(folder / "a.docx").close();
    QProcess bash;
    bash.setWorkingDirectory(Q(folder.path()));
    // After -c and the script, "bash" fills $0, the completion script is $1, and the typed words
    // follow.
    bash.start(QStringLiteral("bash"),
               QStringList{"-c", kScript, "bash", QStringLiteral(QUILLMEND_BATCH_COMPLETION)} + words);
    EXPECT_TRUE(bash.waitForFinished(30000));
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
    // Empty lines are dropped, so no reply gives an empty list.
    return Sorted(QString::fromUtf8(bash.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts));
}

TEST(Completion, OffersOperationsStoriesOptionsAndFiles)
{
    if (!fs::exists("/usr/share/bash-completion/bash_completion"))
        GTEST_SKIP() << "bash-completion is not installed (tools/deps.sh installs it)";
    QStringList operationNames;
    // Only catalogue entries with a command-line name are offered.
    for (const auto& entry : operations::Catalogue()) {
        if (entry.cliName)
            operationNames << QString::fromLatin1(entry.cliName);
    }

    struct Case {
        QStringList typed;
        QStringList offered;
    };
    // --backup-dir offers only folders, file options offer files and folders, a path is completed
    // after replace, and --jobs offers nothing.
    const Case cases[] = {
        {{"--operation", ""}, Sorted(operationNames)},
        {{"--jobs", "2", "--operation", "remove-l"}, {"remove-letters", "remove-letters-digits"}},
        {{"--stories", ""}, {"body", "footer", "header"}},
        {{"--stories", "body,h"}, {"body,header"}},
        {{"--sha"}, {"--shard"}},
        {{"--sho"}, {"--show", "--show-max"}},
        {{"--rules", ""}, {"a.docx", "sub folder"}},
        {{"--files"}, {"--files-from"}},
        {{"--backup-dir", ""}, {"sub folder"}},
        {{"--files-from", ""}, {"a.docx", "sub folder"}},
        {{"--journal", ""}, {"a.docx", "sub folder"}},
        {{"--undo", ""}, {"a.docx", "sub folder"}},
        {{"--operation", "replace", ""}, {"a.docx", "sub folder"}},
        {{"--jobs", ""}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Complete(c.typed), c.offered) << c.typed.join(QLatin1Char(' ')).toStdString();

    // Every option of --help completes, those added later too.
    const QRegularExpression option(QStringLiteral("^  (?:-\\w, )?(--[a-z0-9-]+)"));
    QStringList listed;
    for (const QString& line : RunBatch({"--help"}).lines) {
        if (const auto match = option.match(line); match.hasMatch())
            listed << match.captured(1);
    }
    // More than ten options must be found, so a changed help layout cannot let the check pass on
    // an empty list.
    ASSERT_GT(listed.size(), 10);
    const QStringList offered = Complete({"--"});
    for (const QString& name : listed)
        EXPECT_TRUE(offered.contains(name)) << name.toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    // The application object comes first and lasts for every test, as the Qt classes the tests use
    // expect one.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
