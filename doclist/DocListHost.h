#pragma once

// What the document list's handlers need of the main window.

#include "core/Pointer.h"

#include <QString>

#include <functional>

class QWidget;

namespace core {
class ModalUi;
class ErrorReporter;
class SettingsStore;
} // namespace core

namespace doclist {

struct DocListHost {
    core::ModalUi& ui;
    core::ErrorReporter& reporter;
    core::SettingsStore& settings;
    std::function<core::Pointer()> pointer; // the window's mouse pointer
    std::function<void(core::Pointer)> setPointer;
    std::function<void()> processEvents; // yield to the message loop
    QString programFolder; // without a trailing separator
    QWidget* window = nullptr; // owner of dialogs
    bool IsBusy() const { return pointer() == core::Pointer::Hourglass; }
};

} // namespace doclist
