#pragma once
// The icon every window shows unless it sets its own (taskbar, task switcher):
// the application logo as 32 x 32 pixels, four bytes each (red, green, blue,
// alpha), rows from the top.

#include <array>
#include <cstdint>

namespace quillet::context {

inline constexpr int WINDOW_ICON_SIZE = 32;
extern const std::array<uint8_t, 4096> DEFAULT_WINDOW_ICON;

}  // namespace quillet::context
