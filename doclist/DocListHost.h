#pragma once

// What the document list's handlers need of the main window.

#include <QString>

#include <functional>

class QWidget;

namespace core {
class ModalUi;
class ErrorReporter;
class SettingsStore;
}

namespace doclist {

inline constexpr int kPointerDefault = 0;
inline constexpr int kPointerHourglass = 11;
inline constexpr int kPointerCustom = 99;

struct DocListHost {
    core::ModalUi& ui;
    core::ErrorReporter& reporter;
    core::SettingsStore& settings;
    std::function<int()> pointer;           // the window's mouse pointer value
    std::function<void(int)> setPointer;    // 0 default, 11 hourglass, 99 custom
    std::function<void()> processEvents;    // yield to the message loop
    QString programFolder;                  // without a trailing separator
    QWidget* window = nullptr;              // owner of dialogs
    bool IsBusy() const { return pointer() == kPointerHourglass; }
};

} // namespace doclist
