#include "core/NormalizePath.h"

#include <gtest/gtest.h>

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

} // namespace
