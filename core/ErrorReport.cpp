#include "core/ErrorReport.h"

#include "core/ModalUi.h"

#include <exception>
#include <limits>
#include <stdexcept>

namespace core {

QString LocationText(const QString& module, const QString& procedure, const QString& projectTag)
{
    return QStringLiteral("in ") + projectTag + QStringLiteral("2021/08/31.") + module + QLatin1Char('.') + procedure
           + QLatin1Char(' ');
}

QString ErrorReportText(const QString& description, const QString& location, int statement)
{
    return description + QStringLiteral("\r\n") + location + QStringLiteral("at line ") + QString::number(statement)
           + QStringLiteral("\r\r") + QStringLiteral("Please email screenshot of this message to ")
           + QString::fromLatin1(kSupportAddress);
}

void MessageBoxReporter::Report(const QString& location, int statement, const QString& description)
{
    m_ui.Message(ErrorReportText(description, location, statement), QStringLiteral("Application Error"),
                 MessageIcon::Warning, MessageButtons::Ok);
}

QString CurrentFailureDescription()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown failure");
    }
}

bool Procedure::Do(int statement, const std::function<void()>& body)
{
    try {
        body();
        return true;
    } catch (...) {
        m_reporter.Report(m_location, statement, CurrentFailureDescription());
        return false;
    }
}

bool Procedure::Test(int statement, const std::function<bool()>& test)
{
    bool result = true;
    Do(statement, [&] { result = test(); });
    return result;
}

void Procedure::For(int statement, int first, const std::function<int()>& last, int nextStatement,
                    const std::function<bool(int)>& body)
{
    std::optional<int> bound = Get<int>(statement, last);
    int position = first;
    while (!bound || position <= *bound) {
        if (!body(position) || !bound)
            return;
        const bool stepped = Do(nextStatement, [&] {
            if (position == std::numeric_limits<int>::max())
                throw std::overflow_error("Overflow");
            ++position;
        });
        if (!stepped)
            return;
    }
}

} // namespace core
