#pragma once

#include <QString>

namespace core {

// The version this build was made from, e.g. "1.0.0".
QString ProgramVersion();

// What --version prints: the program, the version, the copyright and the licence.
QString VersionText(const QString& program);

} // namespace core
