// quillmend-batch --operation replace with --rules, --regex and --show, run as a user runs it
// (in this process, through cli::Run).

#include "cli/tests/InProcess.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/RulesSet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;
using testsupport::Para;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::UsageCase;

// Every test runs the program through this one call, in this process, and reads its exit code,
// report lines and error text from the returned RunResult.
RunResult RunBatch(const QStringList& arguments)
{
    return clitest::RunInProcess(arguments);
}

// Paths reach the program and the expected report text through the same conversion, so an expected
// line names a path exactly as it was passed.
QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// A line that is not a JSON object parses to an empty object, whose type is not "document", so
// ReadJson takes it as the summary.
QJsonObject Json(const QString& line)
{
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

// The document objects of a --json run by path, and its summary.
struct JsonRun {
    // Keyed by file name alone, not the full path, so the same document copied into two
    // directories is found under one key in both runs.
    std::map<QString, QJsonObject> documents;
    QJsonObject summary;
};

// Each line whose type is "document" is filed under its path's file name, and every other line is
// taken as the summary. If several such lines come, the last one is kept, and of two documents
// with the same file name only the later one remains.
JsonRun ReadJson(const RunResult& run)
{
    JsonRun out;
    for (const QString& line : run.lines) {
        const QJsonObject object = Json(line);
        if (object.value(QStringLiteral("type")).toString() == QStringLiteral("document"))
            out.documents[fs::path(object.value(QStringLiteral("path")).toString().toStdString()).filename().c_str()]
                = object;
        else
            out.summary = object;
    }
    return out;
}

// Written in binary mode so the byte order mark, "\r\n" and any invalid UTF-8 reach the file byte
// for byte, with no line-end translation.
void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Every entry of the package, for comparing two documents part by part.
std::map<std::string, std::string> Entries(const fs::path& docx)
{
    // std::map orders entries by name, so two maps compare equal only when both packages hold the
    // same entry names with the same bytes, in whatever order the archives store them.
    std::map<std::string, std::string> entries;
    for (const std::string& name : testsupport::ZipEntryNames(docx))
        entries[name] = testsupport::ReadZipEntry(docx, name);
    return entries;
}

// The "apart" copies get one replace run per rule, in file order, each run working on what the
// earlier runs left. The combined run must match those runs count for count and byte for byte,
// which holds only if it applies each rule in file order to the text the earlier rules left.
TEST(Rules, OneRunWritesWhatOneReplacePerRuleWrites)
{
    TempDir dir;
    fs::create_directories(dir / "together");
    fs::create_directories(dir / "apart");
    const auto documents = testsupport::WriteRulesDocuments(dir / "together", 3);
    for (const fs::path& document : documents)
        fs::copy_file(document, dir / "apart" / document.filename());
    const auto rules = testsupport::ManyRules();
    // The comparison means little with a handful of rules, so the helper's set must hold at least
    // 50.
    ASSERT_GE(rules.size(), 50u);
    testsupport::WriteRulesFile(dir / "rules.txt", rules);

    const RunResult together = RunBatch(
        {"--operation", "replace", "--rules", Q(dir / "rules.txt"), "--json", "--ext", "docx", Q(dir / "together")});
    ASSERT_EQ(together.exitCode, 0) << together.errors.toStdString();
    const JsonRun report = ReadJson(together);
    ASSERT_EQ(report.documents.size(), documents.size());

    // The sum, per document, of what the single-rule runs counted; it must equal the combined
    // run's total below.
    std::map<QString, long long> totals;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const RunResult apart
            = RunBatch({"--operation", "replace", "--find", QString::fromStdString(rules[i].first), "--text",
                        QString::fromStdString(rules[i].second), "--json", "--ext", "docx", Q(dir / "apart")});
        ASSERT_EQ(apart.exitCode, 0) << apart.errors.toStdString();
        // Each rule counts in the rules run what its own run counts, document by document.
        for (const auto& [name, object] : ReadJson(apart).documents) {
            const QJsonArray perRule = report.documents.at(name).value(QStringLiteral("rules")).toArray();
            // The per-rule array has one slot per rule, even for a rule that found nothing in this
            // document, so index i lines up with rules[i].
            ASSERT_EQ(perRule.size(), static_cast<qsizetype>(rules.size()));
            EXPECT_EQ(perRule[static_cast<qsizetype>(i)].toInteger(),
                      object.value(QStringLiteral("replacements")).toInteger())
                << "rule " << i + 1 << " in " << name.toStdString();
            totals[name] += object.value(QStringLiteral("replacements")).toInteger();
        }
    }
    for (const fs::path& document : documents) {
        const QString name = QString::fromStdString(document.filename().string());
        EXPECT_EQ(report.documents.at(name).value(QStringLiteral("replacements")).toInteger(), totals[name]);
        // Guards against a vacuous pass in which the rules match nothing and every count is zero.
        EXPECT_GT(totals[name], 100);
        // Not only the story texts: every part reads the same.
        EXPECT_EQ(Entries(document), Entries(dir / "apart" / document.filename())) << document.filename();
    }
    // The summary also carries a per-rule array; only its length is checked here, not its values.
    const QJsonArray summed = report.summary.value(QStringLiteral("rules")).toArray();
    ASSERT_EQ(summed.size(), static_cast<qsizetype>(rules.size()));
}

