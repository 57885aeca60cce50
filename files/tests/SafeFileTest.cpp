/*
 * Tests of the files library's save path: turning raw file name bytes into text and back, owner
 * locks on documents, replacing a document only while it still matches what was read, and
 * finishing saves through the committer. Most tests build a fresh Folder and write documents into
 * it. They open each document owned, which locks it, and capture an Expected from the stamp taken
 * at open and the content hash. They then act as another program would and check both the error
 * kind and what is left on disk. ReplaceFromOutside stands for a program that saves without
 * locking, DescriptorsOnBecome lets the main thread wait for a worker thread, and KindOf turns a
 * thrown files::Error into its kind. Several tests end by checking that no temporary file is left
 * in the folder.
 */
#include "files/Committer.h"
#include "files/FileName.h"
#include "files/SafeFile.h"
#include "files/tests/Folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <vector>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a program that does not lock does when it saves: a new file renamed over the old.
void ReplaceFromOutside(const fs::path& path, const std::string& content)
{
    // Writing beside the target and renaming keeps both names in one folder. Afterwards the path
    // names a new inode, while descriptors and locks already held stay on the old one.
    Write(path.string() + ".other", content);
    fs::rename(path.string() + ".other", path);
}

// Pairs the stamp taken when the file was opened owned with the hash of the content the caller
// believes it read; ReplaceFile compares the file on disk against both.
files::Expected ExpectedOf(const files::OwnedFile& file, const std::string& content)
{
    return {file.TakenStamp(), files::ContentHash(content)};
}

// Waits until this process holds count descriptors open on the file at path, or ten
// seconds pass; answers whether it came to that.
bool DescriptorsOnBecome(const fs::path& path, int count)
{
    // Files are matched by device and inode rather than by path, so a descriptor counts even
    // though /proc shows it under another name.
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        int open = 0;
        // Each entry is a link to an open file, and stat follows it. Threads share the descriptor
        // table, so a worker thread's descriptors are counted as well. The iterator's own
        // descriptor names a folder and never matches.
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            struct stat info {};
            if (::stat(entry.path().c_str(), &info) == 0 && info.st_dev == target.st_dev
                && info.st_ino == target.st_ino)
                ++open;
        }
        // The count must be exactly equal: one that overshoots keeps the loop polling until the
        // deadline.
        if (open == count)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
}

// Any exception other than files::Error passes through. If nothing is thrown, a test failure is
// recorded and System is returned, and that failure stands even when the caller expected System.
files::Error::Kind KindOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const files::Error& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no files::Error";
    return files::Error::Kind::System;
}

TEST(FileName, EveryByteSequenceRoundTripsAndValidUtf8ReadsAsItself)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string text; // empty: only the round trip is checked
        std::u16string shown;
    };
    // Bytes that are not valid UTF-8 become the code unit 0xDC00 plus the byte, so 0xE9 becomes
    // 0xDCE9 and is shown as the four characters \xE9. Overlong forms and encoded surrogates count
    // as invalid, byte by byte.
    const Case cases[] = {
        {"ascii", "report.docx", u"report.docx", u"report.docx"},
        {"two and three bytes", "caf\xC3\xA9 \xE2\x82\xAC.docx", u"caf\u00E9 \u20AC.docx", u"caf\u00E9 \u20AC.docx"},
        {"four bytes", "\xF0\x9F\x93\x84.docx", u"\U0001F4C4.docx", u"\U0001F4C4.docx"},
        {"Latin-1 byte", "caf\xE9.docx", u"caf\xDCE9.docx", u"caf\\xE9.docx"},
        {"truncated sequence", "a\xE2\x82", u"a\xDCE2\xDC82", u"a\\xE2\\x82"},
        {"overlong", "\xC0\x80", u"\xDCC0\xDC80", u"\\xC0\\x80"},
        {"encoded surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80", u"\\xED\\xA0\\x80"},
        {"beyond U+10FFFF", "\xF5\x80\x80\x80", u"", u""},
        {"lone continuation", "\x80z", u"\xDC80z", u"\\x80z"},
    };
    for (const Case& c : cases) {
        const std::u16string text = files::TextOfName(c.bytes);
        EXPECT_EQ(files::NameOfText(text), c.bytes) << c.name;
        // An empty expected text, as in the beyond U+10FFFF case, skips the mapping checks; only
        // bytes to text and back is required.
        if (!c.text.empty()) {
            EXPECT_EQ(text, c.text) << c.name;
            EXPECT_EQ(files::ShownText(text), c.shown) << c.name;
        }
    }
    // The 0xFF byte and the slash separator both come back unchanged in the native path.
    EXPECT_EQ(files::PathOfText(files::TextOfName("d\xFF/x")).native(), "d\xFF/x");
}

