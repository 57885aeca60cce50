#include "cli/ResultPrinter.h"

#include "automation/WordAutomation.h"
#include "files/FileName.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cmath>

namespace cli {

namespace {

const char* StatusWord(DocumentOutcome::Status status)
{
    switch (status) {
    case DocumentOutcome::Status::Changed: return "changed";
    case DocumentOutcome::Status::Unchanged: return "unchanged";
    case DocumentOutcome::Status::Skipped: return "skipped";
    case DocumentOutcome::Status::DoneEarlier: return "done earlier";
    case DocumentOutcome::Status::Restored: return "restored";
    case DocumentOutcome::Status::Failed: break;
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

const char* StoryName(int type)
{
    switch (type) {
    case word::wdMainTextStory: return "main";
    case word::wdFootnotesStory: return "footnotes";
    case word::wdEndnotesStory: return "endnotes";
    case word::wdCommentsStory: return "comments";
    case word::wdTextFrameStory: return "textbox";
    case word::wdEvenPagesHeaderStory: return "header-even";
    case word::wdPrimaryHeaderStory: return "header";
    case word::wdEvenPagesFooterStory: return "footer-even";
    case word::wdPrimaryFooterStory: return "footer";
    case word::wdFirstPageHeaderStory: return "header-first";
    case word::wdFirstPageFooterStory: return "footer-first";
    default: break;
    }
    return "other";
}

// Control characters drawn as Word draws its formatting marks, so a match keeps to one line.
QString Visible(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 13: out += QChar(0x00B6); break; // ¶
        case 7: out += QChar(0x00A4); break; // ¤ cell or row end
        case 9: out += QChar(0x2192); break; // → tab
        case 11: out += QChar(0x21B5); break; // ↵ line break
        case 12: out += QChar(0x21A1); break; // ↡ page or section break
        case 10: out += QChar(0x240A); break;
        case 30: out += QChar(0x2011); break; // non-breaking hyphen
        case 31: out += QChar(0x00AC); break; // ¬ optional hyphen
        case 160: out += QChar(0x00B0); break; // ° non-breaking space
        default:
            if (c.unicode() < 32)
                out += QStringLiteral("^%1").arg(c.unicode());
            else
                out += c;
        }
    }
    return out;
}

QString MatchLine(const operations::MatchSeen& match, bool perRule)
{
    QString line = QStringLiteral("  %1 %2%3:%4")
                       .arg(QLatin1String(StoryName(match.story)), QChar(0x00B6))
                       .arg(match.paragraph)
                       .arg(match.offset);
    if (perRule)
        line += QStringLiteral(" (rule %1)").arg(match.rule + 1);
    const QString cut(QChar(0x2026)); // …
    line += QStringLiteral("  ") + (match.before.size() >= word::kMatchContext ? cut : QString())
            + Visible(match.before) + QLatin1Char('[') + Visible(match.text);
    if (match.skipped)
        line += QLatin1Char(']');
    else
        line += QStringLiteral(" \u21D2 ") + Visible(match.replacement) + QLatin1Char(']');
    line += Visible(match.after) + (match.after.size() >= word::kMatchContext ? cut : QString());
    if (match.skipped)
        line += QStringLiteral("  left alone: it would change the document's structure");
    return line;
}

QJsonObject MatchObject(const operations::MatchSeen& match, bool perRule)
{
    QJsonObject object{{QStringLiteral("story"), QLatin1String(StoryName(match.story))},
                       {QStringLiteral("paragraph"), match.paragraph},
                       {QStringLiteral("offset"), match.offset},
                       {QStringLiteral("old"), match.text},
                       {QStringLiteral("new"), match.replacement},
                       {QStringLiteral("before"), match.before},
                       {QStringLiteral("after"), match.after},
                       {QStringLiteral("skipped"), match.skipped}};
    if (perRule)
        object.insert(QStringLiteral("rule"), match.rule + 1);
    return object;
}

QJsonArray Counts(const std::vector<long long>& counts)
{
    QJsonArray array;
    for (const long long count : counts)
        array.append(static_cast<double>(count));
    return array;
}

QString Clock(double seconds)
{
    const long long whole = std::llround(seconds);
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// False when the stream's reader has gone.
bool Write(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    errno = 0;
    const size_t wrote = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    const bool flushed = std::fflush(stream) == 0;
    return !((wrote < static_cast<size_t>(bytes.size()) || !flushed) && errno == EPIPE);
}

// Bytes of a name that are not UTF-8 as \xHH.
QString Shown(const QString& text)
{
    return QString::fromStdU16String(files::ShownText(text.toStdU16String()));
}

// Characters that reorder what a terminal draws after them (embeddings, overrides,
// isolates, marks) or break a line where a viewer may.
bool MovesText(char16_t unit)
{
    return (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069) || unit == 0x200E || unit == 0x200F
           || unit == 0x061C || unit == 0x2028 || unit == 0x2029;
}

} // namespace

QString Escaped(const QString& text, bool name)
{
    static const char digits[] = "0123456789ABCDEF";
    auto hex = [&](QString& out, char16_t unit, int width) {
        for (int shift = 4 * (width - 1); shift >= 0; shift -= 4)
            out += QLatin1Char(digits[(unit >> shift) & 15]);
    };
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == u'\\' && name) {
            out += QLatin1String("\\\\");
        } else if (unit == u'\n') {
            out += QLatin1String("\\n");
        } else if (unit == u'\r') {
            out += QLatin1String("\\r");
        } else if (unit == u'\t') {
            out += QLatin1String("\\t");
        } else if (unit < 0x20 || unit == 0x7F) {
            out += QLatin1String("\\x");
            hex(out, unit, 2);
        } else if ((unit >= 0x80 && unit <= 0x9F) || MovesText(unit)) {
            // Not \xHH for C1: that stands for a byte which is not UTF-8.
            out += QLatin1String("\\u{");
            hex(out, unit, 4);
            out += QLatin1Char('}');
        } else {
            out += c;
        }
    }
    return out;
}