TEST(Rules, EmptyLinesCommentsByteOrderMarkAndWindowsLineEndsAreFine)
{
    TempDir dir;
    const fs::path document = dir / "a.docx";
    testsupport::DocxSpec spec;
    spec.body = Para("one cat, two dogs");
    testsupport::WriteDocx(document, spec);
    WriteText(dir / "rules.txt", "\xEF\xBB\xBF# animals\r\n\r\ncat\tdog\r\ndogs\t\r\n#\tnot a rule\n");

    const RunResult run = RunBatch({"--operation", "replace", "--rules", Q(dir / "rules.txt"), Q(document)});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // Worked through: rule 1 turns "one cat, two dogs" into "one dog, two dogs", then rule 2
    // removes the one "dogs", giving 2 replacements. The report has the changed line, one line per
    // rule and a fourth line not checked here.
    ASSERT_EQ(run.lines.size(), 4);
    EXPECT_EQ(run.lines[0], QStringLiteral("changed %1 (2 replacements)").arg(Q(document)));
    EXPECT_EQ(run.lines[1], QStringLiteral("rule 1 (line 3): 1 replacements"));
    EXPECT_EQ(run.lines[2], QStringLiteral("rule 2 (line 4): 1 replacements")); // an empty replacement removes
    const auto body = testsupport::ReadZipEntry(document, "word/document.xml");
    // The text ends in the space that stood before the removed "dogs".
    EXPECT_NE(body.find(">one dog, two </w:t>"), std::string::npos) << body;
}

// label names the instance, content is written as rules.txt, extra holds arguments placed after
// the document path, and message is a substring the error output must contain.
struct BadRules {
    const char* label;
    std::string content;
    QStringList extra;
    const char* message;
};

// Lets gtest print a case by its label instead of dumping the struct, whose content may hold
// invalid UTF-8 bytes.
void PrintTo(const BadRules& c, std::ostream* out)
{
    *out << c.label;
}

class RulesFault : public ::testing::TestWithParam<BadRules> {};