TEST(TemporaryName, OnePatternBesideTheDocument)
{
    // The accepted form is ".~quillmend-", exactly sixteen lowercase hex digits, then ".tmp" with
    // nothing after. Fifteen digits, uppercase digits, a missing leading dot or an extra suffix
    // are each rejected.
    EXPECT_TRUE(files::IsTemporaryName(".~quillmend-0123456789abcdef.tmp"));
    for (const char* other :
         {".~quillmend-0123456789abcde.tmp", ".~quillmend-0123456789ABCDEF.tmp", "~quillmend-0123456789abcdef.tmp",
          ".~quillmend-0123456789abcdef.tmp.docx", "report.docx", ".~lock.report.docx#"})
        EXPECT_FALSE(files::IsTemporaryName(other)) << other;
}

TEST(OwnedFile, ASecondOwnerWaitsAndGivesUpOrIsStopped)
{
    Folder folder;
    const fs::path doc = folder / "doc.docx";
    Write(doc, "original");
    files::OwnedFile first = files::OpenOwned(doc, {});
    // The second argument is how long to wait and an optional stop flag. With first holding the
    // lock, a 50 ms wait ends in Locked.
    EXPECT_EQ(KindOf([&] { files::OpenOwned(doc, {50ms, nullptr}); }), files::Error::Kind::Locked);
    const std::atomic<bool> stop{true};
    // The stop flag is already set, so the call ends Interrupted without waiting out the ten
    // seconds.
    EXPECT_EQ(KindOf([&] { files::OpenOwned(doc, {10s, &stop}); }), files::Error::Kind::Interrupted);
    // Assigning an empty OwnedFile releases first's lock, so a zero wait then succeeds.
    first = files::OwnedFile();
    EXPECT_NO_THROW(files::OpenOwned(doc, {0ms, nullptr}));
    // A missing file is a System error, not Locked.
    EXPECT_EQ(KindOf([&] { files::OpenOwned(folder / "missing.docx", {}); }), files::Error::Kind::System);
}

TEST(OwnedFile, AWaiterTakesTheFileTheHolderPutInPlace)
{
    Folder folder;
    const fs::path doc = folder / "doc.docx";
    Write(doc, "original");
    files::OwnedFile holder = files::OpenOwned(doc, {});
    std::string seen;
    std::thread waiter([&] {
        // The waiter opens the original inode and then waits up to ten seconds for its lock.
        const files::OwnedFile taken = files::OpenOwned(doc, {10s, nullptr});
        char buffer[64] = {};
        seen.assign(buffer, static_cast<std::size_t>(::read(taken.Fd(), buffer, sizeof buffer)));
    });
    // Replaced only once the waiter has the original open and so waits for its lock.
    EXPECT_TRUE(DescriptorsOnBecome(doc, 2)) << "the waiter never opened the document";
    // The main thread waits first so that the replace happens while the waiter is already blocked
    // on the old inode.
    const files::Expected expected = ExpectedOf(holder, "original");
    // The returned file is the new document, already locked.
    files::OwnedFile written = files::ReplaceFile(doc, "changed by the holder", &expected);
    // Both locks are released: the old inode's, which the waiter is blocked on, and the new
    // file's. The waiter is expected to end up reading the file now at the path, not the one it
    // opened first.
    holder = files::OwnedFile();
    written = files::OwnedFile();
    waiter.join();
    EXPECT_EQ(seen, "changed by the holder");
}

