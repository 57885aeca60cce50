#include "core/FolderWalk.h"

#include "tests/support/TreeFixture.h"
#include "core/DocumentFormats.h"
#include "core/ErrorReport.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/DocxWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using doclisttest::Q;
using doclisttest::Touch;

using testsupport::RecordingReporter;

QString Entry(const fs::path& folder)
{
    return core::FolderListEntry(Q(folder));
}

TEST(FolderWalk, ListsFoldersBreadthFirstAndFilesFolderByFolder)
{
    testsupport::TempDir tmp;
    const fs::path start = tmp / "start";
    Touch(start / "one.doc");
    Touch(start / "sub1" / "two.doc");
    Touch(start / "sub2" / "deeper" / "three.doc");
    Touch(start / "sub1" / "inner" / "four.doc");

    QStringList folders{Entry(start)};
    core::GetSubDirectories2016(folders, true);
    EXPECT_EQ(folders, (QStringList{Entry(start), Entry(start / "sub1"), Entry(start / "sub2"),
                                    Entry(start / "sub1" / "inner"), Entry(start / "sub2" / "deeper")}));

    EXPECT_EQ(core::AcceptedFilesInTree(Q(start), QStringLiteral("*.doc")),
              (QStringList{Q(start / "one.doc"), Q(start / "sub1" / "two.doc"),
                           Q(start / "sub1" / "inner" / "four.doc"), Q(start / "sub2" / "deeper" / "three.doc")}));
}

TEST(FolderWalk, WithoutRecursionListsOneLevel)
{
    testsupport::TempDir tmp;
    Touch(tmp / "a" / "b" / "c.doc");
    QStringList folders{Entry(tmp.path())};
    core::GetSubDirectories2016(folders, false);
    EXPECT_EQ(folders, (QStringList{Entry(tmp.path()), Entry(tmp / "a")}));
}