// A bad rules file must end the run with exit code 2, no report lines and the document's bytes as
// they were. This shows the whole file is checked before any document is processed.
TEST_P(RulesFault, NamesTheLineBeforeAnyDocumentIsTouched)
{
    TempDir dir;
    const fs::path document = dir / "a.docx";
    testsupport::DocxSpec spec;
    spec.body = Para("a cat");
    testsupport::WriteDocx(document, spec);
    const std::string before = testsupport::ReadFile(document);
    WriteText(dir / "rules.txt", GetParam().content);

    // extra brings in options such as --regex, which change how each line is checked.
    const RunResult run = RunBatch(QStringList{"--operation", "replace", "--rules", Q(dir / "rules.txt"), Q(document)}
                                   + GetParam().extra);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.lines.isEmpty()) << run.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(run.errors.contains(QString::fromUtf8(GetParam().message))) << run.errors.toStdString();
    EXPECT_EQ(testsupport::ReadFile(document), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RulesFault,
    ::testing::Values(
        BadRules{"NoTab", "cat\tdog\nplain line\n", {}, "rules.txt line 2 has no tab"},
        BadRules{"TwoTabs", "cat\tdog\tbird\n", {}, "rules.txt line 1 has more than one tab"},
        BadRules{"NothingToFind", "# comment\n\tdog\n", {}, "rules.txt line 2 has nothing to find"},
        BadRules{"NotUtf8", "cat\tdog\n\xFF\xFE\tx\n", {}, "rules.txt line 2 is not UTF-8"},
        BadRules{"UnknownCaretCode", "cat\tdog\n\nx^q\ty\n", {}, "rules.txt line 3: The find text holds \"^q\""},
        BadRules{"ClipboardInReplacement", "cat\t^c\n", {}, "rules.txt line 1: The replacement text holds \"^c\""},
        BadRules{"NoRules", "# only a comment\n\n", {}, "holds no rules"},
        BadRules{"InvalidExpression",
                 "cat\tdog\n(unclosed\tx\n",
                 {"--regex"},
                 "rules.txt line 2: The regular expression \"(unclosed\" is not valid"},
        BadRules{"MissingGroup",
                 "(c)at\t$2\n",
                 {"--regex"},
                 "rules.txt line 1: The replacement text holds \"$2\", but the regular expression has 1 group"}),
    [](const ::testing::TestParamInfo<BadRules>& param) { return std::string(param.param.label); });

// Each argument mistake must exit with 2 and name the problem on the error output.
class RulesUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(RulesUsage, ExitsWithTwoAndTheUsage)
{
    const RunResult run = RunBatch(GetParam().arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.errors.contains(QString::fromUtf8(GetParam().message))) << run.errors.toStdString();
}

// Most cases name r.txt or x.docx, which need not exist; the expected messages concern the option
// combination rather than the files. Only RulesFileMissing expects the rules file itself to be
// reported.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RulesUsage,
    ::testing::Values(UsageCase{"RulesAndFind",
                                {"--operation", "replace", "--rules", "r.txt", "--find", "a", "x.docx"},
                                "--rules takes the place of --find and --text"},
                      UsageCase{"RulesElsewhere",
                                {"--operation", "remove-text", "--rules", "r.txt", "x.docx"},
                                "--rules applies to --operation replace"},
                      UsageCase{"RegexElsewhere",
                                {"--operation", "remove-text", "--find", "a", "--regex", "x.docx"},
                                "--regex applies to --operation replace"},
                      UsageCase{"ShowElsewhere",
                                {"--operation", "remove-spaces", "--show", "x.docx"},
                                "--show applies to --operation replace"},
                      UsageCase{"ShowMaxAlone",
                                {"--operation", "replace", "--find", "a", "--text", "b", "--show-max", "3", "x.docx"},
                                "--show-max applies to --show"},
                      UsageCase{"ShowMaxNegative",
                                {"--operation", "replace", "--find", "a", "--text", "b", "--show", "--show-max", "-1",
                                 "x.docx"},
                                "--show-max needs a whole number"},
                      UsageCase{"RulesFileMissing",
                                {"--operation", "replace", "--rules", "/nonexistent/r.txt", "x.docx"},
                                "cannot read the rules file"},
                      UsageCase{"InvalidFindExpression",
                                {"--operation", "replace", "--regex", "--find", "a(", "--text", "b", "x.docx"},
                                "--find (a regular expression) or --text: The regular expression \"a(\" is not valid"}),
    [](const ::testing::TestParamInfo<UsageCase>& param) { return std::string(param.param.label); });

