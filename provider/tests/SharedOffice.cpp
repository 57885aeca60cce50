/*
 * Finds the office shared by a group of test programs through the folder named by
 * QUILLMEND_TEST_OFFICE, whose "connection" file holds the connection on its first line.
 * OfficeOptions points a provider at that connection with a five-minute time limit. MadeOnce lets
 * the group fill a named folder once: an exclusive flock on a sibling ".lock" file lets one
 * program in at a time, and a ".made" marker, written only after `make` returns, tells later
 * callers the folder is complete. Conversions go in one run of the external tool when a connection
 * exists, or else through Convert one file at a time.
 */
#include "provider/tests/SharedOffice.h"

#include "provider/tests/OfficeDriver.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/ProgramRun.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace officetest {

namespace fs = std::filesystem;

namespace {

fs::path GroupFolder()
{
    // An empty value counts as unset, so a blank variable reads as "outside the group".
    const char* folder = std::getenv("QUILLMEND_TEST_OFFICE");
    return folder && *folder ? fs::path(folder) : fs::path();
}

} // namespace

std::string SharedOffice()
{
    const fs::path folder = GroupFolder();
    if (folder.empty())
        return {};
    // A missing or unreadable file leaves the string empty, which callers treat like having no
    // shared office.
    std::ifstream in(folder / "connection");
    std::string connection;
    std::getline(in, connection);
    return connection;
}

provider::RoutingOptions OfficeOptions(provider::Engine engine)
{
    provider::RoutingOptions options;
    options.engine = engine;
    options.timeLimit = std::chrono::minutes(5);
    options.sharedOffice = SharedOffice();
    return options;
}

fs::path MadeOnce(const std::string& name, const std::function<void(const fs::path&)>& make)
{
    const fs::path group = GroupFolder();
    // A group folder without a connection also takes this path. The static vector keeps each
    // TempDir alive until the process exits, so the returned paths stay valid; each call makes a
    // new folder, even for a name already made.
    if (group.empty() || SharedOffice().empty()) {
        static std::vector<std::unique_ptr<testsupport::TempDir>> own;
        own.push_back(std::make_unique<testsupport::TempDir>());
        make(own.back()->path());
        return own.back()->path();
    }
    const fs::path folder = group / "made" / name;
    fs::create_directories(folder.parent_path());
    // The lock file sits beside the folder, not inside it, so remove_all below cannot delete it
    // while it is held.
    const int lock = ::open((folder.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
        throw std::runtime_error("cannot lock " + folder.string() + ".lock");
    // Closing the descriptor releases the flock on every way out, including a `make` that throws.
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lock};
    // This check runs under the lock, so a program that waited sees the folder the first program
    // finished.
    if (fs::exists(folder / ".made"))
        return folder;
    // Without the marker, any leftover comes from a `make` that threw or was killed, so it is
    // cleared first.
    fs::remove_all(folder);
    fs::create_directories(folder);
    make(folder);
    // The marker is written last, so a half-filled folder never counts as made.
    std::ofstream(folder / ".made") << "";
    return folder;
}

std::vector<fs::path> ConvertAllInOffice(const std::vector<fs::path>& sources, const std::string& extension,
                                         const fs::path& outDir, bool whatItCan)
{
    std::vector<fs::path> targets;
    const std::string connection = SharedOffice();
    if (connection.empty()) {
        for (const fs::path& source : sources) {
            try {
                targets.push_back(Convert(source, extension, outDir));
            } catch (const std::runtime_error&) {
                if (!whatItCan)
                    throw;
            }
        }
        return targets;
    }
    QStringList arguments = {"convert", QString::fromStdString(connection), QString::fromStdString(extension),
                             QString::fromStdString(outDir.string())};
    for (const fs::path& source : sources) {
        arguments << QString::fromStdString(source.string());
        // The target is predicted from the source's file name, e.g. a/x.docx with "odt" gives
        // OUTDIR/x.odt. Removing any stale copy first means the file's existence after the run
        // shows this run wrote it.
        targets.push_back(outDir / fs::path(source).filename().replace_extension(extension));
        fs::remove(targets.back());
    }
    // The tool's exit status is not checked; success is judged per file by whether its target
    // exists.
    const testsupport::RunResult run = testsupport::RunProgram(QUILLMEND_TEST_OFFICE_TOOL, arguments);
    if (whatItCan) {
        std::erase_if(targets, [](const fs::path& target) { return !fs::exists(target); });
        return targets;
    }
    for (const fs::path& target : targets)
        if (!fs::exists(target))
            throw std::runtime_error("the shared office could not convert to " + target.filename().string() + ": "
                                     + run.errors.toStdString());
    return targets;
}

fs::path ConvertInOffice(const fs::path& source, const std::string& extension, const fs::path& outDir)
{
    // Since whatItCan is false, a failed conversion throws rather than leaving an empty vector for
    // front().
    return ConvertAllInOffice({source}, extension, outDir).front();
}

} // namespace officetest