TEST(FolderWalk, LeavesOutTildeNamesAndWritableHiddenFiles)
{
    doclisttest::PermissionsEnforced enforced;
    if (!enforced.Active())
        GTEST_SKIP() << "permission bits cannot be made to bind in this process";
    testsupport::TempDir tmp;
    Touch(tmp / "kept.docx");
    Touch(tmp / "~$kept.docx");
    Touch(tmp / ".hidden.docx");
    const fs::path readOnlyHidden = Touch(tmp / ".readonly.docx");
    fs::permissions(readOnlyHidden, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    EXPECT_EQ(core::AcceptedFilesInTree(Q(tmp.path()), QStringLiteral("*.doc")),
              (QStringList{Q(tmp / ".readonly.docx"), Q(tmp / "kept.docx")}));
}

TEST(FolderWalk, AttributesKeepTheirWindowsMeaning)
{
    doclisttest::PermissionsEnforced enforced;
    if (!enforced.Active())
        GTEST_SKIP() << "permission bits cannot be made to bind in this process";
    testsupport::TempDir tmp;
    Touch(tmp / "plain.doc");
    Touch(tmp / ".hidden.doc");
    fs::create_directories(tmp / "folder");
    fs::create_directories(tmp / ".hiddenfolder");
    fs::create_directory_symlink(tmp / "folder", tmp / "link");
    const fs::path readOnly = Touch(tmp / "readonly.doc");
    fs::permissions(readOnly, fs::perms::owner_read);

    const struct {
        const char* name;
        int attributes;
    } cases[] = {
        {"plain.doc", 32},     {".hidden.doc", 34}, {"readonly.doc", 33}, {"folder", 16},
        {".hiddenfolder", 18}, {"link", 1040},      {"missing", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::FileAttributes(Q(tmp / c.name)), c.attributes) << c.name;
    EXPECT_TRUE(core::IsExistingFile(Q(tmp / "plain.doc")));
    EXPECT_FALSE(core::IsExistingFile(Q(tmp / "folder")));
    EXPECT_FALSE(core::IsExistingFile(Q(tmp / "missing")));
    EXPECT_TRUE(core::IsFolder(Q(tmp / "link")));
    EXPECT_FALSE(core::IsFolder(Q(tmp / "plain.doc")));
}

TEST(FolderWalk, UnreadableFolderIsLeftOutSilentlyWithEverythingBelowIt)
{
    doclisttest::PermissionsEnforced enforced;
    if (!enforced.Active())
        GTEST_SKIP() << "permission bits cannot be made to bind in this process";
    testsupport::TempDir tmp;
    Touch(tmp / "a" / "a.doc");
    Touch(tmp / "b" / "b.doc");
    Touch(tmp / "b" / "below" / "below.doc");
    Touch(tmp / "c" / "c.doc");
    fs::permissions(tmp / "b", fs::perms::none);

    RecordingReporter reporter;
    core::WalkHooks hooks;
    hooks.reporter = &reporter;
    const QStringList files = core::AcceptedFilesInTree(Q(tmp.path()), QStringLiteral("*.doc"), hooks);
    fs::permissions(tmp / "b", fs::perms::owner_all);

    EXPECT_EQ(files, (QStringList{Q(tmp / "a" / "a.doc"), Q(tmp / "c" / "c.doc")}));
    EXPECT_TRUE(reporter.reports.empty()) << reporter.Texts().join(u'\n').toStdString();
}

TEST(FolderWalk, SymbolicLinkLoopsEndAndListEachFileOnce)
{
    testsupport::TempDir tmp;
    Touch(tmp / "top.doc");
    Touch(tmp / "a" / "inner.doc");
    fs::create_directory_symlink(tmp.path(), tmp / "a" / "back-to-top");
    fs::create_directory_symlink(tmp / "a", tmp / "a" / "self");

    EXPECT_EQ(core::AcceptedFilesInTree(Q(tmp.path()), QStringLiteral("*.doc")),
              (QStringList{Q(tmp / "top.doc"), Q(tmp / "a" / "inner.doc")}));
}

TEST(FolderWalk, AFolderReachedByLinksIsEnteredOnce)
{
    testsupport::TempDir tmp;
    Touch(tmp / "a" / "inner.doc");
    Touch(tmp / "b" / "other.doc");
    fs::create_directory_symlink(tmp / "a", tmp / "b" / "to-a");
    fs::create_directory_symlink(tmp / "b", tmp / "b" / "loop");

    QStringList folders{Entry(tmp.path())};
    core::GetSubDirectories2016(folders, true);
    EXPECT_EQ(folders, (QStringList{Entry(tmp.path()), Entry(tmp / "a"), Entry(tmp / "b")}));
    EXPECT_EQ(core::AcceptedFilesInTree(Q(tmp.path()), QStringLiteral("*.doc")),
              (QStringList{Q(tmp / "a" / "inner.doc"), Q(tmp / "b" / "other.doc")}));
}

TEST(FolderWalk, WithoutFollowingLinksOnlyLinksToFilesAreTaken)
{
    testsupport::TempDir tmp;
    Touch(tmp / "outside" / "far.doc");
    Touch(tmp / "outside" / "near.doc");
    Touch(tmp / "walked" / "own.doc");
    fs::create_directory_symlink(tmp / "outside", tmp / "walked" / "to-outside");
    fs::create_symlink(tmp / "outside" / "near.doc", tmp / "walked" / "linked.doc");

    core::WalkHooks hooks;
    hooks.followLinks = false;
    EXPECT_EQ(core::AcceptedFilesInTree(Q(tmp / "walked"), QStringLiteral("*.doc"), hooks),
              (QStringList{Q(tmp / "walked" / "linked.doc"), Q(tmp / "walked" / "own.doc")}));
}

#ifdef __linux__
TEST(FolderWalk, KernelFileSystemsAreNeverEnteredEvenThroughLinks)
{
    testsupport::TempDir tmp;
    fs::create_directories(tmp / "real");
    // What the mount table says is the kernel's own here (a bare chroot may have an empty /sys);
    // devtmpfs passes for tmpfs by its number, so where /dev is one it must be left too.
    std::vector<std::string> kernelMounts;
    std::ifstream mounts("/proc/self/mounts");
    for (std::string device, point, type; mounts >> device >> point >> type; mounts.ignore(4096, '\n')) {
        if ((type == "proc" && point == "/proc") || (type == "sysfs" && point == "/sys") || type == "devtmpfs")
            kernelMounts.push_back(point);
    }
    if (kernelMounts.empty())
        GTEST_SKIP() << "no kernel file system is mounted where a link could reach it";
    for (size_t i = 0; i < kernelMounts.size(); ++i)
        fs::create_directory_symlink(kernelMounts[i], tmp / ("kernel" + std::to_string(i)));

    QStringList folders{Entry(tmp.path())};
    core::GetSubDirectories2016(folders, true);
    EXPECT_EQ(folders, (QStringList{Entry(tmp.path()), Entry(tmp / "real")}));
}
#endif

TEST(FolderWalk, WalksFoldersNamedInAnyScript)
{
    testsupport::TempDir tmp;
    Touch(tmp / "Документы" / "отчёт.docx");
    Touch(tmp / "Документы" / "書類" / "報告.doc");
    Touch(tmp / "Ἑλληνικά" / "κείμενο.DOCM");

    EXPECT_EQ(core::AcceptedFilesInTree(Q(tmp.path()), QStringLiteral("*.doc")),
              (QStringList{Q(tmp / "Документы" / "отчёт.docx"), Q(tmp / "Ἑλληνικά" / "κείμενο.DOCM"),
                           Q(tmp / "Документы" / "書類" / "報告.doc")}));
}

TEST(FolderWalk, NamesThatCannotBeTextAreSkippedWithoutHarm)
{
#ifdef _WIN32
    GTEST_SKIP() << "names are always text on this platform";
#else
    testsupport::TempDir tmp;
    Touch(tmp / "good.doc");
    Touch(tmp / "bad\xff.doc");
    Touch(tmp / "bad\xfe" / "inside.doc");
    EXPECT_EQ(core::AcceptedFilesInTree(Q(tmp.path()), QStringLiteral("*.doc")), (QStringList{Q(tmp / "good.doc")}));
#endif
}

TEST(FolderWalk, AnswerSelectsFilesByExtensionAndStarSelectsEverything)
{
    testsupport::TempDir tmp;
    for (const char* name : {"a.doc", "b.DOCX", "c.docm", "d.txt", "e.txta", "README", "f.dot"})
        Touch(tmp / name);
    fs::create_directories(tmp / "folder.doc");

    const struct {
        const char* pattern;
        QStringList names;
    } cases[] = {
        {"*.doc", {"a.doc", "b.DOCX", "c.docm"}},
        {"*.txt", {"d.txt", "e.txta"}},
        {"*.*", {"a.doc", "b.DOCX", "c.docm", "d.txt", "e.txta", "f.dot", "README"}},
        {"*.do*", {"a.doc", "b.DOCX", "c.docm", "f.dot"}},
        {"*.pdf", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::GetFilesInFolder(Q(tmp.path()), QString::fromUtf8(c.pattern)), c.names) << c.pattern;
    EXPECT_TRUE(core::GetFilesInFolder(Q(tmp / "missing"), QStringLiteral("*.*")).isEmpty());
}

TEST(Wildcard, MatchesLikeTheWindowsDirectoryListing)
{
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.doc", "a.doc", true},    {"*.doc", "A.DOC", true},           {"*.doc", "a.docx", true},
        {"*.doc", "a.docm", true},   {"*.doc", "a.txt", false},          {"*.doc", "a.do", false},
        {"*.doc", "doc", false},     {"*.d", "a.docx", false},           {"*.docx", "a.doc", false},
        {"*.do?", "a.docx", true},   {"a?c.doc", "abc.doc", true},       {"a?c.doc", "ac.doc", false},
        {"*.*", "README", true},     {"*.*", ".profile", true},          {"*.док", "Отчёт.ДОК", true},
        {"*.doc", "x.y.docx", true}, {"*.doc", "report.doc.txt", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::MatchesWildcard(QString::fromUtf8(c.pattern), QString::fromUtf8(c.name)), c.matches)
            << c.pattern << " / " << c.name;
    }
}

TEST(Wildcard, ExtensionListsTakeAnyOfTheirExtensions)
{
    const struct {
        const char* extensions;
        const char* pattern;
        QStringList matched;
    } cases[] = {
        {"doc", "*.doc", {"a.doc", "b.DOCX"}},
        {"*", "*.*", {"a.doc", "b.DOCX", "c.rtf", "d.odt", "e.txt", "f.pdf"}},
        {"doc;rtf", "*.doc;*.rtf", {"a.doc", "b.DOCX", "c.rtf"}},
        {" odt ; ;txt;", "*.odt;*.txt", {"d.odt", "e.txt"}},
    };
    const QStringList names{"a.doc", "b.DOCX", "c.rtf", "d.odt", "e.txt", "f.pdf"};
    for (const auto& c : cases) {
        const QString pattern = core::ExtensionPattern(QString::fromUtf8(c.extensions));
        EXPECT_EQ(pattern, QString::fromUtf8(c.pattern));
        QStringList matched;
        for (const QString& name : names) {
            if (core::MatchesWildcard(pattern, name))
                matched << name;
        }
        EXPECT_EQ(matched, c.matched) << c.extensions << ": " << matched.join(u' ').toStdString();
    }
}

// The open dialog's added filter and the folder prompt's default take every document
// Quillmend changes, and nothing else.
TEST(Wildcard, TheChangedDocumentsListsTakeEveryChangedFormat)
{
    const QString filter = core::ChangedDocumentsFilter();
    const qsizetype open = filter.indexOf(QLatin1Char('('));
    ASSERT_TRUE(open > 0 && filter.endsWith(QLatin1Char(')')));
    const QString dialogPatterns = filter.mid(open + 1).chopped(1).split(QLatin1Char(' ')).join(QLatin1Char(';'));
    const QString promptPattern = core::ExtensionPattern(core::ChangedDocumentsPromptAnswer());
    QStringList names;
    for (const QString& extension : core::ChangedDocumentExtensions())
        names << QStringLiteral("report") + extension << QStringLiteral("OLD") + extension.toUpper();
    for (const QString& name : names) {
        EXPECT_TRUE(core::MatchesWildcard(dialogPatterns, name)) << name.toStdString();
        EXPECT_TRUE(core::MatchesWildcard(promptPattern, name)) << name.toStdString();
    }
    for (const char* other : {"notes.txt", "scan.pdf", "slides.odp", "sheet.ods", "docx"}) {
        EXPECT_FALSE(core::MatchesWildcard(dialogPatterns, QString::fromUtf8(other))) << other;
        EXPECT_FALSE(core::MatchesWildcard(promptPattern, QString::fromUtf8(other))) << other;
    }
}

TEST(Wildcard, BadCharactersAreJudgedOnCodePoints)
{
    const struct {
        QString name;
        bool bad;
    } cases[] = {
        {QStringLiteral("plain"), false},    {QStringLiteral("what?"), true},
        {QStringLiteral("tab\there"), true}, {QString(QChar(127)), true},
        {QString(QChar(0x85)), true},        {QString(QChar(159)), true},
        {QString(QChar(160)), false},        {QStringLiteral("Документы"), false},
        {QStringLiteral("書類"), false},     {QString::fromUcs4(U"\U0001F4C4"), false},
        {QString(QChar(0xD800)), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::HasBadCharacters(c.name), c.bad) << c.name.toStdString();
}

TEST(FolderWalk, RootWalkComposesSingleSeparators)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX root";
#else
    QStringList folders{core::FolderListEntry(QStringLiteral("/"))};
    ASSERT_EQ(folders.front(), QStringLiteral("//"));
    core::GetSubDirectories2016(folders, false);
    ASSERT_GT(folders.size(), 1);
    for (qsizetype i = 1; i < folders.size(); ++i) {
        const QString folder = folders[i].chopped(1);
        const QString name = folder.mid(2);
        EXPECT_EQ(core::ComposeFilePath(folder, QStringLiteral("x.doc")), QStringLiteral("/%1/x.doc").arg(name));
    }
    EXPECT_EQ(core::ComposeFilePath(folders.front().chopped(1), QStringLiteral("x.doc")), QStringLiteral("/x.doc"));
#endif
}

} // namespace