// Body "Smith, John signed for Acme Corp." and a table whose cells read "Total" and "42".
fs::path SignedWithTable(const fs::path& path)
{
    // "Smith, " is bold, "John signed for Ac" plain and "me Corp." italic, so both "Smith, John"
    // and "Acme Corp." cross run boundaries. Each of the table's two cells holds one paragraph,
    // and "end" follows the table.
    testsupport::DocxSpec spec;
    spec.body = testsupport::P(testsupport::R("Smith, ", "<w:b/>") + testsupport::R("John signed for Ac")
                               + testsupport::R("me Corp.", "<w:i/>"))
                + "<w:tbl><w:tr><w:tc>" + Para("Total") + "</w:tc><w:tc>" + Para("42") + "</w:tc></w:tr></w:tbl>"
                + Para("end");
    testsupport::WriteDocx(path, spec);
    return path;
}

// In literal mode "$1" is plain text. With --regex, "$$" writes one dollar sign, so "Zenith $$1"
// gives the same "Zenith $1", and the escaped expression finds the same "Acme Corp." across the
// same two runs.
TEST(Regex, AnEscapedLiteralWritesWhatThePlainTextWrites)
{
    TempDir dir;
    const fs::path plain = SignedWithTable(dir / "plain.docx");
    const fs::path pattern = SignedWithTable(dir / "pattern.docx");
    const RunResult literal
        = RunBatch({"--operation", "replace", "--find", "Acme Corp.", "--text", "Zenith $1", Q(plain)});
    const RunResult regex = RunBatch(
        {"--operation", "replace", "--regex", "--find", "Acme\\ Corp\\.", "--text", "Zenith $$1", Q(pattern)});
    EXPECT_EQ(literal.lines.value(0), QStringLiteral("changed %1 (1 replacements)").arg(Q(plain)));
    EXPECT_EQ(regex.lines.value(0), QStringLiteral("changed %1 (1 replacements)").arg(Q(pattern)));
    // Every package entry must be byte-identical, not only the body text.
    EXPECT_EQ(Entries(pattern), Entries(plain));
}