TEST(ReplaceFile, ReplacesOnlyTheFileThatWasRead)
{
    struct Case {
        const char* name;
        // Runs between opening the document and replacing it; replaced says whether the replace
        // must still go through.
        std::function<void(const fs::path&)> meanwhile;
        bool replaced;
    };
    const Case cases[] = {
        {"nobody else wrote", [](const fs::path&) {}, true},
        {"replaced by a rename", [](const fs::path& p) { ReplaceFromOutside(p, "theirs!!"); }, false},
        {"rewritten in place, same size, same times",
         [](const fs::path& p) {
             // Keeps the length and restores the access and modification times, so those alone
             // would not show the change; the replace must still refuse.
             struct stat before {};
             ::stat(p.c_str(), &before);
             Write(p, "THEIRS!!");
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ::utimensat(AT_FDCWD, p.c_str(), times, 0);
         },
         false},
        {"deleted", [](const fs::path& p) { fs::remove(p); }, false},
        {"only its permissions changed", [](const fs::path& p) { fs::permissions(p, fs::perms::owner_all); }, true},
    };
    for (const Case& c : cases) {
        Folder folder;
        const fs::path doc = folder / "doc.docx";
        Write(doc, "original");
        files::OwnedFile owned = files::OpenOwned(doc, {});
        const files::Expected expected = ExpectedOf(owned, "original");
        c.meanwhile(doc);
        // Taken after the other program acted, so a refusal must leave that program's result, or
        // the absence of the file, exactly as it was.
        const std::string before = fs::exists(doc) ? Read(doc) : "";
        if (c.replaced) {
            const files::OwnedFile written = files::ReplaceFile(doc, "ours", &expected);
            EXPECT_EQ(Read(doc), "ours") << c.name;
            // The new file is ours, locked.
            EXPECT_EQ(KindOf([&] { files::OpenOwned(doc, {0ms, nullptr}); }), files::Error::Kind::Locked) << c.name;
        } else {
            EXPECT_EQ(KindOf([&] { files::ReplaceFile(doc, "ours", &expected); }), files::Error::Kind::ChangedByOther)
                << c.name;
            EXPECT_EQ(fs::exists(doc) ? Read(doc) : "", before) << c.name;
        }
        // No temporary file may be left, whether the replace went through or was refused.
        EXPECT_TRUE(folder.Temporaries().empty()) << c.name;
    }
}

TEST(ReplaceFile, FailuresLeaveTheTargetAndNoTemporaryFile)
{
    Folder folder;
    const fs::path doc = folder / "doc.docx";
    Write(doc, "original");
    const std::atomic<bool> stop{true};
    // With the stop flag already set, the replace ends Interrupted. A null Expected means there is
    // no earlier read to compare against.
    EXPECT_EQ(KindOf([&] { files::ReplaceFile(doc, "ours", nullptr, &stop); }), files::Error::Kind::Interrupted);
    // A missing parent folder is a System error.
    EXPECT_EQ(KindOf([&] { files::ReplaceFile(folder / "no-folder" / "doc.docx", "ours", nullptr); }),
              files::Error::Kind::System);
    EXPECT_EQ(Read(doc), "original");
    EXPECT_TRUE(folder.Temporaries().empty());
}

// Saves handed to the committer: the original stays locked until each is renamed;
// a document is told done only after that, and a file another program replaced
// meanwhile is left to it; each save answers for itself, named by the file it replaces.
TEST(Committer, FinishesEachSaveLikeReplaceAndTellsHowItEnded)
{
    Folder folder;
    std::mutex mutex;
    std::map<std::string, std::string> told;
    {
        // Scoped so that the committer is destroyed before the final checks, after Drain has ended
        // every save.
        files::Committer committer;
        const fs::path docs[] = {folder / "a.docx", folder / "b.docx", folder / "c.docx"};
        for (const fs::path& doc : docs)
            Write(doc, "original");
        for (const fs::path& doc : docs) {
            files::OwnedFile owned = files::OpenOwned(doc, {});
            const files::Expected expected = ExpectedOf(owned, "original");
            if (doc.filename() == "b.docx")
                ReplaceFromOutside(doc, "theirs");
            auto temporary = std::make_unique<files::TemporaryFile>(folder.path());
            temporary->Write("ours " + doc.filename().string(), nullptr);
            // The committer takes the temporary file, the Expected and the owned file, whose lock
            // stays held until the rename. The last argument turns an error into the failure text
            // reported for that save.
            files::PendingSave save
                = committer.Submit(std::move(temporary), doc, expected, std::move(owned),
                                   [](const files::Error& error) { return std::string("not saved: ") + error.what(); });
            EXPECT_TRUE(save.Made());
            // A save is named by the identity of the stamp taken when its document was opened.
            EXPECT_EQ(save.Document(), files::IdentityOf(expected.stamp));
            // The callback may run on the committer's thread, which is why told is guarded by the
            // mutex.
            save.Then([&, doc](const files::SaveEnding& ending) {
                // Told only once the file is in place (or left as it was), and unlocked.
                EXPECT_NO_THROW(files::OpenOwned(doc, {0ms, nullptr}));
                std::lock_guard lock(mutex);
                told[doc.filename().string()] = ending.Saved() ? Read(doc) : ending.failure;
            });
        }
        // No save made: told at once, as one that went through.
        bool toldAtOnce = false;
        // A default PendingSave stands for no save made: Then calls back at once, and the ending
        // counts as saved.
        files::PendingSave().Then([&](const files::SaveEnding& ending) { toldAtOnce = ending.Saved(); });
        EXPECT_TRUE(toldAtOnce);
        // Drain returns only after every submitted save has ended and told its callback, which is
        // what the size check relies on.
        committer.Drain();
        std::lock_guard lock(mutex);
        EXPECT_EQ(told.size(), 3u);
    }
    EXPECT_EQ(told["a.docx"], "ours a.docx");
    // The failure text is the prefix added by the error function, followed by the error's own
    // message.
    EXPECT_EQ(told["b.docx"], "not saved: another program changed it during the run");
    EXPECT_EQ(Read(folder / "b.docx"), "theirs");
    EXPECT_EQ(told["c.docx"], "ours c.docx");
    EXPECT_TRUE(folder.Temporaries().empty());
}

