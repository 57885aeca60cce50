#include "core/AppTitle.h"

namespace core {

QString MakeAppTitle(const QString& productName)
{
    QString title = productName;
    do {
        const qsizetype space = title.lastIndexOf(QLatin1Char(' '));
        if (space < 0)
            break;
        title.truncate(space);
    } while (title.size() > 40);
    return title;
}

const QString& AppTitle()
{
    static const QString title = MakeAppTitle(kProductName);
    return title;
}

} // namespace core
