// The rules of files/AppendLog.h, each by number, and what a log refuses to read.

#include "files/AppendLog.h"
#include "files/OriginalStore.h"
#include "files/Trust.h"
#include "files/tests/Folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The first line every test log starts with. The format below recognises a log only by this exact
// text.
const std::string kHeader = R"({"log":"test"})";

files::AppendLog::Format TestFormat()
{
    files::AppendLog::Format format;
    format.firstLine = kHeader;
    format.recognise = [](std::string_view line) { return line == kHeader; };
    // Small limits, so short test lines can cross them: a first line over 64 bytes or a later line
    // over 32 is told as overlong.
    format.firstLineLimit = 64;
    format.lineLimit = 32;
    return format;
}

struct Lines {
    std::vector<std::string> texts; // whole lines after the first
    std::vector<std::uint64_t> overlong;
    files::TakeLine Taker()
    {
        return [this](const files::LogLine& line) {
            if (line.number == 1)
                return;
            if (line.whole)
                texts.emplace_back(line.text);
            else
                overlong.push_back(line.number);
        };
    }
};

struct stat StatOf(const fs::path& path)
{
    struct stat info {};
    // lstat, so a link is described as itself. A failure is reported but still answers zeroed
    // info.
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// The refusal's sentence, or empty when it was opened.
std::string RefusalOf(const std::function<void()>& open)
{
    try {
        // Any other exception passes through, so only a Refused becomes a sentence here.
        open();
    } catch (const files::Refused& refused) {
        return refused.what();
    }
    return {};
}

TEST(AppendLogRule1, ANewLogHasItsWholeFirstLineUnderItsNameFromTheStart)
{
    Folder folder;
    const fs::path path = folder / "run.log";
    // What a run killed while it made a log leaves: a temporary file, swept by the next.
    Write(folder / ".~quillmend-00112233aabbccdd.tmp", kHeader.substr(0, 5));
    Lines lines;
    auto log = files::AppendLog::OpenToAppend(path, TestFormat(), lines.Taker());
    EXPECT_TRUE(log->Made());
    EXPECT_EQ(Read(path), kHeader + "\n");
    // A new log is private to its user: mode 0600.
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0600u);
    // Opening the log swept the stale temporary file.
    EXPECT_TRUE(folder.Temporaries().empty());

    // An empty file there is replaced in one step: another file, never written in place.
    const fs::path empty = folder / "empty.log";
    Write(empty, "");
    const ino_t before = StatOf(empty).st_ino;
    auto replaced = files::AppendLog::OpenToAppend(empty, TestFormat(), lines.Taker());
    EXPECT_TRUE(replaced->Made());
    EXPECT_EQ(Read(empty), kHeader + "\n");
    // A different inode proves the empty file was replaced by a new file rather than written in
    // place.
    EXPECT_NE(StatOf(empty).st_ino, before);

    // Opened again, it is the same log, not made anew.
    log.reset();
    auto again = files::AppendLog::OpenToAppend(path, TestFormat(), lines.Taker());
    EXPECT_FALSE(again->Made());
    // Reopening delivers nothing after the header, since nothing was appended.
    EXPECT_TRUE(lines.texts.empty());
}

TEST(AppendLogRule2, LinesAreAppendedWholeAndNothingWrittenChanges)
{
    Folder folder;
    const fs::path path = folder / "run.log";
    auto log = files::AppendLog::OpenToAppend(path, TestFormat(), [](const files::LogLine&) {});
    log->Append("first");
    const std::string before = Read(path);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                log->Append("writer " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& writer : writers)
        writer.join();
    const std::string after = Read(path);
    // What was written before the threads started must still be the log's start, byte for byte.
    EXPECT_EQ(after.substr(0, before.size()), before);
    log.reset();
    Lines lines;
    files::AppendLog::OpenToRead(path, TestFormat(), lines.Taker());
    // 801 is "first" plus four writers of 200 lines each.
    ASSERT_EQ(lines.texts.size(), 801u);
    std::set<std::string> seen(lines.texts.begin() + 1, lines.texts.end());
    // Skipping "first", all 800 thread lines must be distinct. A torn or interleaved line would
    // change the count or fail the prefix check below.
    EXPECT_EQ(seen.size(), 800u);
    for (const std::string& line : seen)
        EXPECT_EQ(line.rfind("writer ", 0), 0u) << line;
}

