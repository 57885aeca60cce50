// Where the program finds its own files: in the build tree, installed, and as a
// per-user copy when the installed samples cannot be changed.

#include "shell/ProgramFolder.h"
#include "tests/support/DocxWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

void Put(const fs::path& file, const std::string& content)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// An installed tree: prefix/bin holds only executables, prefix/share/quillmend the rest.
struct Installed {
    testsupport::TempDir dir;
    fs::path bin = dir / "usr/bin";
    fs::path share = dir / "usr/share/quillmend";
    fs::path user = dir / "home/.local/share/quillmend";

    Installed()
    {
        Put(bin / "quillmend", "program");
        Put(share / "HAND-M.CUR", "cursor v1");
        Put(share / "drag.ico", "drag");
        Put(share / "quillmend.png", "icon");
        Put(share / "x/o.cjs", "skin");
        Put(share / "Samples/Letter.docx", "letter");
        Put(share / "Samples/Report.docx", "report");
        Put(share / "Samples/.hidden.docx", "hidden");
    }

    // The installed samples are read-only for this user; everything else is writable.
    QString FindReadOnly() const
    {
        const QString samples = Q(share / "Samples");
        return shell::FindProgramFolder(
            {Q(bin), Q(user), [samples](const QString& path) { return !QDir::cleanPath(path).startsWith(samples); }});
    }
};

std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace

TEST(ProgramFolder, BuildTreeIsTheExecutablesFolder)
{
    testsupport::TempDir dir;
    Put(dir / "bin/Samples/a.docx", "a");
    Put(dir / "bin/HAND-M.CUR", "cursor");
    // A share folder above must not win over files beside the executable.
    Put(dir / "share/quillmend/Samples/b.docx", "b");
    EXPECT_EQ(shell::FindProgramFolder({Q(dir / "bin"), Q(dir / "user"), {}}), Q(dir / "bin"));
    EXPECT_FALSE(fs::exists(dir / "user"));
}

TEST(ProgramFolder, InstalledAndWritableIsTheShareFolder)
{
    Installed tree;
    EXPECT_EQ(shell::FindProgramFolder({Q(tree.bin) + "/", Q(tree.user), [](const QString&) { return true; }}),
              Q(tree.share));
    EXPECT_FALSE(fs::exists(tree.user));
}

TEST(ProgramFolder, NothingAnywhereIsTheExecutablesFolder)
{
    testsupport::TempDir dir;
    Put(dir / "bin/quillmend", "program");
    EXPECT_EQ(shell::FindProgramFolder({Q(dir / "bin"), Q(dir / "user"), {}}), Q(dir / "bin"));
    // An unknown executable folder must not turn into the file system's root.
    EXPECT_EQ(shell::FindProgramFolder({QString(), Q(dir / "user"), {}}), QString());
}

TEST(ProgramFolder, ReadOnlySamplesAreCopiedOncePerUser)
{
    Installed tree;
    ASSERT_EQ(tree.FindReadOnly(), Q(tree.user));
    EXPECT_EQ(Names(tree.user / "Samples"), (std::set<std::string>{".hidden.docx", "Letter.docx", "Report.docx"}));
    EXPECT_EQ(testsupport::ReadFile(tree.user / "Samples/Report.docx"), "report");
    EXPECT_EQ(testsupport::ReadFile(tree.user / "HAND-M.CUR"), "cursor v1");
    EXPECT_EQ(testsupport::ReadFile(tree.user / "x/o.cjs"), "skin");
    EXPECT_TRUE(QFileInfo(Q(tree.user / "Samples/Letter.docx")).isWritable());
    EXPECT_EQ(Names(tree.user), (std::set<std::string>{"HAND-M.CUR", "Samples", "drag.ico", "quillmend.png", "x"}));

    // The user's copy is theirs: a later start neither restores a changed or deleted
    // sample nor adds new ones. The cursor and skin follow the installed ones.
    Put(tree.user / "Samples/Letter.docx", "changed by a run");
    fs::remove(tree.user / "Samples/Report.docx");
    Put(tree.share / "Samples/New.docx", "new");
    Put(tree.share / "HAND-M.CUR", "cursor v2");
    fs::remove(tree.share / "x/o.cjs");
    ASSERT_EQ(tree.FindReadOnly(), Q(tree.user));
    EXPECT_EQ(testsupport::ReadFile(tree.user / "Samples/Letter.docx"), "changed by a run");
    EXPECT_EQ(Names(tree.user / "Samples"), (std::set<std::string>{".hidden.docx", "Letter.docx"}));
    EXPECT_EQ(testsupport::ReadFile(tree.user / "HAND-M.CUR"), "cursor v2");
    EXPECT_FALSE(fs::exists(tree.user / "x/o.cjs"));
}

TEST(ProgramFolder, OneReadOnlySampleIsEnoughForTheCopy)
{
    Installed tree;
    const QString report = Q(tree.share / "Samples/Report.docx");
    EXPECT_EQ(
        shell::FindProgramFolder({Q(tree.bin), Q(tree.user), [report](const QString& path) { return path != report; }}),
        Q(tree.user));
    EXPECT_TRUE(fs::exists(tree.user / "Samples/Report.docx"));
}

TEST(ProgramFolder, FailedCopyFallsBackToTheInstalledFolderAndLeavesNothingHalfWay)
{
    Installed tree;
    // The per-user place cannot become a folder: a file stands in its way.
    Put(tree.user, "not a folder");
    EXPECT_EQ(tree.FindReadOnly(), Q(tree.share));
    EXPECT_EQ(testsupport::ReadFile(tree.user), "not a folder");

    // An unreadable sample stops the copy: no partial Samples folder is left to be taken
    // for a finished one at the next start.
    fs::remove(tree.user);
    fs::create_directories(tree.share / "Samples/Broken.docx"); // a folder is skipped, not copied
    Put(tree.share / "Samples/Zed.docx", "z");
    fs::create_symlink(tree.share / "nowhere.docx", tree.share / "Samples/Dangling.docx");
    EXPECT_EQ(tree.FindReadOnly(), Q(tree.share));
    EXPECT_EQ(Names(tree.user), (std::set<std::string>{"HAND-M.CUR", "drag.ico", "quillmend.png", "x"}));

    // Once the cause is gone the copy is made whole.
    fs::remove(tree.share / "Samples/Dangling.docx");
    ASSERT_EQ(tree.FindReadOnly(), Q(tree.user));
    EXPECT_EQ(Names(tree.user / "Samples"),
              (std::set<std::string>{".hidden.docx", "Letter.docx", "Report.docx", "Zed.docx"}));
}

TEST(ProgramFolder, NoPerUserPlaceUsesTheInstalledFolder)
{
    Installed tree;
    const QString samples = Q(tree.share / "Samples");
    EXPECT_EQ(shell::FindProgramFolder(
                  {Q(tree.bin), QString(), [samples](const QString& path) { return !path.startsWith(samples); }}),
              Q(tree.share));
}
