#include "cli/RulesFile.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace cli {

namespace {

// Far beyond any list of replacements someone keeps; a mistaken --rules of a large file stops here.
constexpr qint64 kMaxBytes = 64ll << 20;

} // namespace

std::optional<RulesFile> ReadRulesFile(const QString& path, QString& error)
{
    const QString name = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the rules file %1: %2").arg(name, file.errorString());
        return std::nullopt;
    }
    QByteArray bytes = file.read(kMaxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("cannot read the rules file %1: %2").arg(name, file.errorString());
        return std::nullopt;
    }
    if (bytes.size() > kMaxBytes) {
        error = QStringLiteral("the rules file %1 is larger than %2 MB").arg(name).arg(kMaxBytes >> 20);
        return std::nullopt;
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);

    RulesFile result;
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i + 1);
        auto fail = [&](const QString& what) {
            error = QStringLiteral("%1 line %2 %3").arg(name).arg(number).arg(what);
            return std::nullopt;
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
    if (result.rules.empty()) {
        error = QStringLiteral("the rules file %1 holds no rules").arg(name);
        return std::nullopt;
    }
    return result;
}

} // namespace cli
