#pragma once
// How a window is built: the configuration of the application's windows, which
// the shells create from it. Sizes are logical pixels, positions physical pixels.

#include <cstdint>
#include <optional>
#include <string>

namespace quillet::context {

struct WindowConfig {
  std::string label;
  std::string url;    // an application page: "index.html", "index.html?window=floating", "update.html"
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height;
  std::optional<int32_t> x, y;  // outer position; unset: the window system chooses
  bool center = false;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool resizable = true;
  bool visible = true;
  bool focused = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool file_drop = true;  // files dropped on the window are reported to its page
  std::string theme;      // "dark", "light" or empty for the system's
};

}  // namespace quillet::context
