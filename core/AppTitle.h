#pragma once

#include <QString>

namespace core {

inline const QString kProductName = QStringLiteral("Quillmend");
inline const QString kSettingsApplication = QStringLiteral("Marrowby");

// Cuts the name at its last space until it is at most 40 characters long, at least
// once; a name without a space stays whole.
QString MakeAppTitle(const QString& productName);

// The caption of every message box that has none of its own.
const QString& AppTitle();

} // namespace core
