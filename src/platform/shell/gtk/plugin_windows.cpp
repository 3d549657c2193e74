// The shell's window commands: the windows there are, the monitor, the
// pointer, and what a page may ask of its own window (or one it names):
// whether it is maximized, focused, visible, its title, size and position in
// physical pixels, and the title bar's maximize toggle.

#include <gtk/gtk.h>

#include "platform/shell/gtk/plugin_families.h"
#include "platform/shell/gtk/wm_state.h"

namespace quillet::shell::gtk {
namespace {

// Answers the shell's primary monitor as a JSON object whose name is always null; an error or no
// monitor gives null.
std::string monitor_json(ShellState& state) {
  auto monitor = state.shell.primary_monitor();
  if (!monitor.ok() || !monitor.value()) return "null";
  const Monitor& m = **monitor;
  return "{\"name\":null,\"position\":{\"x\":" + std::to_string(m.x) + ",\"y\":" +
         std::to_string(m.y) + "},\"scaleFactor\":" + std::to_string(m.scale) +
         ",\"size\":{\"height\":" + std::to_string(m.height) + ",\"width\":" +
         std::to_string(m.width) + "}}";
}

}  // namespace

void plugin_window(ShellState& state, const std::string& command, PluginArgs& args,
                   Invocation& invocation) {
  // A "label" argument names another window; without one, the calling window is used.
  std::string label = args.string("label").value_or(invocation.window);
  Window* window = state.find(label);
  // The list, monitor and pointer commands are answered before the window check, so they work even
  // when the label matches no window.
  if (command == "get_all_windows" || command == "get_all_webviews") {
    std::string list = "[";
    // "[" alone has size 1, so a comma goes only before later names. Windows are listed in label
    // order, for example ["aux","main"].
    for (auto& [name, w] : state.windows) list += (list.size() > 1 ? "," : "") + json_string(name);
    return invocation.reply(list + "]");
  }
  if (command == "primary_monitor" || command == "current_monitor" ||
      command == "monitor_from_point") {
    return invocation.reply(monitor_json(state));
  }
  if (command == "available_monitors") {
    std::string monitor = monitor_json(state);
    // With no monitor, the answer is an empty array.
    return invocation.reply(monitor == "null" ? "[]" : "[" + monitor + "]");
  }
  if (command == "cursor_position") {
    gint x = 0, y = 0;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
      // Without a seat or pointer device, the position stays 0,0.
      gdk_device_get_position(pointer, nullptr, &x, &y);
    }
    return invocation.reply("{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}");
  }
  if (!window) return invocation.reply(fail("window not found"));
  GtkWindow* gtk_window = GTK_WINDOW(window->widget);
  // Sizes and positions are multiplied by this integer factor to give physical pixels. Example:
  // 800×600 at scale 2 answers {"width":1600,"height":1200}.
  gint scale = gtk_widget_get_scale_factor(window->widget);
  auto boolean = [](bool value) { return std::string(value ? "true" : "false"); };
  auto pair = [](const char* a, int va, const char* b, int vb) {
    return "{\"" + std::string(a) + "\":" + std::to_string(va) + ",\"" + b +
           "\":" + std::to_string(vb) + "}";
  };
  if (command == "is_maximized") return invocation.reply(boolean(maximized_state(*window)));
  if (command == "is_minimized") return invocation.reply(boolean(window->minimized));
  if (command == "is_focused") return invocation.reply(boolean(window->focused));
  if (command == "is_visible") return invocation.reply(boolean(gtk_widget_get_visible(window->widget)));
  if (command == "is_decorated") return invocation.reply(boolean(gtk_window_get_decorated(gtk_window)));
  if (command == "is_resizable") return invocation.reply(boolean(gtk_window_get_resizable(gtk_window)));
  if (command == "is_always_on_top") return invocation.reply(boolean(window->config.always_on_top));
  if (command == "is_closable") return invocation.reply(boolean(window->config.closable));
  if (command == "is_maximizable") return invocation.reply(boolean(window->config.maximizable));
  if (command == "is_minimizable") return invocation.reply(boolean(window->config.minimizable));
  // These two answers never depend on the window.
  if (command == "is_fullscreen") return invocation.reply(boolean(false));
  if (command == "is_enabled") return invocation.reply(boolean(true));
  if (command == "scale_factor") return invocation.reply(std::to_string(scale));
  // A window without a title answers "".
  if (command == "title") return invocation.reply(json_string(gtk_window_get_title(gtk_window) ?: ""));
  // Any theme other than "light" answers "dark".
  if (command == "theme") return invocation.reply(std::string(window->config.theme == "light" ? "\"light\"" : "\"dark\""));
  // The inner, outer and webview sizes all answer the same window size.
  if (command == "inner_size" || command == "outer_size" || command == "webview_size") {
    gint w = 0, h = 0;
    gtk_window_get_size(gtk_window, &w, &h);
    return invocation.reply(pair("width", w * scale, "height", h * scale));
  }
  if (command == "inner_position" || command == "outer_position" || command == "webview_position") {
    gint x = 0, y = 0;
    gtk_window_get_position(gtk_window, &x, &y);
    return invocation.reply(pair("x", x * scale, "y", y * scale));
  }
  if (command == "internal_toggle_maximize") {
    // Asks for the opposite of the current state and answers null without waiting for the change.
    ask_maximized(*window, !maximized_state(*window));
    return invocation.reply(std::string("null"));
  }
  // Unknown window commands answer null.
  invocation.reply(std::string("null"));
}

}  // namespace quillet::shell::gtk
