#include "shell/ProgramFolder.h"

#include <QCoreApplication>

namespace shell {

QString ProgramFolder()
{
    return QCoreApplication::applicationDirPath();
}

} // namespace shell
