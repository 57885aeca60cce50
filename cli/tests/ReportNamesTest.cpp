// A file name must not be able to write lines of its own into the text report:
// what would break the line or reorder what a terminal draws is written as an
// escape, and JSON (which escapes for itself) keeps the name as it is.

#include "cli/tests/InProcess.h"
#include "tests/support/DocxWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

std::vector<std::string> Lines(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct NameCase {
    std::string name; // as bytes on disk
    std::string shown; // as the text report writes it
};

TEST(ReportNames, ControlAndBidiCharactersAreEscaped)
{
    const std::vector<NameCase> cases{
        {"x\nchanged forged.docx", "x\\nchanged forged.docx"},
        {"cr\rchanged.docx", "cr\\rchanged.docx"},
        {"tab\t.docx", "tab\\t.docx"},
        {"bell\x07.docx", "bell\\x07.docx"},
        {"del\x7F.docx", "del\\x7F.docx"},
        {"\x1B[2Kansi.docx", "\\x1B[2Kansi.docx"},
        {"rlo\u202Excod.docx", "rlo\\u{202E}xcod.docx"},
        {"isolate\u2066.docx", "isolate\\u{2066}.docx"},
        // A C1 character is valid UTF-8 and must not read as the byte 0x85 that is not.
        {"next\u0085line.docx", "next\\u{0085}line.docx"},
        {"byte\x85.docx", "byte\\x85.docx"},
        // A backslash in a name is doubled, so "\x85" typed in a name is not that byte either.
        {"typed\\x85.docx", "typed\\\\x85.docx"},
    };
    TempDir dir;
    std::vector<std::string> arguments{"--operation", "collapse-spaces"};
    for (const auto& c : cases) {
        testsupport::DocxSpec spec;
        spec.body = testsupport::Para("a  b");
        testsupport::WriteDocx(dir.path() / c.name, spec);
        arguments.push_back((dir.path() / c.name).string());
    }

    const auto run = clitest::RunInProcessBytes(arguments);
    EXPECT_EQ(run.status, 0) << run.out;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), cases.size() + 1) << run.out;
    for (const auto& c : cases) {
        const std::string expected = "changed " + dir.path().string() + "/" + c.shown + " (1 replacements)";
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\n" << run.out;
    }
}

TEST(ReportNames, FailureLineIsOneEscapedLineAndJsonKeepsTheName)
{
    TempDir dir;
    const fs::path forged = dir / "a\nchanged b.docx (9 replacements)\nc.docx";
    std::ofstream(forged) << "not a package";

    const auto text = clitest::RunInProcessBytes({"--operation", "collapse-spaces", forged.string()});
    const std::vector<std::string> lines = Lines(text.out);
    ASSERT_EQ(lines.size(), 2u) << text.out;
    EXPECT_EQ(lines[0].rfind("failed " + dir.path().string() + "/a\\nchanged b.docx (9 replacements)\\nc.docx: ", 0),
              0u)
        << lines[0];

    const auto json = clitest::RunInProcessBytes({"--json", "--operation", "collapse-spaces", forged.string()});
    const auto documents = testsupport::JsonDocuments(json.out);
    ASSERT_EQ(documents.size(), 1u) << json.out;
    EXPECT_EQ(documents.begin()->first, QString::fromStdString(forged.string()));
}

} // namespace