TEST(AppendLogRule3, OnlyACutLastLineOfARecognisedLogIsDropped)
{
    Folder folder;
    const fs::path path = folder / "run.log";
    // The 40 x's exceed the 32-byte line limit. Numbering the header as 1, "line one" is 2, the
    // x's 3, "{not json, kept}" 4 and "line four" 5.
    const std::string whole = kHeader + "\nline one\n" + std::string(40, 'x') + "\n{not json, kept}\nline four\n";
    Write(path, whole + "cut off by a cra");
    Lines lines;
    auto log = files::AppendLog::OpenToAppend(path, TestFormat(), lines.Taker());
    EXPECT_EQ(lines.texts, (std::vector<std::string>{"line one", "{not json, kept}", "line four"}));
    EXPECT_EQ(lines.overlong, std::vector<std::uint64_t>{3}) << "longer than the limit: told, never read";
    EXPECT_TRUE(log->EndsInCutLine());
    EXPECT_EQ(Read(path), whole + "cut off by a cra") << "nothing is cut before the caller says so";
    // Only Repair removes the cut tail, leaving the whole lines. The next Append then starts on a
    // fresh line.
    log->Repair();
    EXPECT_EQ(Read(path), whole);
    log->Append("line five");
    EXPECT_EQ(Read(path), whole + "line five\n");
    log.reset();

    // What is not recognised is never cut, nor written: refused, byte for byte as it was.
    const std::string notes = "my notes\nsecond line without its end";
    // The start of a zip archive, padded with zeros, standing in for a document that is not a log.
    const std::string docx = std::string("PK\x03\x04", 4) + std::string(100, '\0');
    const std::string headerCut = kHeader.substr(0, 10);
    // A first line of 100 bytes, over the 64-byte first-line limit, so it is refused even though
    // it ends in a newline.
    const std::string longFirst = std::string(100, '{') + "\n";
    for (const std::string& content : {notes, docx, headerCut, longFirst}) {
        Write(path, content);
        const std::string refusal
            = RefusalOf([&] { files::AppendLog::OpenToAppend(path, TestFormat(), [](const files::LogLine&) {}); });
        EXPECT_EQ(refusal, "its first line is not one this program writes");
        // A refused file is left exactly as it was.
        EXPECT_EQ(Read(path), content);
    }
}

TEST(AppendLogRule4, SyncThroughCoversEveryLineAppendedBeforeIt)
{
    Folder folder;
    auto log = files::AppendLog::OpenToAppend(folder / "run.log", TestFormat(), [](const files::LogLine&) {});
    // Nothing appended yet, so nothing synced.
    EXPECT_EQ(log->Synced(), 0u);
    const std::uint64_t first = log->Append("a");
    const std::uint64_t second = log->Append("b");
    EXPECT_EQ(second, first + 1);
    log->SyncThrough(first);
    // Appends return consecutive numbers. Syncing through the first line also covers the second,
    // which was appended before the sync began.
    EXPECT_GE(log->Synced(), second) << "a sync covers what was appended when it began";
    const std::uint64_t third = log->Append("c");
    // Line c came after the last sync, so it is not covered yet.
    EXPECT_LT(log->Synced(), third);
    log->SyncThrough(third);
    EXPECT_EQ(log->Synced(), third);
}

// Rule 5: a kept original is complete under its name (synced before it, the folder
// after), and rule 6: it shares its file with no live name once the act is done.
TEST(OriginalStoreRules5And6, AKeptOriginalIsCompleteAndItsOwn)
{
    Folder folder;
    const auto digest = [](int fd) { return files::ReadWhole(fd) == "original" ? std::string("aa") : "bb"; };
    auto store = files::OriginalStore::Open(folder / "originals", true, digest);
    // The store's folder is made private: mode 0700.
    EXPECT_EQ(StatOf(folder / "originals").st_mode & 07777, 0700u);

    // A file with no other name: a second name where the file system makes no clone.
    const fs::path alone = folder / "alone.docx";
    Write(alone, "original");
    {
        const files::OwnedFile file = files::OpenRegular(alone, O_RDONLY);
        const auto kept = store->Keep(file.Fd(), "aa");
        // A file with only one name may be kept as a second name of the same file, or as a clone.
        EXPECT_TRUE(kept == files::OriginalStore::Kept::SecondName || kept == files::OriginalStore::Kept::Clone);
        EXPECT_EQ(Read(folder / "originals" / "aa"), "original");
        // The save failed: the entry gets a file of its own before the document is let go.
        store->Separate(file.Fd(), "aa");
        EXPECT_NE(StatOf(folder / "originals" / "aa").st_ino, StatOf(alone).st_ino);
        // After Separate the entry is a file of its own, and the document is back to a single
        // name.
        EXPECT_EQ(StatOf(alone).st_nlink, 1u);
        EXPECT_EQ(Read(folder / "originals" / "aa"), "original");
    }

    // A file that has another name: never a third name of it.
    const fs::path linked = folder / "linked.docx";
    Write(linked, "original");
    // The document now has two names, so the store must not add a third: it copies or clones.
    fs::create_hard_link(linked, folder / "other-name.docx");
    fs::remove(folder / "originals" / "aa");
    {
        const files::OwnedFile file = files::OpenRegular(linked, O_RDONLY);
        const auto kept = store->Keep(file.Fd(), "aa");
        EXPECT_TRUE(kept == files::OriginalStore::Kept::Copy || kept == files::OriginalStore::Kept::Clone);
        // Writing in place through the other name changes the document's file, yet the kept entry
        // still holds "original".
        std::ofstream(folder / "other-name.docx", std::ios::binary) << "written in place through the other name";
        EXPECT_EQ(Read(folder / "originals" / "aa"), "original");
        EXPECT_EQ(StatOf(folder / "originals" / "aa").st_nlink, 1u);
        store->Sync();
    }
}

