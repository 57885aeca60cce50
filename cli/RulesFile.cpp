#include "cli/RulesFile.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace cli {

namespace {

// Far beyond any list of replacements someone keeps; a mistaken --rules of a large file stops here.
constexpr qint64 kMaxBytes = 64ll << 20;

} // namespace

Result<RulesFile> ReadRulesFile(const QString& path)
{
    const QString name = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return UsageError{QStringLiteral("cannot read the rules file %1: %2").arg(name, file.errorString())};
    QByteArray bytes = file.read(kMaxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return UsageError{QStringLiteral("cannot read the rules file %1: %2").arg(name, file.errorString())};
    if (bytes.size() > kMaxBytes)
        return UsageError{QStringLiteral("the rules file %1 is larger than %2 MB").arg(name).arg(kMaxBytes >> 20)};
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);

    RulesFile result;
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i + 1);
        auto fail = [&](const QString& what) {
            return UsageError{QStringLiteral("%1 line %2 %3").arg(name).arg(number).arg(what)};
        };
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(line);
        if (decoder.hasError())
            return fail(QStringLiteral("is not UTF-8 text."));
        const qsizetype tabs = text.count(QLatin1Char('\t'));
        if (tabs == 0)
            return fail(QStringLiteral("has no tab between the text to find and its replacement."));
        if (tabs > 1)
            return fail(QStringLiteral("has more than one tab; write ^t for a tab in either text."));
        const qsizetype tab = text.indexOf(QLatin1Char('\t'));
        operations::ReplaceRule rule{text.left(tab), text.mid(tab + 1)};
        if (rule.find.isEmpty())
            return fail(QStringLiteral("has nothing to find before its tab."));
        result.rules.push_back(std::move(rule));
        result.lines.push_back(number);
    }
    if (result.rules.empty())
        return UsageError{QStringLiteral("the rules file %1 holds no rules").arg(name)};
    return result;
}

} // namespace cli
