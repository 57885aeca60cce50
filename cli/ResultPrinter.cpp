#include "cli/ResultPrinter.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace cli {

namespace {

const char* StatusWord(DocumentOutcome::Status status)
{
    switch (status) {
    case DocumentOutcome::Status::Changed:
        return "changed";
    case DocumentOutcome::Status::Unchanged:
        return "unchanged";
    case DocumentOutcome::Status::Skipped:
        return "skipped";
    case DocumentOutcome::Status::Failed:
        break;
    }
    return "failed";
}

// Descriptions may span lines; one document keeps to one line.
QString OneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.trimmed();
}

QString Clock(double seconds)
{
    const long long whole = std::llround(seconds);
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

void Write(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

QString OutcomeLine(const DocumentOutcome& outcome, bool json)
{
    const QString path = QDir::toNativeSeparators(outcome.path);
    if (json) {
        QJsonObject object{{QStringLiteral("type"), QStringLiteral("document")},
                           {QStringLiteral("path"), path},
                           {QStringLiteral("status"), QString::fromLatin1(StatusWord(outcome.status))}};
        switch (outcome.status) {
        case DocumentOutcome::Status::Changed:
            object.insert(QStringLiteral("replacements"), static_cast<double>(outcome.replacements));
            object.insert(QStringLiteral("revisions"), outcome.revisions);
            break;
        case DocumentOutcome::Status::Unchanged:
            object.insert(QStringLiteral("replacements"), 0);
            break;
        case DocumentOutcome::Status::Skipped:
            object.insert(QStringLiteral("reason"), outcome.detail);
            break;
        case DocumentOutcome::Status::Failed:
            object.insert(QStringLiteral("error"), outcome.detail);
            break;
        }
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    switch (outcome.status) {
    case DocumentOutcome::Status::Changed:
        // Always "replacements", so that scripts can match one pattern.
        return QStringLiteral("changed %1 (%2 replacements%3)")
            .arg(path)
            .arg(outcome.replacements)
            .arg(outcome.revisions ? QStringLiteral(", recorded as revisions") : QString());
    case DocumentOutcome::Status::Unchanged:
        return QStringLiteral("unchanged %1").arg(path);
    case DocumentOutcome::Status::Skipped:
        return QStringLiteral("skipped %1: %2").arg(path, OneLine(outcome.detail));
    case DocumentOutcome::Status::Failed:
        break;
    }
    return QStringLiteral("failed %1: %2").arg(path, OneLine(outcome.detail));
}

QString SummaryLine(const RunSummary& summary, bool json)
{
    if (json) {
        const QJsonObject object{{QStringLiteral("type"), QStringLiteral("summary")},
                                 {QStringLiteral("documents"), summary.Total()},
                                 {QStringLiteral("changed"), summary.changed},
                                 {QStringLiteral("unchanged"), summary.unchanged},
                                 {QStringLiteral("skipped"), summary.skipped},
                                 {QStringLiteral("failed"), summary.failed},
                                 {QStringLiteral("seconds"), std::round(summary.seconds * 1000) / 1000},
                                 {QStringLiteral("dryRun"), summary.dryRun}};
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    return QStringLiteral("%1 document(s): %2 changed, %3 unchanged, %4 skipped, %5 failed in %6 s%7")
        .arg(summary.Total())
        .arg(summary.changed)
        .arg(summary.unchanged)
        .arg(summary.skipped)
        .arg(summary.failed)
        .arg(summary.seconds, 0, 'f', 2)
        .arg(summary.dryRun ? QStringLiteral(" (dry run: nothing written)") : QString());
}

ResultPrinter::ResultPrinter(std::FILE* out, std::FILE* err, bool json, bool progressBar)
    : m_out(out), m_err(err), m_json(json), m_progressBar(progressBar)
{
}

void ResultPrinter::Start(int total)
{
    std::lock_guard lock(m_mutex);
    m_total = total;
    m_timer.start();
    DrawBar();
}

void ResultPrinter::Print(const DocumentOutcome& outcome)
{
    std::lock_guard lock(m_mutex);
    switch (outcome.status) {
    case DocumentOutcome::Status::Changed:
        ++m_summary.changed;
        break;
    case DocumentOutcome::Status::Unchanged:
        ++m_summary.unchanged;
        break;
    case DocumentOutcome::Status::Skipped:
        ++m_summary.skipped;
        break;
    case DocumentOutcome::Status::Failed:
        ++m_summary.failed;
        break;
    }
    ClearBar();
    Write(m_out, OutcomeLine(outcome, m_json) + QLatin1Char('\n'));
    DrawBar();
}

RunSummary ResultPrinter::Finish(bool dryRun)
{
    std::lock_guard lock(m_mutex);
    ClearBar();
    m_summary.seconds = static_cast<double>(m_timer.nsecsElapsed()) / 1e9;
    m_summary.dryRun = dryRun;
    Write(m_out, SummaryLine(m_summary, m_json) + QLatin1Char('\n'));
    return m_summary;
}

void ResultPrinter::DrawBar()
{
    if (!m_progressBar || m_total == 0)
        return;
    const int done = m_summary.Total();
    const double elapsed = static_cast<double>(m_timer.nsecsElapsed()) / 1e9;
    const double rate = elapsed > 0 ? done / elapsed : 0;
    constexpr int width = 30;
    const int filled = done * width / m_total;
    QString bar = QStringLiteral("\r[") + QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('.')) +
                  QStringLiteral("] %1/%2  %3 doc/s").arg(done).arg(m_total).arg(rate, 0, 'f', 1);
    if (done > 0 && rate > 0)
        bar += QStringLiteral("  %1 left").arg(Clock((m_total - done) / rate));
    Write(m_err, bar + QStringLiteral("\033[K"));
    m_barShown = true;
}

void ResultPrinter::ClearBar()
{
    if (!m_barShown)
        return;
    Write(m_err, QStringLiteral("\r\033[K"));
    m_barShown = false;
}

} // namespace cli