TEST(Committer, AStopLeavesTheTargetAsItWas)
{
    Folder folder;
    const fs::path doc = folder / "doc.docx";
    Write(doc, "original");
    std::atomic<bool> stop{false};
    // The committer watches this flag. It is set after the temporary file is written and before
    // Submit.
    files::Committer committer(&stop);
    files::OwnedFile owned = files::OpenOwned(doc, {});
    const files::Expected expected = ExpectedOf(owned, "original");
    auto temporary = std::make_unique<files::TemporaryFile>(folder.path());
    temporary->Write("ours", nullptr);
    stop = true;
    // No error function is given, so the failure text checked below is the one the committer
    // reports without one.
    files::PendingSave save = committer.Submit(std::move(temporary), doc, expected, std::move(owned), nullptr);
    committer.Drain();
    std::string failure;
    files::Error::Kind kind = files::Error::Kind::System;
    // The save has already ended at Drain, so Then calls back at once and the values can be
    // checked right after.
    save.Then([&](const files::SaveEnding& ending) {
        failure = ending.failure;
        kind = ending.kind;
    });
    EXPECT_EQ(failure, "the run was interrupted");
    EXPECT_EQ(kind, files::Error::Kind::Interrupted);
    EXPECT_EQ(Read(doc), "original");
    EXPECT_TRUE(folder.Temporaries().empty());
}

// Records what each replace is about to write and what the target was then; refuses
// the targets it is told to.
class RecordingWitness : public files::ReplaceWitness {
public:
    std::set<std::string> refuse;
    std::vector<std::string> events; // "saw NAME: CONTENT (target TARGET)", "settled"

    // Called once for each replace, before its rename; content is the descriptor the new file was
    // written through.
    void Witness(const fs::path& target, files::FileIdentity, int content, files::Expected*) override
    {
        // The writer's descriptor may be open for writing only.
        const std::string bytes = Read("/proc/self/fd/" + std::to_string(content));
        // Also records what the target holds at that moment, which shows the rename has not yet
        // happened.
        events.push_back("saw " + target.filename().string() + ": " + bytes + " (target " + Read(target) + ")");
        // Throwing aborts that replace, and the error reaches its caller.
        if (refuse.count(target.filename().string()))
            throw files::Error(files::Error::Kind::System, "refused by the witness");
    }
    void Settle() override { events.push_back("settled"); }
};