TEST(OriginalStoreRule6, AnEntryLeftSharingItsFileIsSeparatedUnlessARunHoldsIt)
{
    Folder folder;
    const auto digest = [](int fd) { return files::ReadWhole(fd) == "original" ? std::string("aa") : "cc"; };
    auto store = files::OriginalStore::Open(folder / "originals", true, digest);
    // A run killed between keeping and replacing left the document's own file in the store.
    Write(folder / "held.docx", "original");
    // Each entry is a hard link to a live document, as a run killed before its replace would leave
    // it.
    fs::create_hard_link(folder / "held.docx", folder / "originals" / "aa");
    Write(folder / "changed.docx", "changed in place since");
    // changed.docx now hashes to "cc", so entry "bb" no longer names its content.
    fs::create_hard_link(folder / "changed.docx", folder / "originals" / "bb");
    {
        // A run working on the document holds it locked: its entry is left to it.
        const int held = ::open((folder / "held.docx").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        // "aa" is held under a flock and stays shared, so the one counted here can only be "bb".
        EXPECT_EQ(store->SeparateShared(), 1);
        EXPECT_EQ(StatOf(folder / "originals" / "aa").st_ino, StatOf(folder / "held.docx").st_ino);
        ::close(held);
    }
    // Once the lock is gone, "aa" is separated: it gets its own inode and keeps the content.
    EXPECT_EQ(store->SeparateShared(), 1);
    EXPECT_NE(StatOf(folder / "originals" / "aa").st_ino, StatOf(folder / "held.docx").st_ino);
    EXPECT_EQ(Read(folder / "originals" / "aa"), "original");
    // "bb" named content it no longer holds: it went rather than stay shared.
    EXPECT_FALSE(fs::exists(folder / "originals" / "bb"));
}

TEST(OriginalStore, AnEntryIsReadOnlyWhenItIsARegularFileOfTheStore)
{
    Folder folder;
    auto store = files::OriginalStore::Open(folder / "originals", true, [](int) { return std::string(); });
    // A pipe, a link to a device, and a link to a file outside the store.
    ASSERT_EQ(::mkfifo((folder / "originals" / "aa").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder / "originals" / "bb");
    Write(folder / "outside", "someone else's");
    fs::create_symlink(folder / "outside", folder / "originals" / "cc");
    // Run on another thread, so an open that blocks on the pipe fails the test after ten seconds
    // instead of hanging it.
    auto opening = std::async(std::launch::async, [&] {
        std::vector<std::string> refusals;
        for (const char* name : {"aa", "bb", "cc", "../outside", "dd"}) {
            try {
                store->OpenEntry(name);
                refusals.emplace_back("opened");
            } catch (const files::Refused& refused) {
                refusals.emplace_back(refused.what());
            } catch (const files::Error& error) {
                refusals.emplace_back(std::string("error: ") + error.what());
            }
        }
        return refusals;
    });
    ASSERT_EQ(opening.wait_for(10s), std::future_status::ready) << "an entry was waited on";
    const auto refusals = opening.get();
    EXPECT_EQ(refusals[0], "it is a pipe, not a regular file");
    EXPECT_EQ(refusals[1], "it is a symbolic link, not a regular file");
    EXPECT_EQ(refusals[2], "it is a symbolic link, not a regular file");
    // A name with a step out of the folder is refused before any open.
    EXPECT_EQ(refusals[3], "\"../outside\" is not a name of the originals' folder");
    // A missing entry is a system error, not a refusal.
    EXPECT_EQ(refusals[4].rfind("error: ", 0), 0u);
}

TEST(AppendLog, WhatIsNotARegularFileOfTheUsersOwnIsRefusedWithoutWaiting)
{
    Folder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo.log").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder / "zero.log");
    fs::create_symlink("/dev/null", folder / "null.log");
    fs::create_directory(folder / "folder.log");
    // Real logs whose only fault is their mode: group-writable 0664 and world-writable 0606.
    Write(folder / "shared.log", kHeader + "\n");
    fs::permissions(folder / "shared.log", fs::perms(0664));
    Write(folder / "others.log", kHeader + "\n");
    fs::permissions(folder / "others.log", fs::perms(0606));
    const struct {
        const char* name;
        const char* refusal;
    } cases[] = {
        {"fifo.log", "it is a pipe, not a regular file"},     {"zero.log", "it is a device, not a regular file"},
        {"null.log", "it is a device, not a regular file"},   {"folder.log", "it is a folder, not a regular file"},
        {"shared.log", "its group may write it (mode 0664)"}, {"others.log", "other users may write it (mode 0606)"},
    };
    for (const auto& c : cases) {
        // Each case runs on its own thread, with the same ten-second wait as above, so that an
        // open that blocks on the pipe fails the test.
        auto refusal = std::async(std::launch::async, [&] {
            return RefusalOf(
                [&] { files::AppendLog::OpenToAppend(folder / c.name, TestFormat(), [](const files::LogLine&) {}); });
        });
        ASSERT_EQ(refusal.wait_for(10s), std::future_status::ready) << c.name << " was waited on";
        EXPECT_EQ(refusal.get(), c.refusal) << c.name;
    }
    // Only root may give a file to another uid, so this case runs only as root.
    if (::geteuid() == 0) {
        Write(folder / "theirs.log", kHeader + "\n");
        ASSERT_EQ(::chown((folder / "theirs.log").c_str(), 65534, 65534), 0);
        EXPECT_EQ(RefusalOf([&] {
                      files::AppendLog::OpenToAppend(folder / "theirs.log", TestFormat(), [](const files::LogLine&) {});
                  }),
                  "it belongs to another user (uid 65534)");
    }
    // A folder: written by others only where they cannot replace what is ours in it.
    struct stat sticky = StatOf(folder.path());
    // Stat records are built in memory, so WhyNotPrivate is checked without making such folders. A
    // root-owned sticky 0777 folder passes, and the user's own 0775 folder is refused for its
    // group.
    sticky.st_mode = S_IFDIR | S_ISVTX | 0777;
    sticky.st_uid = 0;
    EXPECT_EQ(files::WhyNotPrivate(sticky, true), "");
    sticky.st_mode = S_IFDIR | 0775;
    sticky.st_uid = ::geteuid();
    EXPECT_EQ(files::WhyNotPrivate(sticky, true), "its group may write in it (mode 0775)");
}

TEST(AppendLog, ASecondWriterIsRefusedAndAReaderSeesOnlyWholeLines)
{
    Folder folder;
    const fs::path path = folder / "run.log";
    auto log = files::AppendLog::OpenToAppend(path, TestFormat(), [](const files::LogLine&) {});
    try {
        // The first log still holds its lock, so a second writer gets Locked rather than waiting
        // for it.
        files::AppendLog::OpenToAppend(path, TestFormat(), [](const files::LogLine&) {});
        ADD_FAILURE() << "a second writer was let in";
    } catch (const files::Error& error) {
        EXPECT_EQ(error.kind(), files::Error::Kind::Locked);
    }
    Lines lines;
    auto reader = files::AppendLog::OpenToRead(path, TestFormat(), lines.Taker());
    log->Append("one");
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    // A line without its end, appended directly around the log.
    ASSERT_EQ(::write(fd, "half a li", 9), 9);
    reader->ReadNew(lines.Taker());
    // The reader delivers whole lines only, so the half line is held back.
    EXPECT_EQ(lines.texts, std::vector<std::string>{"one"});
    ASSERT_EQ(::write(fd, "ne\n", 3), 3);
    ::close(fd);
    reader->ReadNew(lines.Taker());
    // Once its newline arrives, the held part and the rest form one line.
    EXPECT_EQ(lines.texts, (std::vector<std::string>{"one", "half a line"}));
}

TEST(LineSplitter, HoldsNoMoreThanOneLineOfItsLimit)
{
    files::LineSplitter splitter(8, 4);
    std::vector<std::pair<std::uint64_t, std::string>> seen;
    const auto take = [&](const files::LogLine& line) {
        seen.emplace_back(line.number, line.whole ? std::string(line.text) : "<long>");
    };
    splitter.Feed("12345678\nabcd\nabcde\n", take);
    splitter.Feed(std::string(1u << 20, 'z'), take);
    splitter.Feed("z\nok", take);
    // Only "ok" waits for its newline: two bytes.
    EXPECT_EQ(splitter.Pending(), 2u);
    splitter.Feed("\n", take);
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, std::string>>{
                        {1, "12345678"}, {2, "abcd"}, {3, "<long>"}, {4, "<long>"}, {5, "ok"}}));
}

} // namespace
