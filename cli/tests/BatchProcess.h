#pragma once

// Runs the built quillmend-batch with arguments as bytes (file names need not be
// UTF-8, and may hold line breaks), optionally under a file-size limit, and reads
// its JSON lines.

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace batchtest {

struct Finished {
    int status = -1;
    std::string out; // standard output as written
};

inline Finished Run(const std::vector<std::string>& arguments, std::optional<rlim_t> fileSizeLimit = {})
{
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
        std::vector<char*> argv{const_cast<char*>(QUILLMEND_BATCH)};
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(QUILLMEND_BATCH, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    Finished finished;
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        finished.out.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return finished;
}

// The document objects of a --json run, by their path.
inline std::map<QString, QJsonObject> Documents(const std::string& out)
{
    std::map<QString, QJsonObject> documents;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        const QJsonObject object =
            QJsonDocument::fromJson(QByteArray::fromStdString(out.substr(start, end - start))).object();
        if (object.value(QStringLiteral("type")).toString() == QStringLiteral("document"))
            documents[object.value(QStringLiteral("path")).toString()] = object;
    }
    return documents;
}

} // namespace batchtest