TEST(Witness, SeesEachNewFileBeforeItsRenameAndCanStopIt)
{
    Folder folder;
    const fs::path kept = folder / "kept.docx";
    const fs::path refused = folder / "refused.docx";
    Write(kept, "old");
    Write(refused, "old");
    RecordingWitness witness;
    witness.refuse = {"refused.docx"};

    // One at a time: seen, settled, then renamed.
    files::ReplaceFile(kept, "new", nullptr, nullptr, &witness);
    // ReplaceFile calls Witness and then Settle, and only renames after both; the target still
    // read "old" when it was seen.
    EXPECT_EQ(witness.events, (std::vector<std::string>{"saw kept.docx: new (target old)", "settled"}));
    EXPECT_EQ(Read(kept), "new");
    // The refusal comes back as the witness's System error, and the target keeps its old content.
    EXPECT_EQ(KindOf([&] { files::ReplaceFile(refused, "new", nullptr, nullptr, &witness); }),
              files::Error::Kind::System);
    EXPECT_EQ(Read(refused), "old");

    // On the committer: each file seen and settled before its rename; a refused one stays.
    witness.events.clear();
    {
        files::Committer committer;
        for (const fs::path& doc : {kept, refused}) {
            files::OwnedFile owned = files::OpenOwned(doc, {});
            // The Expected hashes the current content, "new" for kept and "old" for refused.
            const files::Expected expected = ExpectedOf(owned, Read(doc));
            auto temporary = std::make_unique<files::TemporaryFile>(folder.path());
            temporary->Write("newer", nullptr);
            // Saves that go through the committer reach the witness through the temporary file it
            // is attached to.
            temporary->WitnessedBy(&witness);
            committer.Submit(std::move(temporary), doc, expected, std::move(owned), nullptr);
        }
        committer.Drain();
    }
    // Only order is checked, because the committer may interleave the two documents: "settled"
    // must come after kept's event.
    const auto seen = std::find(witness.events.begin(), witness.events.end(), "saw kept.docx: newer (target new)");
    ASSERT_NE(seen, witness.events.end());
    EXPECT_NE(std::find(seen, witness.events.end(), "settled"), witness.events.end());
    EXPECT_EQ(Read(kept), "newer");
    EXPECT_EQ(Read(refused), "old");
    EXPECT_TRUE(folder.Temporaries().empty());
}

TEST(ReplaceFile, KeepsModeAndExtendedAttributes)
{
    Folder folder;
    const fs::path doc = folder / "doc.docx";
    Write(doc, "original");
    fs::permissions(doc, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // setxattr fails on file systems without user attributes; the mode is checked before the test
    // can skip.
    const bool xattrs = ::setxattr(doc.c_str(), "user.origin", "mail", 4, 0) == 0;
    files::ReplaceFile(doc, "ours", nullptr);
    EXPECT_EQ(fs::status(doc).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    if (!xattrs)
        GTEST_SKIP() << "this file system keeps no user extended attributes";
    char value[16] = {};
    // getxattr returns the value's length, 4. The zeroed buffer ends the string, so STREQ works.
    EXPECT_EQ(::getxattr(doc.c_str(), "user.origin", value, sizeof value), 4);
    EXPECT_STREQ(value, "mail");
}

TEST(TemporaryFile, AWriterByNameMayPutAFileOfItsOwnThere)
{
    Folder folder;
    const fs::path doc = folder / "doc.doc";
    Write(doc, "original");
    {
        // WriterPath is a name that another program may write to directly.
        files::TemporaryFile temporary(folder.path());
        // As an office saves: a new file renamed over the name it was given. Another
        // worker's sweep of the folder meanwhile must not take it for a killed run's.
        ReplaceFromOutside(temporary.WriterPath(), "written by the office");
        // The sweep removes nothing here, because the live temporary file is not stale even after
        // its writer path was replaced by a rename.
        EXPECT_EQ(files::RemoveStaleTemporaries(folder.path()), 0);
        // Replace moves whatever is at the writer path onto the document.
        temporary.Replace(doc, nullptr);
    }
    EXPECT_EQ(Read(doc), "written by the office");
    {
        // The writer writes in a folder of the temporary file's: what it leaves beside its
        // file (LibreOffice's lu*.tmp, its lock file) goes with that folder.
        files::TemporaryFile unused(folder.path());
        const fs::path written = unused.WriterPath();
        // The writer's file sits inside a folder whose own name follows the temporary-file
        // pattern.
        EXPECT_TRUE(files::IsTemporaryName(written.parent_path().filename().string()));
        Write(written, "never used");
        Write(written.parent_path() / "lu1234abcd.tmp", "");
        Write(written.parent_path() / ".~lock.document#", "");
    }
    EXPECT_TRUE(folder.Temporaries().empty());
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        left.push_back(entry.path().filename().string());
    // Once the unused temporary file is destroyed, its folder and everything the writer left there
    // are gone, and only the document remains.
    EXPECT_EQ(left, std::vector<std::string>{"doc.doc"});
}

TEST(CopyToNewFile, NeverFollowsOrReplacesWhatIsAtTheDestination)
{
    Folder folder;
    Write(folder / "source", "original");
    const int source = ::open((folder / "source").c_str(), O_RDONLY | O_CLOEXEC);
    fs::create_directory(folder / "backups");
    fs::create_symlink(folder / "nowhere", folder / "backups" / "dangling");
    fs::create_symlink(folder / "source", folder / "backups" / "link");
    Write(folder / "backups" / "older", "older backup");
    // An empty relative path opens the backups folder itself.
    const files::OwnedFile backups = files::OpenFolderBelow(folder / "backups", {});
    // A dangling link, a link to a file and a plain file each make the copy fail with Exists, and
    // none of them is followed or overwritten.
    for (const char* taken : {"dangling", "link", "older"})
        EXPECT_EQ(KindOf([&] { files::CopyToNewFile(source, backups, folder / "backups", taken); }),
                  files::Error::Kind::Exists)
            << taken;
    EXPECT_TRUE(fs::is_symlink(folder / "backups" / "dangling"));
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
    EXPECT_EQ(Read(folder / "source"), "original");
    EXPECT_EQ(Read(folder / "backups" / "older"), "older backup");

    files::CopyToNewFile(source, backups, folder / "backups", "new");
    EXPECT_EQ(Read(folder / "backups" / "new"), "original");
    ::close(source);

    // A folder on the way that is a link is not entered.
    fs::create_directory(folder / "elsewhere");
    fs::create_directory_symlink(folder / "elsewhere", folder / "backups" / "sub");
    // A link along the path fails with Exists and creates nothing in the folder it points to.
    EXPECT_EQ(KindOf([&] { files::OpenFolderBelow(folder / "backups", "sub/deeper"); }), files::Error::Kind::Exists);
    EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));
    EXPECT_TRUE(folder.Temporaries().empty());
}

