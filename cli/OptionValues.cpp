#include "cli/OptionValues.h"

#include <QStringList>

#include <unistd.h>

#include <cmath>

namespace cli {

std::optional<int> WholeNumber(const QString& text, int least, int most)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok || number < least || number > most)
        return std::nullopt;
    return number;
}

std::uint64_t DefaultMaxMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 1ull << 30;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 4;
}

std::optional<std::uint64_t> ParseSize(const QString& text)
{
    QString number = text.trimmed().toUpper();
    if (number.endsWith(QLatin1String("IB")))
        number.chop(2);
    else if (number.endsWith(QLatin1Char('B')))
        number.chop(1);
    double unit = 1;
    if (!number.isEmpty()) {
        const qsizetype power = QStringLiteral("KMGT").indexOf(number.back());
        if (power >= 0) {
            unit = std::pow(1024.0, static_cast<double>(power + 1));
            number.chop(1);
        }
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value * unit >= 1.8e19)
        return std::nullopt;
    return static_cast<std::uint64_t>(value * unit);
}

std::optional<Shard> ParseShard(const QString& text, int most)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return std::nullopt;
    const std::optional<int> count = WholeNumber(parts[1], 1, most);
    if (!count)
        return std::nullopt;
    const std::optional<int> index = WholeNumber(parts[0], 1, *count);
    if (!index)
        return std::nullopt;
    return Shard{*index, *count};
}

} // namespace cli
