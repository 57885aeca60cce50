// Starts and ends the office that a group of office tests shares (ctest's fixture), and
// converts documents in it for them:
//
//   quillmend_test_office start FOLDER   starts it in the background, answers once it is reached
//   quillmend_test_office stop FOLDER    ends it and removes FOLDER
//   quillmend_test_office convert CONNECTION EXTENSION OUTDIR FILE...
//                                        each FILE saved by the office's filter for EXTENSION
//
// A test converts in a process of its own: a process has one bridge to an office, and the
// test's is its back end's.
//
// The office is kept by a background process of its own, which ends it (and with it the
// office, through the office's guard) when told to stop, when the process that ran
// `start` (ctest) is gone, or after four hours: a killed test run leaves no office behind.

#include "libreoffice/Office.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <vector>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool Running(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH);
}

pid_t Keeper(const fs::path& folder)
{
    std::ifstream in(folder / "pid");
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
}

int Stop(const fs::path& folder)
{
    const pid_t keeper = Keeper(folder);
    std::ofstream(folder / "stop") << "";
    for (int waited = 0; Running(keeper) && waited < 300; ++waited)
        std::this_thread::sleep_for(100ms);
    if (Running(keeper))
        ::kill(keeper, SIGKILL); // its office's guard ends the office
    std::error_code error;
    fs::remove_all(folder, error);
    return 0;
}

void WriteAtomically(const fs::path& path, const std::string& text)
{
    const fs::path temporary = path.string() + ".new";
    std::ofstream(temporary) << text << "\n";
    fs::rename(temporary, path);
}

// The background process: keeps the office until it is told to stop or its watcher is gone.
[[noreturn]] void Keep(const fs::path& folder, pid_t watched, int ready)
{
    ::setsid();
    // ctest waits for the end of a test's output: this process must not hold it. What it
    // and its office print goes to a log that `start` shows when the office fails to start.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int log = ::open((folder / "keeper.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(null, 0);
    for (const int fd : {1, 2})
        ::dup2(log >= 0 ? log : null, fd);
    std::string answer;
    int status = 0;
    try {
        libreoffice::Office office(libreoffice::Options{}, 0);
        WriteAtomically(folder / "pid", std::to_string(::getpid()));
        WriteAtomically(folder / "connection", office.Connection());
        answer = "ok";
        (void)!::write(ready, answer.data(), answer.size());
        ::close(ready);
        const auto deadline = std::chrono::steady_clock::now() + 4h;
        while (!fs::exists(folder / "stop") && Running(watched) && office.Alive()
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(200ms);
    } catch (const std::exception& e) {
        answer = e.what();
        (void)!::write(ready, answer.data(), answer.size());
        status = 1;
    } catch (const libreoffice::css::uno::Exception& e) {
        answer = rtl::OUStringToOString(e.Message, RTL_TEXTENCODING_UTF8).getStr();
        if (answer.empty())
            answer = "the office answered with an error";
        (void)!::write(ready, answer.data(), answer.size());
        status = 1;
    }
    std::error_code error;
    fs::remove(folder / "connection", error);
    std::_Exit(status);
}

int Start(const fs::path& folder)
{
    if (fs::exists(folder))
        Stop(folder); // a run killed before its end
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    if (!fs::exists(libreoffice::InstalledOffice())) {
        std::cout << "LibreOffice is not installed: the office tests skip\n";
        return 0;
    }
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return 1;
    const pid_t watched = ::getppid();
    const pid_t child = ::fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        ::close(channel[0]);
        Keep(folder, watched, channel[1]);
    }
    ::close(channel[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    if (answer != "ok") {
        std::cerr << "the shared office could not be started: "
                  << (answer.empty() ? "its keeper ended without a word" : answer) << "\n";
        std::ifstream log(folder / "keeper.log");
        if (log.peek() != std::ifstream::traits_type::eof())
            std::cerr << "what it printed:\n" << log.rdbuf();
        return 1;
    }
    std::ifstream connection(folder / "connection");
    std::cout << "shared office at " << connection.rdbuf() << "\n";
    return 0;
}

using libreoffice::css::beans::PropertyValue;

PropertyValue Property(const char* name, const libreoffice::css::uno::Any& value)
{
    PropertyValue property;
    property.Name = rtl::OUString::createFromAscii(name);
    property.Value = value;
    return property;
}

int Convert(const std::string& connection, const std::string& extension, const fs::path& outDir,
            const std::vector<fs::path>& sources)
{
    namespace css = libreoffice::css;
    static const std::map<std::string, const char*> filters
        = {{"odt", "writer8"}, {"doc", "MS Word 97"}, {"rtf", "Rich Text Format"}, {"docx", "MS Word 2007 XML"}};
    const auto filter = filters.find(extension);
    if (filter == filters.end()) {
        std::cerr << "no filter for ." << extension << "\n";
        return 2;
    }
    int status = 0;
    try {
        libreoffice::Options options;
        options.sharedOffice = connection;
        libreoffice::Office office(options, 0);
        const auto desktop = css::frame::Desktop::create(office.Context());
        for (const fs::path& source : sources) {
            try {
                css::uno::Sequence<PropertyValue> load(1);
                load.getArray()[0] = Property("Hidden", css::uno::Any(true));
                const auto document = desktop->loadComponentFromURL(libreoffice::FileUrl(source), "_blank", 0, load);
                if (!document.is()) {
                    std::cerr << "the office could not open " << source << "\n";
                    status = 1;
                    continue;
                }
                struct Close {
                    libreoffice::Reference<css::lang::XComponent> document;
                    ~Close()
                    {
                        try {
                            libreoffice::Reference<css::util::XCloseable>(document, libreoffice::UNO_QUERY_THROW)
                                ->close(true);
                        } catch (const css::uno::Exception&) {
                        }
                    }
                } close{document};
                css::uno::Sequence<PropertyValue> store(2);
                store.getArray()[0]
                    = Property("FilterName", css::uno::Any(rtl::OUString::createFromAscii(filter->second)));
                store.getArray()[1] = Property("Overwrite", css::uno::Any(true));
                const fs::path target = outDir / fs::path(source).filename().replace_extension(extension);
                libreoffice::Reference<css::frame::XStorable>(document, libreoffice::UNO_QUERY_THROW)
                    ->storeToURL(libreoffice::FileUrl(target), store);
            } catch (const css::uno::Exception& e) {
                std::cerr << "the office could not convert " << source << ": " << libreoffice::ToUtf8(e.Message)
                          << "\n";
                status = 1;
            }
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "convert" && argc >= 6) {
        std::vector<fs::path> sources(argv + 5, argv + argc);
        return Convert(argv[2], argv[3], argv[4], sources);
    }
    if (argc != 3 || (verb != "start" && verb != "stop")) {
        std::cerr << "usage: quillmend_test_office start|stop FOLDER\n"
                     "       quillmend_test_office convert CONNECTION EXTENSION OUTDIR FILE...\n";
        return 2;
    }
    const fs::path folder = fs::absolute(argv[2]);
    return verb == "start" ? Start(folder) : Stop(folder);
}
