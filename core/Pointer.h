#pragma once

namespace core {

// The main window's mouse pointer; the hourglass is the window's busy state.
// The numbers are those the window has always used for them.
enum class Pointer { Default = 0, Hourglass = 11, Hand = 99 };

} // namespace core
