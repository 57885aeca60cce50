#pragma once

// Our component for the office (quillmend-office.so, its types and its
// description), found beside this code, and registered in an office profile.

#include "libreoffice/office/Uno.h"

#include <com/sun/star/uno/XComponentContext.hpp>

#include <filesystem>

namespace libreoffice {

// The folder that holds the component; throws OfficeUnavailable when it is missing.
std::filesystem::path ComponentFolder();

// Makes the office (of programFolder) that uses this profile load the component,
// as an extension installed for that profile's user would be.
void InstallComponent(const std::filesystem::path& profile, const std::filesystem::path& programFolder);

// Teaches this process's UNO runtime the component's types, which the bridge to
// the office must know to carry its calls.
void AddComponentTypes(const Reference<css::uno::XComponentContext>& context);

} // namespace libreoffice
