// Each way a document can fail that can be made here, run through quillmend-batch's
// command line (in this process, but for a file-size limit and the office, which are a
// process's own): the JSON names the kind of failure, not only the sentence.

#include "cli/tests/InProcess.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

void Write(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Doubled spaces, so that collapse-spaces has something to save.
void Changeable(const fs::path& path, const std::string& settings = {})
{
    testsupport::DocxSpec spec;
    spec.body = testsupport::Para("a  b");
    spec.settingsInner = settings;
    testsupport::WriteDocx(path, spec);
}

// An OLE compound file holding an encrypted package, as Office writes a .docx with a
// password to open: only its stream names matter here.
std::string EncryptedPackage()
{
    std::string bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    bytes.resize(512, '\0');
    for (const char c : std::string("EncryptedPackage")) {
        bytes += c;
        bytes += '\0';
    }
    bytes.resize(4096, '\0');
    return bytes;
}

struct KindCase {
    const char* name;
    std::function<void(const fs::path&)> make; // the document at the path; none: nothing there
    std::optional<rlim_t> fileSizeLimit;
    const char* status;
    const char* kind;
};

void PrintTo(const KindCase& c, std::ostream* out)
{
    *out << c.name;
}

class FailureKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(FailureKinds, JsonNamesTheKind)
{
    const KindCase& c = GetParam();
    TempDir dir;
    const fs::path document = dir / "document.docx";
    if (c.make)
        c.make(document);
    const std::vector<std::string> arguments{"--json", "--operation", "collapse-spaces", document.string()};
    // The limit is the process's: the built program runs under it.
    const auto run = c.fileSizeLimit ? testsupport::RunProgramBytes(QUILLMEND_BATCH, arguments, c.fileSizeLimit)
                                     : clitest::RunInProcessBytes(arguments);
    const auto documents = testsupport::JsonDocuments(run.out);
    ASSERT_EQ(documents.size(), 1u) << run.out;
    const QJsonObject& result = documents.begin()->second;
    EXPECT_EQ(result.value(QStringLiteral("status")).toString().toStdString(), c.status) << run.out;
    EXPECT_EQ(result.value(QStringLiteral("kind")).toString().toStdString(), c.kind) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Batch, FailureKinds,
    ::testing::Values(
        KindCase{
            "not_a_zip", [](const fs::path& p) { Write(p, "plain text, not a package"); }, {}, "failed", "damaged"},
        KindCase{"empty", [](const fs::path& p) { Write(p, ""); }, {}, "failed", "damaged"},
        // Shorter than a zip's first header: once a failure the format check itself threw.
        KindCase{
            "zip_signature_only", [](const fs::path& p) { Write(p, "PK\x03\x04 short"); }, {}, "failed", "damaged"},
        KindCase{"truncated",
                 [](const fs::path& p) {
                     Changeable(p);
                     fs::resize_file(p, fs::file_size(p) / 2);
                 },
                 {},
                 "failed",
                 "damaged"},
        KindCase{"encrypted", [](const fs::path& p) { Write(p, EncryptedPackage()); }, {}, "failed", "encrypted"},
        KindCase{"missing", nullptr, {}, "failed", "not-found"},
        KindCase{"read_only_file",
                 [](const fs::path& p) {
                     Changeable(p);
                     fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
                 },
                 {},
                 "failed",
                 "read-only"},
        // The new file outgrows the limit (EFBIG); reading the old one is not limited.
        KindCase{"file_size_limit", [](const fs::path& p) { Changeable(p); }, 256, "failed", "no-space"},
        KindCase{"protected_with_password",
                 [](const fs::path& p) {
                     Changeable(p, R"(<w:documentProtection w:edit="readOnly" w:enforcement="1" )"
                                   R"(w:hash="c2VjcmV0" w:salt="c2FsdA=="/>)");
                 },
                 {},
                 "skipped",
                 "protected"}),
    [](const ::testing::TestParamInfo<KindCase>& row) { return std::string(row.param.name); });

// Without write permission, a folder is kept as it is even by root, as Word keeps it.
TEST(FailureKindsOnDisk, ReadOnlyFolder)
{
    TempDir dir;
    const fs::path folder = dir / "sealed";
    fs::create_directory(folder);
    const fs::path document = folder / "document.docx";
    Changeable(document);
    const std::string before = testsupport::ReadFile(document);
    fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const auto run = clitest::RunInProcessBytes({"--json", "--operation", "collapse-spaces", document.string()});
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);

    const auto documents = testsupport::JsonDocuments(run.out);
    ASSERT_EQ(documents.size(), 1u) << run.out;
    const QJsonObject& result = documents.begin()->second;
    EXPECT_EQ(result.value(QStringLiteral("status")).toString(), QStringLiteral("failed")) << run.out;
    EXPECT_EQ(result.value(QStringLiteral("kind")).toString(), QStringLiteral("read-only")) << run.out;
    EXPECT_EQ(testsupport::ReadFile(document), before);
}

