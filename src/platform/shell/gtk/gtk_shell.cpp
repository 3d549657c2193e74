// The desktop shell's public face: the Shell interface carried out on the GTK
// main thread, and the run of the loop (the display, the web context the
// windows' views share, the first windows, the application's setup, the loop).
// Building windows, their signals, file drops, the page bridge with the
// shell's own commands, the page scheme and the automation hook each have a
// file of their own in this folder.

#include "platform/shell/gtk/gtk_shell.h"

#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <webkit2/webkit2.h>

#include "platform/shell/gtk/automation_hook.h"
#include "platform/shell/gtk/page_delivery.h"
#include "platform/shell/gtk/page_scheme.h"
#include "platform/shell/gtk/shell_state.h"
#include "platform/shell/gtk/window_builder.h"
#include "platform/shell/gtk/wm_state.h"

namespace quillet::shell::gtk {

struct GtkShell::Impl {
  Impl(GtkShell& shell, Options options) : state(shell, std::move(options)), automation(state) {}

  ShellState state;
  AutomationHook automation;
};

GtkShell::GtkShell(Options options) : impl_(std::make_unique<Impl>(*this, std::move(options))) {
  // GTK's start writes the process's environment (it takes DESKTOP_STARTUP_ID
  // out), and nothing may read the environment beside a write: start-up's own
  // threads read it (the data folder, the device name, the mDNS client's bus,
  // the database's temporary folder, ...). Made before run_application, the
  // shell starts GTK while the program has no thread of its own. Without a
  // display the start goes on: a later start hands its paths over without
  // one, and a first start ends in preload().
  impl_->state.display_open = gtk_init_check(nullptr, nullptr);
}
GtkShell::~GtkShell() = default;

void GtkShell::emit(const std::string& event, const std::string& payload_json) {
  post([this, event, payload_json] { deliver_all(impl_->state, event, payload_json); });
}

Status GtkShell::emit_to(const std::string& label, const std::string& event,
                         const std::string& payload_json) {
  return impl_->state.main.call<Status>(
      [this, label, event, payload_json]() -> Status {
        Window* window = impl_->state.find(label);
        if (!window) return fail("window not found: " + label);
        deliver(*window, event, payload_json);
        return {};
      },
      fail("the application has ended"));
}

bool GtkShell::has_window(const std::string& label) {
  return impl_->state.main.call<bool>([this, label] { return impl_->state.find(label) != nullptr; }, false);
}

Status GtkShell::create_window(const WindowConfig& config) {
  return impl_->state.main.call<Status>(
      [this, config]() -> Status {
        if (impl_->state.find(config.label)) return fail("a window labelled " + config.label + " exists");
        build_window(impl_->state, config, nullptr);
        return {};
      },
      fail("the application has ended"));
}

std::optional<WindowState> GtkShell::window_state(const std::string& label) {
  return impl_->state.main.call<std::optional<WindowState>>(
      [this, label]() -> std::optional<WindowState> {
        Window* window = impl_->state.find(label);
        if (!window) return std::nullopt;
        WindowState state;
        state.label = window->label;
        state.url = window->url;
        state.title = gtk_window_get_title(GTK_WINDOW(window->widget)) ?: "";
        state.visible = gtk_widget_get_visible(window->widget);
        state.minimized = window->minimized;
        state.maximized = maximized_state(*window);
        state.focused = window->focused;
        gint scale = gtk_widget_get_scale_factor(window->widget);
        gint x = 0, y = 0, w = 0, h = 0;
        gtk_window_get_position(GTK_WINDOW(window->widget), &x, &y);
        gtk_window_get_size(GTK_WINDOW(window->widget), &w, &h);
        state.x = x * scale;
        state.y = y * scale;
        state.width = static_cast<uint32_t>(w * scale);
        state.height = static_cast<uint32_t>(h * scale);
        GtkWindow* gtk_window = GTK_WINDOW(window->widget);
        state.always_on_top = window->config.always_on_top;
        state.decorations = gtk_window_get_decorated(gtk_window);
        state.skip_taskbar = gtk_window_get_skip_taskbar_hint(gtk_window);
        state.transparent = window->config.transparent;
        state.shadow = window->config.shadow;
        state.resizable = gtk_window_get_resizable(gtk_window);
        state.maximizable = window->config.maximizable;
        return state;
      },
      std::nullopt);
}

std::vector<WindowState> GtkShell::windows() {
  std::vector<std::string> labels = impl_->state.main.call<std::vector<std::string>>(
      [this] {
        std::vector<std::string> names;
        for (auto& [label, window] : impl_->state.windows) names.push_back(label);
        return names;
      },
      {});
  std::vector<WindowState> states;
  for (const auto& label : labels) {
    if (auto state = window_state(label)) states.push_back(std::move(*state));
  }
  return states;
}

namespace {
// A window operation by label, run on the main thread.
template <class Op>
Status window_op(ShellState& state, const std::string& label, Op op) {
  return state.main.call<Status>(
      [&state, label, op]() -> Status {
        Window* window = state.find(label);
        if (!window) return fail("window not found: " + label);
        op(*window);
        return {};
      },
      fail("the application has ended"));
}
}  // namespace

Status GtkShell::show(const std::string& label) {
  return window_op(impl_->state, label, [](Window& w) { gtk_widget_show_all(w.widget); });
}
Status GtkShell::hide(const std::string& label) {
  return window_op(impl_->state, label, [](Window& w) { gtk_widget_hide(w.widget); });
}
Status GtkShell::focus(const std::string& label) {
  return window_op(impl_->state, label, [](Window& w) { gtk_window_present(GTK_WINDOW(w.widget)); });
}
Status GtkShell::minimize(const std::string& label) {
  return window_op(impl_->state, label, [](Window& w) {
    w.minimized = true;
    gtk_window_iconify(GTK_WINDOW(w.widget));
  });
}
Status GtkShell::unminimize(const std::string& label) {
  return window_op(impl_->state, label, [](Window& w) {
    w.minimized = false;
    gtk_window_deiconify(GTK_WINDOW(w.widget));
  });
}
Status GtkShell::maximize(const std::string& label) {
  return window_op(impl_->state, label, [](Window& w) { ask_maximized(w, true); });
}
Status GtkShell::unmaximize(const std::string& label) {
  return window_op(impl_->state, label, [](Window& w) { ask_maximized(w, false); });
}
Result<bool> GtkShell::is_maximized(const std::string& label) {
  return impl_->state.main.call<Result<bool>>(
      [this, label]() -> Result<bool> {
        Window* window = impl_->state.find(label);
        if (!window) return fail("window not found: " + label);
        return maximized_state(*window);
      },
      fail("the application has ended"));
}
Status GtkShell::close(const std::string& label) {
  return window_op(impl_->state, label, [](Window& w) { gtk_window_close(GTK_WINDOW(w.widget)); });
}
Status GtkShell::start_dragging(const std::string& label) {
  return window_op(impl_->state, label, [](Window& w) {
    // The drag belongs to the press the page just had (its button and time, so
    // the window manager takes it over); it starts where the pointer is now.
    gint x = 0, y = 0;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
      gdk_device_get_position(pointer, nullptr, &x, &y);
    }
    guint button = w.press_button ? w.press_button : 1;
    gtk_window_begin_move_drag(GTK_WINDOW(w.widget), static_cast<gint>(button), x, y, w.press_time);
  });
}
Result<Shell::Position> GtkShell::outer_position(const std::string& label) {
  return impl_->state.main.call<Result<Position>>(
      [this, label]() -> Result<Position> {
        Window* window = impl_->state.find(label);
        if (!window) return fail("window not found: " + label);
        gint x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(window->widget), &x, &y);
        gint scale = gtk_widget_get_scale_factor(window->widget);
        return Position{x * scale, y * scale};
      },
      fail("the application has ended"));
}
Status GtkShell::set_outer_position(const std::string& label, int32_t x, int32_t y) {
  return window_op(impl_->state, label, [x, y](Window& w) {
    gint scale = gtk_widget_get_scale_factor(w.widget);
    gtk_window_move(GTK_WINDOW(w.widget), x / scale, y / scale);
  });
}
Result<std::optional<Monitor>> GtkShell::primary_monitor() {
  return impl_->state.main.call<Result<std::optional<Monitor>>>(
      []() -> Result<std::optional<Monitor>> {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return fail("no display");
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (!monitor) monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return std::optional<Monitor>();
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        int scale = gdk_monitor_get_scale_factor(monitor);
        Monitor result;
        result.x = area.x * scale;
        result.y = area.y * scale;
        result.width = static_cast<uint32_t>(area.width * scale);
        result.height = static_cast<uint32_t>(area.height * scale);
        result.scale = scale;
        return std::optional<Monitor>(result);
      },
      fail("the application has ended"));
}