QString OutcomeLine(const DocumentOutcome& outcome, bool json)
{
    // JSON escapes what a line cannot hold itself; the text report must.
    const QString native = QDir::toNativeSeparators(outcome.path);
    const QString path = Shown(json ? native : Escaped(native, true));
    const QString detail = Shown(outcome.detail);
    const bool perRule = !outcome.rules.empty();
    if (json) {
        QJsonObject object{{QStringLiteral("type"), QStringLiteral("document")},
                           {QStringLiteral("path"), path},
                           {QStringLiteral("status"), QString::fromLatin1(StatusWord(outcome.status))}};
        switch (outcome.status) {
        case DocumentOutcome::Status::Changed:
            object.insert(QStringLiteral("replacements"), static_cast<double>(outcome.replacements));
            object.insert(QStringLiteral("revisions"), outcome.revisions);
            break;
        case DocumentOutcome::Status::Unchanged: object.insert(QStringLiteral("replacements"), 0); break;
        case DocumentOutcome::Status::Skipped:
            object.insert(QStringLiteral("reason"), detail);
            if (outcome.kind != word::ErrorKind::Other)
                object.insert(QStringLiteral("kind"), QString::fromLatin1(KindName(outcome.kind)));
            break;
        case DocumentOutcome::Status::Failed:
            object.insert(QStringLiteral("error"), detail);
            object.insert(QStringLiteral("kind"), QString::fromLatin1(KindName(outcome.kind)));
            break;
        case DocumentOutcome::Status::DoneEarlier:
        case DocumentOutcome::Status::Restored: break;
        }
        if (outcome.rulesRun) {
            object.insert(QStringLiteral("matchesSkipped"), static_cast<double>(outcome.matchesSkipped));
            if (perRule)
                object.insert(QStringLiteral("rules"), Counts(outcome.rules));
        }
        if (outcome.show) {
            QJsonArray matches;
            for (const auto& match : outcome.matches)
                matches.append(MatchObject(match, perRule));
            object.insert(QStringLiteral("matches"), matches);
        }
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    const QString skipped = outcome.rulesRun && outcome.matchesSkipped > 0
                                ? QStringLiteral("%1 skipped").arg(outcome.matchesSkipped)
                                : QString();
    QString line;
    switch (outcome.status) {
    case DocumentOutcome::Status::Changed:
        // Always "replacements", so that scripts can match one pattern.
        line = QStringLiteral("changed %1 (%2 replacements%3%4)")
                   .arg(path)
                   .arg(outcome.replacements)
                   .arg(skipped.isEmpty() ? QString() : QStringLiteral(", ") + skipped)
                   .arg(outcome.revisions ? QStringLiteral(", recorded as revisions") : QString());
        break;
    case DocumentOutcome::Status::Unchanged:
        line = QStringLiteral("unchanged %1").arg(path)
               + (skipped.isEmpty() ? QString() : QStringLiteral(" (") + skipped + QLatin1Char(')'));
        break;
    case DocumentOutcome::Status::Skipped:
        return QStringLiteral("skipped %1: %2").arg(path, Escaped(OneLine(detail), false));
    case DocumentOutcome::Status::Failed:
        return QStringLiteral("failed %1: %2").arg(path, Escaped(OneLine(detail), false));
    case DocumentOutcome::Status::DoneEarlier: return QStringLiteral("done earlier %1").arg(path);
    case DocumentOutcome::Status::Restored: return QStringLiteral("restored %1").arg(path);
    }
    if (outcome.show) {
        for (const auto& match : outcome.matches)
            line += QLatin1Char('\n') + MatchLine(match, perRule);
        const long long all
            = (outcome.status == DocumentOutcome::Status::Changed ? outcome.replacements : 0) + outcome.matchesSkipped;
        if (all > static_cast<long long>(outcome.matches.size()))
            line += QStringLiteral("\n  %1 %2 more")
                        .arg(QChar(0x2026))
                        .arg(all - static_cast<long long>(outcome.matches.size()));
    }
    return line;
}

QString SummaryLine(const RunSummary& summary, bool json)
{
    if (json) {
        QJsonObject object{{QStringLiteral("type"), QStringLiteral("summary")},
                           {QStringLiteral("documents"), summary.Total()},
                           {QStringLiteral("changed"), summary.changed},
                           {QStringLiteral("unchanged"), summary.unchanged},
                           {QStringLiteral("skipped"), summary.skipped},
                           {QStringLiteral("failed"), summary.failed},
                           {QStringLiteral("doneEarlier"), summary.doneEarlier},
                           {QStringLiteral("restored"), summary.restored},
                           {QStringLiteral("seconds"), std::round(summary.seconds * 1000) / 1000},
                           {QStringLiteral("dryRun"), summary.dryRun}};
        if (summary.rulesRun) {
            object.insert(QStringLiteral("matchesSkipped"), static_cast<double>(summary.matchesSkipped));
            if (!summary.rules.empty())
                object.insert(QStringLiteral("rules"), Counts(summary.rules));
        }
        if (summary.interruptedBy) {
            object.insert(QStringLiteral("interrupted"), QString::fromLatin1(summary.interruptedBy));
            object.insert(QStringLiteral("notStarted"), summary.notStarted);
        }
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    const QString interrupted = summary.interruptedBy ? QStringLiteral("; interrupted by %1, %2 not started")
                                                            .arg(QString::fromLatin1(summary.interruptedBy))
                                                            .arg(summary.notStarted)
                                                      : QString();
    QString rules;
    for (std::size_t i = 0; i < summary.rules.size(); ++i)
        rules += QStringLiteral("rule %1%2: %3 replacements\n")
                     .arg(i + 1)
                     .arg(i < summary.ruleLines.size() ? QStringLiteral(" (line %1)").arg(summary.ruleLines[i])
                                                       : QString())
                     .arg(summary.rules[i]);
    if (summary.rulesRun && summary.matchesSkipped > 0)
        rules += QStringLiteral("%1 match(es) left alone: they would change the document's structure\n")
                     .arg(summary.matchesSkipped);
    const QString earlier
        = (summary.restored > 0 ? QStringLiteral("%1 restored, ").arg(summary.restored) : QString())
          + (summary.doneEarlier > 0 ? QStringLiteral("%1 done earlier, ").arg(summary.doneEarlier) : QString());
    return rules
           + QStringLiteral("%1 document(s): %2%3 changed, %4 unchanged, %5 skipped, %6 failed in %7 s%8%9")
                 .arg(summary.Total())
                 .arg(earlier)
                 .arg(summary.changed)
                 .arg(summary.unchanged)
                 .arg(summary.skipped)
                 .arg(summary.failed)
                 .arg(summary.seconds, 0, 'f', 2)
                 .arg(summary.dryRun ? QStringLiteral(" (dry run: nothing written)") : QString(), interrupted);
}

ResultPrinter::ResultPrinter(std::FILE* out, std::FILE* err, bool json, bool progressBar)
    : m_out(out)
    , m_err(err)
    , m_json(json)
    , m_progressBar(progressBar)
{
}

void ResultPrinter::ReportRules(bool rulesRun, std::vector<int> lines)
{
    std::lock_guard lock(m_mutex);
    m_summary.rulesRun = rulesRun;
    m_summary.rules.assign(lines.size(), 0);
    m_summary.ruleLines = std::move(lines);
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
    bool written = true;
    {
        std::lock_guard lock(m_mutex);
        written = PrintLocked(outcome);
    }
    // Outside the lock: whoever reacts may print a note.
    if (!written && m_onBrokenOutput)
        m_onBrokenOutput();
}

bool ResultPrinter::PrintLocked(const DocumentOutcome& outcome)
{
    switch (outcome.status) {
    case DocumentOutcome::Status::Changed: ++m_summary.changed; break;
    case DocumentOutcome::Status::Unchanged: ++m_summary.unchanged; break;
    case DocumentOutcome::Status::Skipped: ++m_summary.skipped; break;
    case DocumentOutcome::Status::Failed: ++m_summary.failed; break;
    case DocumentOutcome::Status::DoneEarlier: ++m_summary.doneEarlier; break;
    case DocumentOutcome::Status::Restored: ++m_summary.restored; break;
    }
    m_summary.matchesSkipped += outcome.matchesSkipped;
    if (m_summary.rules.size() < outcome.rules.size())
        m_summary.rules.resize(outcome.rules.size(), 0);
    for (std::size_t i = 0; i < outcome.rules.size(); ++i)
        m_summary.rules[i] += outcome.rules[i];
    ClearBar();
    const bool written = Write(m_out, OutcomeLine(outcome, m_json) + QLatin1Char('\n'));
    DrawBar();
    return written;
}

void ResultPrinter::Note(const QString& text)
{
    std::lock_guard lock(m_mutex);
    ClearBar();
    Write(m_err, Escaped(text, false) + QLatin1Char('\n'));
    DrawBar();
}

RunSummary ResultPrinter::Finish(bool dryRun, const char* interruptedBy, int notStarted)
{
    std::lock_guard lock(m_mutex);
    ClearBar();
    m_summary.seconds = static_cast<double>(m_timer.nsecsElapsed()) / 1e9;
    m_summary.dryRun = dryRun;
    m_summary.interruptedBy = interruptedBy;
    m_summary.notStarted = notStarted;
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
    QString bar = QStringLiteral("\r[") + QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('.'))
                  + QStringLiteral("] %1/%2  %3 doc/s").arg(done).arg(m_total).arg(rate, 0, 'f', 1);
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