// Refused before it is read: a budget smaller than any document needs.
TEST(FailureKindsOnDisk, MemoryBudget)
{
    TempDir dir;
    const fs::path document = dir / "document.docx";
    Changeable(document);
    const auto run = clitest::RunInProcessBytes(
        {"--json", "--max-memory", "1K", "--operation", "collapse-spaces", document.string()});
    const auto documents = testsupport::JsonDocuments(run.out);
    ASSERT_EQ(documents.size(), 1u) << run.out;
    EXPECT_EQ(documents.begin()->second.value(QStringLiteral("kind")).toString(), QStringLiteral("memory")) << run.out;
}

#ifdef QUILLMEND_TEST_OFFICE
// The LibreOffice back end's failures: a password asked for, and a file it cannot load.
// The built program, as for every office the run starts and ends.
TEST(FailureKindsThroughOffice, PasswordAndDamage)
{
    const fs::path corpus = testsupport::CorpusDir();
    const fs::path original = corpus / "doc" / "poi-PasswordProtected.doc";
    const fs::path whole = corpus / "doc" / "poi-simple-table.doc";
    if (corpus.empty() || !fs::exists(original) || !fs::exists(whole))
        GTEST_SKIP() << "the corpus's .doc documents are not here";
    // A change runs on a copy, never on the corpus itself (which may be mounted read-only).
    TempDir dir;
    const fs::path password = dir / "password.doc";
    Write(password, testsupport::ReadFile(original));
    const fs::path truncated = dir / "truncated.doc";
    Write(truncated, testsupport::ReadFile(whole).substr(0, 3000));

    const auto run = testsupport::RunProgramBytes(
        QUILLMEND_BATCH, {"--json", "--operation", "collapse-spaces", password.string(), truncated.string()});
    const auto documents = testsupport::JsonDocuments(run.out);
    ASSERT_EQ(documents.size(), 2u) << run.out;
    const auto kind = [&](const fs::path& path) {
        const auto it = documents.find(QString::fromStdString(path.string()));
        return it == documents.end() ? QString() : it->second.value(QStringLiteral("kind")).toString();
    };
    EXPECT_EQ(kind(password), QStringLiteral("encrypted")) << run.out;
    EXPECT_EQ(kind(truncated), QStringLiteral("damaged")) << run.out;
}

// On a read-only mount the office still says what it says anywhere else: a password is
// a password, and a whole document is read (a dry run changes it).
TEST(FailureKindsThroughOffice, OnAReadOnlyMount)
{
    const fs::path corpus = testsupport::CorpusDir();
    const fs::path original = corpus / "doc" / "poi-PasswordProtected.doc";
    const fs::path whole = corpus / "doc" / "poi-simple-table.doc";
    if (corpus.empty() || !fs::exists(original) || !fs::exists(whole))
        GTEST_SKIP() << "the corpus's .doc documents are not here";
    if (::geteuid() != 0 || !fs::exists("/usr/bin/unshare"))
        GTEST_SKIP() << "a read-only mount of its own needs root and unshare";
    // Not where the root is no mount of its own (a plain chroot): unshare cannot begin there.
    if (testsupport::RunProgramBytes("/usr/bin/unshare", {"-m", "--propagation", "private", "/bin/true"}).status != 0)
        GTEST_SKIP() << "no mount namespace can be made here";
    TempDir dir;
    Write(dir / "password.doc", testsupport::ReadFile(original));
    Write(dir / "whole.doc", testsupport::ReadFile(whole));
    // The folder mounted read-only over itself, in a mount namespace of the run's own.
    const char* script = R"(mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" || exit 77
exec "$2" --json --dry-run --operation collapse-spaces "$1/password.doc" "$1/whole.doc")";
    const auto run = testsupport::RunProgramBytes(
        "/usr/bin/unshare", {"-m", "/bin/sh", "-c", script, "sh", dir.path().string(), QUILLMEND_BATCH});
    if (run.status == 77)
        GTEST_SKIP() << "no read-only mount can be made here";
    const auto documents = testsupport::JsonDocuments(run.out);
    const auto field = [&](const char* name, const char* key) {
        const auto it = documents.find(QString::fromStdString((dir / name).string()));
        return it == documents.end() ? QString() : it->second.value(QString::fromLatin1(key)).toString();
    };
    EXPECT_EQ(field("password.doc", "kind"), QStringLiteral("encrypted")) << run.out;
    EXPECT_NE(field("whole.doc", "status"), QStringLiteral("failed")) << run.out;
}
#endif

} // namespace
