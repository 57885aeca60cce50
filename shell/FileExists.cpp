#include "shell/FileExists.h"

#include <QFileInfo>

namespace shell {

bool FileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).lastModified().isValid();
}

} // namespace shell
