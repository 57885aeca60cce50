#include "core/NormalizePath.h"

#include "tests/support/DocxWriter.h"
#include "tests/support/TreeFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

struct Case {
    const char* input;
    const char* expected;
};

TEST(NormalizePath, BackslashPathsCollapseDoubledSeparatorsAndKeepANetworkPrefix)
{
    const Case cases[] = {
        {R"(C:\\report.doc)", R"(C:\report.doc)"}, // drive root joined with a name
        {R"(\\\\server\\share\file.doc)", R"(\\server\share\file.doc)"}, // four leading, doubled inside
        {R"(C:\a\\\\b.doc)", R"(C:\a\\b.doc)"}, // four in the middle become two
        {R"(C:\a\\\b.doc)", R"(C:\a\\b.doc)"}, // three become two
        {R"(C:\a\b.doc)", R"(C:\a\b.doc)"}, // nothing doubled
        {R"(\a.doc)", R"(\\a.doc)"}, // one leading gains a second
        {R"(\\\)", R"(\\)"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::NormalizePath(QString::fromUtf8(c.input), QLatin1Char('\\')), QString::fromUtf8(c.expected))
            << c.input;
}

TEST(NormalizePath, SlashPathsCollapseTheSameWayButKeepOneLeadingSeparator)
{
    const Case cases[] = {
        {"C://report.doc", "C:/report.doc"},
        {"////server//share/file.doc", "/server/share/file.doc"},
        {"/a////b.doc", "/a//b.doc"},
        {"/a///b.doc", "/a//b.doc"},
        {"/home/user/b.doc", "/home/user/b.doc"},
        {"//home/user/b.doc", "/home/user/b.doc"}, // a walk rooted at "/" composes this
        {"/home/Документы//отчёт.docx", "/home/Документы/отчёт.docx"},
        {"relative//a.doc", "relative/a.doc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::NormalizePath(QString::fromUtf8(c.input), QLatin1Char('/')), QString::fromUtf8(c.expected))
            << c.input;
    }
}

TEST(NormalizePath, UsesThePlatformSeparatorByDefault)
{
#ifdef _WIN32
    EXPECT_EQ(core::NormalizePath(QStringLiteral("C:\\\\a.doc")), QStringLiteral("C:\\a.doc"));
#else
    const QString composed = QStringLiteral("/tmp") + QStringLiteral("/") + QStringLiteral("/a.doc");
    EXPECT_EQ(core::NormalizePath(composed), QStringLiteral("/tmp/a.doc"));
#endif
}

// ".." as the kernel reads it: with a/link -> ../other/sub, a/link/.. is other, never a.
TEST(ResolvedPath, AParentStepIsTheParentOfWhatItsPrefixReallyIs)
{
    namespace fs = std::filesystem;
    testsupport::TempDir tmp;
    const fs::path root = fs::canonical(tmp.path());
    fs::create_directories(root / "a" / "b");
    fs::create_directories(root / "other" / "sub" / "deeper");
    fs::create_symlink("../other/sub", root / "a" / "link");
    fs::create_symlink(root / "other" / "sub" / "deeper", root / "deep-link");
    const auto at = [&](const char* rest) { return doclisttest::Q(root) + QString::fromUtf8(rest); };
    const struct {
        QString given;
        QString resolved;
    } cases[] = {
        {at("/a/link/../x.docx"), at("/other/x.docx")},
        {at("/a/link/./../x.docx"), at("/other/x.docx")},
        {at("/a//link/../../x.docx"), at("/x.docx")},
        {at("/a/link/deeper/../../x.docx"), at("/other/x.docx")},
        {at("/deep-link/../x.docx"), at("/other/sub/x.docx")},
        {at("/a/link/.."), at("/other")},
        {at("/a/b/../x.docx"), at("/a/x.docx")}, // no link: as the text says
        {at("/a/missing/../x.docx"), at("/a/missing/../x.docx")}, // not there: left for the kernel to refuse
        {at("/a/link/x.docx"), at("/a/link/x.docx")}, // no "..": untouched, the link kept
        {QStringLiteral("/../x.docx"), QStringLiteral("/x.docx")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::ResolvedPath(c.given), c.resolved) << c.given.toStdString();
    EXPECT_EQ(core::ResolvedPath(QStringLiteral("relative/x.docx")), QStringLiteral("relative/x.docx"));
    EXPECT_EQ(core::ResolvedPath(QStringLiteral("..")), doclisttest::Q(fs::current_path().parent_path()));
}

} // namespace
