#pragma once

// Runs a built program as a user runs it: with text arguments, or with arguments as
// bytes (file names need not be UTF-8, and may hold line breaks) and optionally under
// a file-size limit; and the command lines a program refuses, as test cases.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <sys/resource.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Readable failure messages for Qt texts.
void PrintTo(const QString& text, std::ostream* out);

namespace testsupport {

struct RunResult {
    int exitCode = -1; // -1 when it crashed or did not end
    QStringList lines; // standard output, one entry per line
    QString errors; // standard error
};

// In the given folder when one is given, with input on its standard input. A program
// still running after two minutes is killed, and errors says so.
RunResult RunProgram(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                     const QString& folder = {});

struct ByteRun {
    int status = -1;
    std::string out; // standard output as written
};

ByteRun RunProgramBytes(const std::string& program, const std::vector<std::string>& arguments,
                        std::optional<rlim_t> fileSizeLimit = {});

// The document objects of a --json run's output, by their path.
std::map<QString, QJsonObject> JsonDocuments(const std::string& out);

// A command line the program refuses, and words its message must hold.
struct UsageCase {
    const char* label;
    QStringList arguments;
    const char* message;
};

void PrintTo(const UsageCase& c, std::ostream* out);

} // namespace testsupport
