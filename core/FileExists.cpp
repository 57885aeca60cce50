#include "core/FileExists.h"

#include <QFileInfo>

namespace core {

bool FileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).lastModified().isValid();
}

} // namespace core
