/*
 * Runs quillmend-batch's cli::Run inside the test process and hands back what it wrote. RunCaught
 * builds an argv that starts with the program name and reads it back through cli::ArgumentsOf, as
 * main would. It feeds the input from a temporary file and catches standard output and standard
 * error in memory streams. When a folder is given, it switches into that folder for the run and
 * back again afterwards. RunInProcess and RunInProcessBytes then turn the caught status and text
 * into the results the test support code defines.
 */
#include "cli/tests/InProcess.h"

#include "cli/Run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace clitest {

namespace {

namespace fs = std::filesystem;

// A stream whose bytes are kept in memory, read once it is closed.
class CaughtStream {
public:
    // open_memstream points m_buffer and m_size at a growing buffer; they hold the written bytes
    // only after a flush or close, which is why the text is read through Close.
    CaughtStream() : m_stream(::open_memstream(&m_buffer, &m_size)) {}
    ~CaughtStream()
    {
        Close();
        std::free(m_buffer);
    }
    CaughtStream(const CaughtStream&) = delete;
    CaughtStream& operator=(const CaughtStream&) = delete;

    std::FILE* Stream() const { return m_stream; }
    // Closes at most once: a second call, as the destructor makes, finds no stream and answers the
    // bytes already kept.
    std::string Close()
    {
        if (m_stream)
            std::fclose(m_stream);
        m_stream = nullptr;
        return m_buffer ? std::string(m_buffer, m_size) : std::string();
    }

private:
    char* m_buffer = nullptr;
    std::size_t m_size = 0;
    std::FILE* m_stream;
};

struct Caught {
    int status = -1;
    std::string out;
    std::string err;
};

Caught RunCaught(const std::vector<std::string>& arguments, const QByteArray& input, const QString& folder)
{
    // Through the program's own reading of its arguments, as the bytes a shell hands over.
    std::vector<std::string> words{"quillmend-batch"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    // The list ends with a null pointer, as main receives it.
    argv.push_back(nullptr);
    const QStringList text = cli::ArgumentsOf(static_cast<int>(words.size()), argv.data());

    std::FILE* in = std::tmpfile();
    std::fwrite(input.constData(), 1, static_cast<std::size_t>(input.size()), in);
    // Rewound so that Run reads the input from its first byte.
    std::rewind(in);
    CaughtStream out;
    CaughtStream err;
    std::optional<fs::path> back;
    if (!folder.isEmpty()) {
        back = fs::current_path();
        fs::current_path(folder.toStdString());
    }
    Caught caught;
    caught.status = cli::Run(text, out.Stream(), err.Stream(), in);
    // The folder is restored after Run, so later tests run where they began.
    if (back)
        fs::current_path(*back);
    std::fclose(in);
    // Read only once Run is done, as closing is what makes the buffer complete.
    caught.out = out.Close();
    caught.err = err.Close();
    return caught;
}

} // namespace

testsupport::RunResult RunInProcess(const QStringList& arguments, const QByteArray& input, const QString& folder)
{
    std::vector<std::string> bytes;
    for (const QString& argument : arguments)
        bytes.push_back(argument.toStdString());
    const Caught caught = RunCaught(bytes, input, folder);
    testsupport::RunResult result;
    result.exitCode = caught.status;
    // Empty lines are dropped, so the final newline adds no line.
    result.lines = QString::fromStdString(caught.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    result.errors = QString::fromStdString(caught.err);
    return result;
}

testsupport::ByteRun RunInProcessBytes(const std::vector<std::string>& arguments)
{
    const Caught caught = RunCaught(arguments, {}, {});
    return {caught.status, caught.out};
}

} // namespace clitest
