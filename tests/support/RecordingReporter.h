#pragma once

// An error report that only records what it was asked to show.

#include "core/ErrorReport.h"

#include <QStringList>

#include <vector>

namespace testsupport {

struct Reported {
    QString location;
    int statement;
    QString description;
};

class RecordingReporter : public core::ErrorReporter {
public:
    void Report(const QString& location, int statement, const QString& description) override
    {
        reports.push_back({location, statement, description});
    }
    std::vector<int> Statements() const
    {
        std::vector<int> numbers;
        for (const auto& r : reports)
            numbers.push_back(r.statement);
        return numbers;
    }
    // One line per report, for failure messages.
    QStringList Texts() const
    {
        QStringList texts;
        for (const auto& r : reports)
            texts.append(r.location + QString::number(r.statement) + QLatin1Char(' ') + r.description);
        return texts;
    }
    std::vector<Reported> reports;
};

} // namespace testsupport