TEST(StaleTemporaries, OnlyThoseNobodyHoldsAreRemoved)
{
    Folder folder;
    const std::string stale = ".~quillmend-00000000000000aa.tmp";
    const std::string held = ".~quillmend-00000000000000bb.tmp";
    // Does not match the pattern, so the sweep never touches it.
    const std::string other = ".~quillmend-notours.tmp";
    for (const std::string& name : {stale, held, other})
        Write(folder / name, "x");
    const int holder = ::open((folder / held).c_str(), O_RDONLY | O_CLOEXEC);
    // An exclusive flock held on any descriptor is what marks a temporary file as held.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_EQ(files::RemoveStaleTemporaries(folder.path()), 1);
    EXPECT_FALSE(fs::exists(folder / stale));
    EXPECT_TRUE(fs::exists(folder / held));
    EXPECT_TRUE(fs::exists(folder / other));
    ::close(holder);
    // Once the holder's descriptor is closed, held is stale and is removed, counted as one.
    EXPECT_EQ(files::RemoveStaleTemporaries(folder.path()), 1);

    // A writer's folder goes with everything in it once the file it is named after is
    // no longer held (a killed run's office left its own temporary file there), never before.
    const std::string live = ".~quillmend-00000000000000cc.tmp";
    const std::string gone = ".~quillmend-00000000000000dd.tmp";
    for (const std::string& name : {live, gone}) {
        // Each writer folder is named after a temporary file plus ".office" and holds leftovers.
        fs::create_directory(folder / (name + ".office"));
        Write(folder / (name + ".office") / "document", "half written");
        Write(folder / (name + ".office") / "lu98765xyz.tmp", "");
    }
    Write(folder / live, "");
    const int writer = ::open((folder / live).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    // Only gone's folder is removed, counting as one entry however much it holds. live's folder
    // stays because its file is still locked.
    EXPECT_EQ(files::RemoveStaleTemporaries(folder.path()), 1);
    EXPECT_FALSE(fs::exists(folder / (gone + ".office")));
    EXPECT_TRUE(fs::exists(folder / (live + ".office") / "lu98765xyz.tmp"));
    ::close(writer);
    // Two entries: the live file and its folder, once nobody holds the file.
    EXPECT_EQ(files::RemoveStaleTemporaries(folder.path()), 2);
    EXPECT_FALSE(fs::exists(folder / (live + ".office")));
}

} // namespace