TEST(Regex, GroupsAcrossRunsKeepTheFirstCharactersFormattingAndACellEndIsNeverSwallowed)
{
    TempDir dir;
    const fs::path document = SignedWithTable(dir / "a.docx");
    // "(\w+), (\w+)" matches "Smith, John" across the bold and plain runs, and "$2 $1" gives "John
    // Smith".
    const RunResult swap = RunBatch(
        {"--operation", "replace", "--regex", "--find", "(\\w+), (\\w+)", "--text", "$2 $1", "--json", Q(document)});
    EXPECT_EQ(swap.exitCode, 0);
    EXPECT_EQ(ReadJson(swap).documents["a.docx"].value(QStringLiteral("replacements")).toInt(), 1);
    const std::string body = testsupport::ReadZipEntry(document, "word/document.xml");
    // "John Smith" went into the bold run of the "S" that began the match.
    EXPECT_NE(body.find("<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">John Smith</w:t></w:r>"),
              std::string::npos)
        << body;

    // "[\s\S]*" can run from "Total" in the first cell to "42" in the second, across a cell end.
    // That match is skipped, so the document stays unchanged and matchesSkipped counts 1.
    const RunResult swallow = RunBatch(
        {"--operation", "replace", "--regex", "--find", "Total[\\s\\S]*42", "--text", "x", "--json", Q(document)});
    const QJsonObject object = ReadJson(swallow).documents["a.docx"];
    EXPECT_EQ(object.value(QStringLiteral("status")).toString(), QStringLiteral("unchanged"));
    EXPECT_EQ(object.value(QStringLiteral("matchesSkipped")).toInt(), 1);
    // Compared with the body after the swap above, so the skipped match wrote nothing at all.
    EXPECT_EQ(testsupport::ReadZipEntry(document, "word/document.xml"), body);
    // The same match in the text report: the skip count stands in the first line, and a sentence
    // explains why.
    const RunResult text
        = RunBatch({"--operation", "replace", "--regex", "--find", "Total[\\s\\S]*42", "--text", "x", Q(document)});
    EXPECT_EQ(text.lines.value(0), QStringLiteral("unchanged %1 (1 skipped)").arg(Q(document)));
    EXPECT_TRUE(
        text.lines.contains(QStringLiteral("1 match(es) left alone: they would change the document's structure")));
}

// "(a+)+$" against 3000 'a's followed by "!" backtracks through very many ways to split the run of
// a's before failing. That document must fail with a "needs too much work" error, while, with two
// jobs, the other three documents still finish.
TEST(Regex, ACatastrophicPatternFailsItsDocumentAndTheOthersComplete)
{
    TempDir dir;
    for (int i = 0; i < 3; ++i) {
        testsupport::DocxSpec spec;
        spec.body = Para("a cat and another cat") + Para("no dogs");
        testsupport::WriteDocx(dir / ("doc" + std::to_string(i) + ".docx"), spec);
    }
    testsupport::DocxSpec runaway;
    runaway.body = Para(std::string(3000, 'a') + "!") + Para("cat");
    testsupport::WriteDocx(dir / "runaway.docx", runaway);
    const std::string before = testsupport::ReadFile(dir / "runaway.docx");

    const RunResult run = RunBatch({"--operation", "replace", "--regex", "--find", "(a+)+$|cat", "--text", "dog",
                                    "--json", "--jobs", "2", "--ext", "docx", Q(dir.path())});
    // Exit code 1 here, with one failed document among four.
    EXPECT_EQ(run.exitCode, 1);
    const JsonRun report = ReadJson(run);
    ASSERT_EQ(report.documents.size(), 4u);
    for (const auto& [name, object] : report.documents) {
        if (name == QStringLiteral("runaway.docx")) {
            EXPECT_EQ(object.value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
            EXPECT_TRUE(
                object.value(QStringLiteral("error")).toString().contains(QStringLiteral("needs too much work")))
                << object.value(QStringLiteral("error")).toString().toStdString();
        } else {
            // "a cat and another cat" yields 2, and "no dogs" holds neither alternative.
            EXPECT_EQ(object.value(QStringLiteral("replacements")).toInt(), 2) << name.toStdString();
        }
    }
    EXPECT_EQ(report.summary.value(QStringLiteral("changed")).toInt(), 3);
    // The failed document is left byte for byte as it was, though its second paragraph "cat" would
    // have matched.
    EXPECT_EQ(testsupport::ReadFile(dir / "runaway.docx"), before);
}

TEST(Show, ListsAsManyMatchesAsItCountsAndADryRunWritesNothing)
{
    TempDir dir;
    fs::create_directories(dir / "docs");
    const auto documents = testsupport::WriteRulesDocuments(dir / "docs", 2);
    testsupport::WriteRulesFile(dir / "rules.txt", testsupport::ManyRules());
    std::map<fs::path, std::string> before;
    for (const fs::path& document : documents)
        before[document] = testsupport::ReadFile(document);
    const QStringList rules = {"--operation", "replace", "--rules", Q(dir / "rules.txt"), "--ext", "docx"};

    const RunResult dry
        = RunBatch(rules + QStringList{"--dry-run", "--show", "--show-max", "100000", "--json", Q(dir / "docs")});
    EXPECT_EQ(dry.exitCode, 0);
    // Each listed match is either replaced or marked skipped. So the list minus the skipped ones
    // equals the replacements count, and the skipped ones equal matchesSkipped; --show-max 100000
    // lets every match be listed.
    for (const auto& [name, object] : ReadJson(dry).documents) {
        const QJsonArray matches = object.value(QStringLiteral("matches")).toArray();
        long long skipped = 0;
        for (const auto& match : matches)
            skipped += match.toObject().value(QStringLiteral("skipped")).toBool() ? 1 : 0;
        EXPECT_EQ(matches.size() - skipped, object.value(QStringLiteral("replacements")).toInteger())
            << name.toStdString();
        EXPECT_EQ(skipped, object.value(QStringLiteral("matchesSkipped")).toInteger()) << name.toStdString();
        EXPECT_GT(matches.size(), 100);
        const QJsonObject first = matches.first().toObject();
        // Only the first match is checked for the full set of keys.
        for (const char* key : {"story", "paragraph", "offset", "old", "new", "before", "after", "rule"})
            EXPECT_TRUE(first.contains(QLatin1String(key))) << key;
    }
    for (const fs::path& document : documents)
        EXPECT_EQ(testsupport::ReadFile(document), before[document]) << document;
    // A dry run leaves exactly the two documents in the directory, with no extra file beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "docs"), fs::directory_iterator()), 2);

    // Text: one line a match up to --show-max, then how many more; the counts stay whole.
    const RunResult capped = RunBatch(rules + QStringList{"--dry-run", "--show", "--show-max", "3", Q(documents[0])});
    ASSERT_GE(capped.lines.size(), 5);
    const QString counted = capped.lines[0];
    // Take a first line such as "changed /t/a.docx (120 replacements, 4 skipped)". The word after
    // "(" gives 120, and the word after the last ", " gives 4; with no " skipped)" the skipped
    // count is 0.
    const long long replacements = counted.section(QLatin1Char('('), 1).section(QLatin1Char(' '), 0, 0).toLongLong();
    const long long skipped
        = counted.contains(QStringLiteral(" skipped)"))
              ? counted.section(QStringLiteral(", "), -1).section(QLatin1Char(' '), 0, 0).toLongLong()
              : 0;
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(capped.lines[i].startsWith(QStringLiteral("  "))) << capped.lines[i].toStdString();
    // With --show-max 3 and those numbers, the fifth line reads "  … 121 more", since 120 + 4 - 3
    // = 121. Skipped matches are listed and counted along with replacements.
    EXPECT_EQ(capped.lines[4], QStringLiteral("  \u2026 %1 more").arg(replacements + skipped - 3));
    EXPECT_EQ(testsupport::ReadFile(documents[0]), before[documents[0]]);

    // Without --dry-run the same matches are listed and the documents written.
    const RunResult done = RunBatch(rules + QStringList{"--show", "--show-max", "100000", "--json", Q(dir / "docs")});
    // The dry run's report is read again for comparison: writing must not change which matches are
    // listed or what they show.
    const JsonRun dryReport = ReadJson(dry);
    for (const auto& [name, object] : ReadJson(done).documents)
        EXPECT_EQ(object.value(QStringLiteral("matches")),
                  dryReport.documents.at(name).value(QStringLiteral("matches")));
    for (const fs::path& document : documents)
        EXPECT_NE(testsupport::ReadFile(document), before[document]) << document;
}

// In the text matched, a paragraph end reads as "\r" and a cell end as "\x07", and the report
// draws them as ¶ and ¤. So "Total\r\x07" is the first cell's text and its end, a match that is
// listed but left alone.
TEST(Show, ALineAMatchWithItsPlaceAndTheTextAroundIt)
{
    TempDir dir;
    const fs::path document = SignedWithTable(dir / "a.docx");
    const RunResult run = RunBatch({"--operation", "replace", "--regex", "--find", "(\\w+), (\\w+)|Total\\r\\x07",
                                    "--text", "$2 $1", "--show", "--dry-run", Q(document)});
    ASSERT_EQ(run.lines.size(), 5) << run.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(run.lines[0], QStringLiteral("changed %1 (1 replacements, 1 skipped)").arg(Q(document)));
    // "main ¶1:0" places the match in the main story, paragraph 1, offset 0. The brackets hold old
    // ⇒ new, and the text after it is cut off with an ellipsis.
    EXPECT_EQ(run.lines[1], QStringLiteral("  main \u00B61:0  [Smith, John \u21D2 John Smith] signed for Acme "
                                           "Corp.\u00B6T\u2026"));
    // The second match sits in paragraph 2, the table's first cell, at offset 0, and the text
    // before it is cut to its tail.
    EXPECT_EQ(run.lines[2], QStringLiteral("  main \u00B62:0  \u2026n signed for Acme Corp.\u00B6[Total\u00B6\u00A4]42"
                                           "\u00B6\u00A4\u00B6\u00A4end\u00B6  left alone: it would change the "
                                           "document's structure"));
}

TEST(Help, ListsTheNewOptions)
{
    const QString help = RunBatch({"--help"}).lines.join(QLatin1Char('\n'));
    // "--show " carries a space so that "--show-max N" alone cannot satisfy it.
    for (const char* option : {"--rules FILE", "--regex", "--show ", "--show-max N"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
}

} // namespace
