#include "tests/support/ProgramRun.h"

#include <QJsonDocument>
#include <QProcess>

#include <sys/wait.h>
#include <unistd.h>

void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace testsupport {

RunResult RunProgram(const QString& program, const QStringList& arguments, const QByteArray& input,
                     const QString& folder)
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    RunResult result;
    if (!process.waitForFinished(120000)) {
        result.errors = QStringLiteral("%1 did not end: %2\n").arg(program, process.errorString());
        process.kill();
        process.waitForFinished();
    }
    if (process.exitStatus() == QProcess::NormalExit && result.errors.isEmpty())
        result.exitCode = process.exitCode();
    result.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    result.errors += QString::fromUtf8(process.readAllStandardError());
    return result;
}

ByteRun RunProgramBytes(const std::string& program, const std::vector<std::string>& arguments,
                        std::optional<rlim_t> fileSizeLimit)
{
    // Built before the fork: the child only calls what is safe there.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        if (fileSizeLimit) {
            const rlimit limit{*fileSizeLimit, *fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ByteRun run;
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        run.out.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::map<QString, QJsonObject> JsonDocuments(const std::string& out)
{
    std::map<QString, QJsonObject> documents;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        const QJsonObject object
            = QJsonDocument::fromJson(QByteArray::fromStdString(out.substr(start, end - start))).object();
        if (object.value(QStringLiteral("type")).toString() == QStringLiteral("document"))
            documents[object.value(QStringLiteral("path")).toString()] = object;
    }
    return documents;
}

void PrintTo(const UsageCase& c, std::ostream* out)
{
    *out << c.label;
}

} // namespace testsupport