void GtkShell::post(std::function<void()> fn) { MainThread::post(std::move(fn)); }

void GtkShell::exit(int code) {
  impl_->state.exit_code = code;
  post([this, code] { impl_->state.quit(code); });
}

// --- the loop ---------------------------------------------------------------

void ShellState::quit(int code) {
  if (main.quitting.exchange(true)) return;
  exit_code = code;
  gtk_main_quit();
}

// GTK, the web context and the initial windows with their pages loading, out
// of sight until run() shows them.
Status GtkShell::preload(const std::vector<WindowConfig>& initial_windows) {
  ShellState& state = impl_->state;
  if (state.preloaded) return {};
  state.main.claim();
  if (!state.display_open) return fail("cannot open the display");
  set_default_icon();

  std::string data_dir = state.options.web_data_folder.string();
  std::string cache_dir = (state.options.web_data_folder / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  state.context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  register_page_scheme(state.context);

  if (state.options.automation) {
    impl_->automation.allow(initial_windows);
  } else {
    for (const WindowConfig& config : initial_windows) build_window(state, config, nullptr, /*show=*/false);
  }
  state.preloaded = true;
  return {};
}

Result<int> GtkShell::run(Hooks hooks, std::vector<WindowConfig> initial_windows) {
  ShellState& state = impl_->state;
  state.hooks = std::move(hooks);
  if (Status loaded = preload(initial_windows); !loaded) return fail(loaded.error());
  for (const WindowConfig& config : initial_windows) {
    if (Window* window = state.find(config.label)) reveal(*window);
  }
  state.notifications = notify_init(state.options.app_name.c_str());
  state.main.running = true;
  if (state.hooks.setup) state.hooks.setup(*this);
  if (!state.main.quitting) gtk_main();
  state.main.running = false;
  state.main.quitting = true;
  if (state.notifications) notify_uninit();
  return state.exit_code.load();
}

}  // namespace quillet::shell::gtk
