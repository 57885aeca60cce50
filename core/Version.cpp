#include "core/Version.h"

#include "core/AppTitle.h"

namespace core {

QString ProgramVersion()
{
    return QStringLiteral(QUILLMEND_VERSION);
}

QString VersionText(const QString& program)
{
    return QStringLiteral("%1 (%2) %3\n"
                          "Copyright (C) %4 Quillmend developers\n"
                          "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n")
        .arg(program, kProductName, ProgramVersion(), QStringLiteral(QUILLMEND_COPYRIGHT_YEARS));
}

} // namespace core
