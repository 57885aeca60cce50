// libFuzzer target: arbitrary bytes as a journal, read as a run and --undo read one:
// through the log's bounded reader (a private file of the fuzzer's), the header's
// recognition, each line's entry and the documents' state they add up to; then, when
// it was taken as a journal, its cut last line mended and a line appended. Nothing may
// crash, and nothing may take memory beyond a line's limit and the state of what the
// lines name.

#include "cli/JournalFormat.h"
#include "files/AppendLog.h"
#include "files/Trust.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path& Journal()
{
    static const fs::path path = [] {
        std::string pattern = (fs::temp_directory_path() / "quillmend-fuzz-journal-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return fs::path(pattern) / "fuzz.journal";
    }();
    return path;
}

void WriteFile(const fs::path& path, const std::uint8_t* data, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t wrote = ::write(fd, data + done, size - done);
        if (wrote <= 0)
            std::abort();
        done += static_cast<std::size_t>(wrote);
    }
    ::close(fd);
}

void Look(const cli::JournalReading& reading)
{
    for (const cli::Recorded* document : reading.state.Documents()) {
        if (reading.state.ByPath(document->path) != document)
            std::abort();
        (void)reading.state.ByFile(document->readFile);
        (void)reading.state.ByFile(document->wroteFile);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    WriteFile(Journal(), data, size);
    cli::JournalReading reading;
    try {
        files::AppendLog::OpenToRead(Journal(), cli::JournalLogFormat(),
                                     [&](const files::LogLine& line) { reading.Take(line); });
    } catch (const files::Refused&) {
        return 0; // not a journal: refused, as a run and an undo refuse it
    } catch (const files::Error&) {
        return 0;
    }
    Look(reading);
    if (reading.header) {
        (void)cli::IsOwnStoreName(reading.header->originals);
        (void)cli::ChangeDifferences(reading.header->change, reading.header->change);
    }
    // Taken for appending, as a resume and an undo take it.
    try {
        cli::JournalReading again;
        const auto log = files::AppendLog::OpenToAppend(
            Journal(), cli::JournalLogFormat(), [&](const files::LogLine& line) { again.Take(line); }, false);
        if (log->EndsInCutLine())
            log->Repair();
        cli::JournalEntry entry;
        entry.kind = cli::JournalEntry::Kind::Unchanged;
        entry.path = "/fuzz";
        log->Append(cli::EntryLine(entry));
    } catch (const files::Refused&) {
    } catch (const files::Error&) {
    }
    return 0;
}
