#include "platform/shell/gtk/gtk_shell.h"

#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "context/embedded_assets.h"
#include "context/global_scripts.h"
#include "context/window_capability.h"
#include "context/window_icon.h"
#include "platform/log.h"
#include "platform/shell/gtk/plugin_json.h"

namespace quillet::shell::gtk {
namespace {

constexpr const char* kScheme = "quillet";
constexpr const char* kOrigin = "quillet://localhost/";
constexpr const char* kHandler = "quillet";

std::shared_ptr<spdlog::logger> logger() { return log::get(log::CORE); }

std::string page_address(const std::string& url) {
  if (url.rfind("quillet://", 0) == 0) return url;
  std::string address = kOrigin;
  address += url.empty() || url.front() != '/' ? url : url.substr(1);
  return address;
}

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFreeDeleter>;

std::string to_std(char* owned) {
  GString holder(owned);
  return owned ? std::string(owned) : std::string();
}

}  // namespace

struct Window {
  std::string label;
  std::string url;
  std::string title;
  WindowConfig config;
  GtkWidget* widget = nullptr;  // GtkWindow
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool minimized = false;
  bool maximized = false;  // as the window manager last reported it
  // A maximize or restore asked of the window manager that it has not reported
  // yet, and when it was asked (monotonic microseconds).
  std::optional<bool> asked_maximized;
  gint64 asked_maximized_at = 0;
  bool focused = false;
  // The last mouse press on the page: a drag the page starts is that press's.
  guint press_button = 0;
  guint32 press_time = GDK_CURRENT_TIME;
  // A file drag over the view: paths learnt from the drag data.
  std::vector<std::string> drag_paths;
  bool drag_active = false;
  bool drop_pending = false;
  guint leave_source = 0;
};

namespace {

// How long an asked maximize or restore stands for the window's state while the
// window manager has not reported it; one it refused then gives way to what it
// reports.
constexpr gint64 kAskedMaximizedHoldUs = 5'000'000;

// Whether the window is maximized as the program sees it: the state last asked
// for until the window manager reports it. The window manager answers a request
// a moment later, so a toggle right after another must act on, and a query
// answer, the state the first one asked for.
bool maximized_state(const Window& w) {
  if (w.asked_maximized && g_get_monotonic_time() - w.asked_maximized_at < kAskedMaximizedHoldUs) {
    return *w.asked_maximized;
  }
  return w.maximized;
}

void ask_maximized(Window& w, bool maximized) {
  // A window made without maximize is refused by the window manager: it stays as reported.
  if (w.config.maximizable) {
    w.asked_maximized = maximized;
    w.asked_maximized_at = g_get_monotonic_time();
  }
  if (maximized) {
    gtk_window_maximize(GTK_WINDOW(w.widget));
  } else {
    gtk_window_unmaximize(GTK_WINDOW(w.widget));
  }
}

}  // namespace

struct GtkShell::Impl {
  GtkShell& self;
  Options options;
  Hooks hooks;
  std::vector<WindowConfig> automation_windows;
  WebKitWebContext* context = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows;  // main thread only
  std::thread::id main_thread;
  std::atomic<bool> running{false};
  std::atomic<bool> quitting{false};
  std::atomic<int> exit_code{0};
  bool notifications = false;

  Impl(GtkShell& shell, Options opts) : self(shell), options(std::move(opts)) {}

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }

  // Runs fn on the main thread and waits for its result. Before the loop runs
  // (start-up) the caller is the main thread; after the loop ended nothing can
  // run there, so the fallback answers at once.
  template <class R>
  R on_main(std::function<R()> fn, R fallback) {
    if (on_main_thread()) return fn();
    if (!running || quitting) return fallback;
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    self.post([promise, fn = std::move(fn)] { promise->set_value(fn()); });
    return future.get();
  }

  Window* find(const std::string& label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  // --- pages --------------------------------------------------------------

  void deliver(Window& window, const std::string& event, const std::string& payload_json) {
    std::string script = "window.__QUILLET_INTERNALS__&&window.__QUILLET_INTERNALS__.__deliver(";
    script += json_string(event);
    script += ",";
    script += payload_json.empty() ? "null" : payload_json;
    script += ");";
    webkit_web_view_evaluate_javascript(window.view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  void deliver_all(const std::string& event, const std::string& payload_json) {
    for (auto& [label, window] : windows) deliver(*window, event, payload_json);
  }

  // --- windows ------------------------------------------------------------

  WebKitUserContentManager* make_content_manager(const std::string& label) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto add = [&](const std::string& source) {
      WebKitUserScript* script = webkit_user_script_new(
          source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    };
    add(context::bridge_script(label));
    for (std::string_view script : context::global_scripts()) add(std::string(script));
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler,
                                                                           nullptr);
    g_signal_connect(content, "script-message-with-reply-received::quillet",
                     G_CALLBACK(&Impl::on_script_message), this);
    return content;
  }

  Window& build_window(const WindowConfig& config, WebKitWebView* automation_view) {
    auto window = std::make_unique<Window>();
    window->label = config.label;
    window->url = config.url;
    window->title = config.title;
    window->config = config;
    if (automation_view) {
      window->view = automation_view;
      window->content = webkit_web_view_get_user_content_manager(automation_view);
      g_object_ref(window->content);
    } else {
      window->content = make_content_manager(config.label);
      window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                  "user-content-manager", window->content,
                                                  nullptr));
    }

    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window->widget = widget;
    GtkWindow* gtk_window = GTK_WINDOW(widget);
    gtk_window_set_title(gtk_window, config.title.c_str());
    gtk_window_set_default_size(gtk_window, static_cast<int>(std::lround(config.width)),
                                static_cast<int>(std::lround(config.height)));
    if (config.min_width || config.min_height) {
      GdkGeometry hints{};
      hints.min_width = static_cast<int>(std::lround(config.min_width.value_or(0)));
      hints.min_height = static_cast<int>(std::lround(config.min_height.value_or(0)));
      gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(gtk_window, config.decorations);
    gtk_window_set_resizable(gtk_window, config.resizable);
    if (!config.resizable) {
      // A window that cannot be resized takes its content's size: the page
      // asks for the configured one.
      gtk_widget_set_size_request(GTK_WIDGET(window->view), static_cast<int>(std::lround(config.width)),
                                  static_cast<int>(std::lround(config.height)));
    }
    gtk_window_set_keep_above(gtk_window, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(gtk_window, config.skip_taskbar);
    gtk_window_set_deletable(gtk_window, config.closable);
    if (config.center) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    if (config.theme == "dark" || config.theme == "light") {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                   config.theme == "dark", nullptr);
    }
    if (config.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(widget);
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
        gtk_widget_set_visual(widget, visual);
      }
      gtk_widget_set_app_paintable(widget, TRUE);
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(window->view, &clear);
    }

    gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(window->view));
    g_object_set_data(G_OBJECT(widget), "quillet-window", window.get());
    g_object_set_data(G_OBJECT(window->view), "quillet-window", window.get());
    g_signal_connect(widget, "delete-event", G_CALLBACK(&Impl::on_delete), this);
    g_signal_connect(widget, "destroy", G_CALLBACK(&Impl::on_destroy), this);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(&Impl::on_focus_in), this);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(&Impl::on_focus_out), this);
    g_signal_connect(widget, "window-state-event", G_CALLBACK(&Impl::on_window_state), this);
    g_signal_connect(widget, "configure-event", G_CALLBACK(&Impl::on_configure), this);
    g_signal_connect(window->view, "button-press-event",
                     G_CALLBACK(+[](GtkWidget* view, GdkEventButton* event, gpointer) -> gboolean {
                       if (Window* w = window_of(view)) {
                         w->press_button = event->button;
                         w->press_time = event->time;
                       }
                       return FALSE;  // the page gets the press as usual
                     }),
                     nullptr);
    g_signal_connect(window->view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                    gpointer) -> gboolean {
                       logger()->error("page {} failed to load: {}", uri ? uri : "",
                                       error ? error->message : "");
                       return FALSE;
                     }),
                     nullptr);
    g_signal_connect(window->view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
                       logger()->debug("page {} load event {}",
                                       webkit_web_view_get_uri(view) ?: "",
                                       static_cast<int>(event));
                     }),
                     nullptr);
    g_signal_connect(window->view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                    gpointer) {
                       logger()->error("the page's web process ended (reason {})",
                                       static_cast<int>(reason));
                     }),
                     nullptr);
    if (config.file_drop) connect_file_drop(*window);

    if (config.x && config.y) {
      gint scale = gtk_widget_get_scale_factor(widget);
      gtk_window_move(gtk_window, *config.x / scale, *config.y / scale);
    }
    if (!config.maximizable) {
      // The window manager offers no maximize (the window's functions, set
      // before it is mapped).
      gtk_widget_realize(widget);
      if (GdkWindow* gdk_window = gtk_widget_get_window(widget)) {
        gdk_window_set_functions(gdk_window, static_cast<GdkWMFunction>(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
      }
    }
    g_signal_connect(window->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), this);
    std::string address = page_address(config.url);
    logger()->debug("window {} loads {}", config.label, address);
    webkit_web_view_load_uri(window->view, address.c_str());
    if (config.visible) {
      gtk_widget_show_all(widget);
      if (config.focused) gtk_window_present(gtk_window);
    } else {
      gtk_widget_show(GTK_WIDGET(window->view));
    }
    Window& ref = *window;
    windows[config.label] = std::move(window);
    return ref;
  }

  // --- signals ------------------------------------------------------------

  // The windows show the program's own pages only: a navigation to any other
  // address (a link in a file name, a dropped URL) is refused, and pages open no
  // windows of their own.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view address = uri ? uri : "";
    if (address.rfind(kOrigin, 0) == 0 || address == "about:blank") return FALSE;
    logger()->warn("refused to navigate to {}", address);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static Window* window_of(GtkWidget* widget) {
    return static_cast<Window*>(g_object_get_data(G_OBJECT(widget), "quillet-window"));
  }

  void window_event(const std::string& label, WindowEvent event) {
    if (hooks.on_window_event) hooks.on_window_event(self, label, event);
  }

  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (Window* window = window_of(widget)) {
      impl->window_event(window->label, WindowEvent::CloseRequested);
    }
    return FALSE;  // nothing prevents the close
  }

  static void on_destroy(GtkWidget* widget, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    Window* window = window_of(widget);
    if (!window) return;
    std::string label = window->label;
    if (window->leave_source) g_source_remove(window->leave_source);
    g_object_unref(window->content);
    impl->windows.erase(label);
    impl->window_event(label, WindowEvent::Destroyed);
    if (impl->windows.empty() && !impl->options.automation) impl->quit(impl->exit_code);
  }

  static gboolean on_focus_in(GtkWidget* widget, GdkEvent*, gpointer data) {
    return static_cast<Impl*>(data)->focus_changed(widget, true);
  }
  static gboolean on_focus_out(GtkWidget* widget, GdkEvent*, gpointer data) {
    return static_cast<Impl*>(data)->focus_changed(widget, false);
  }
  gboolean focus_changed(GtkWidget* widget, bool focused) {
    Window* window = window_of(widget);
    if (!window || window->focused == focused) return FALSE;
    window->focused = focused;
    std::string label = window->label;
    deliver(*window, "window:focus-changed", focused ? "true" : "false");
    window_event(label, focused ? WindowEvent::FocusGained : WindowEvent::FocusLost);
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
    if (Window* window = window_of(widget)) {
      window->minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
      window->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
      // Reported as asked: the report is the state from now on. A report of a
      // change on the way to it (a maximize overtaken by a restore) is not.
      if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) &&
          window->asked_maximized == window->maximized) {
        window->asked_maximized.reset();
      }
    }
    return FALSE;
  }

  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (Window* window = window_of(widget)) {
      gint scale = gtk_widget_get_scale_factor(widget);
      std::string payload = "{\"height\":" + std::to_string(event->height * scale) +
                            ",\"width\":" + std::to_string(event->width * scale) + "}";
      impl->deliver(*window, "window:resized", payload);
    }
    return FALSE;
  }

  // Files dragged onto a window are reported to its page with their full paths.
  // The web view's own handling of dropped files (navigating to them) is
  // replaced: the handlers below claim every drag that carries a URI list.
  void connect_file_drop(Window& window) {
    GtkWidget* view = GTK_WIDGET(window.view);
    g_signal_connect(view, "drag-motion", G_CALLBACK(&Impl::on_drag_motion), this);
    g_signal_connect(view, "drag-leave", G_CALLBACK(&Impl::on_drag_leave), this);
    g_signal_connect(view, "drag-drop", G_CALLBACK(&Impl::on_drag_drop), this);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(&Impl::on_drag_data), this);
  }

  static bool offers_uris(GdkDragContext* drag) {
    GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    for (GList* it = gdk_drag_context_list_targets(drag); it; it = it->next) {
      if (GDK_POINTER_TO_ATOM(it->data) == uri_list) return true;
    }
    return false;
  }

  void drag_event(Window& window, const char* type, int x, int y) {
    std::string payload = "{\"paths\":[";
    for (size_t i = 0; i < window.drag_paths.size(); ++i) {
      if (i) payload += ",";
      payload += json_string(window.drag_paths[i]);
    }
    payload += "],\"position\":{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
               "},\"type\":\"" + type + "\"}";
    deliver(window, "webview:drag-drop", payload);
  }

  static gboolean on_drag_motion(GtkWidget* view, GdkDragContext* drag, gint x, gint y,
                                 guint time, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    Window* window = window_of(view);
    if (!window || !offers_uris(drag)) return FALSE;
    if (window->leave_source) {
      g_source_remove(window->leave_source);
      window->leave_source = 0;
    }
    if (!window->drag_active) {
      window->drag_active = true;
      window->drag_paths.clear();
      gtk_drag_get_data(view, drag, gdk_atom_intern_static_string("text/uri-list"), time);
    } else {
      impl->drag_event(*window, "over", x, y);
    }
    gdk_drag_status(drag, GDK_ACTION_COPY, time);
    return TRUE;
  }

  // GTK reports a leave just before every drop: the leave is held back briefly
  // and dropped when the drop follows.
  static void on_drag_leave(GtkWidget* view, GdkDragContext*, guint, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    Window* window = window_of(view);
    if (!window || !window->drag_active || window->leave_source) return;
    window->leave_source = g_timeout_add(
        50,
        +[](gpointer p) -> gboolean {
          auto* window = static_cast<Window*>(p);
          window->leave_source = 0;
          if (window->drag_active && !window->drop_pending) {
            window->drag_active = false;
            auto* impl = static_cast<Impl*>(g_object_get_data(G_OBJECT(window->view), "quillet-impl"));
            if (impl) impl->drag_event(*window, "leave", 0, 0);
            window->drag_paths.clear();
          }
          return G_SOURCE_REMOVE;
        },
        window);
    g_object_set_data(G_OBJECT(window->view), "quillet-impl", impl);
  }

  static gboolean on_drag_drop(GtkWidget* view, GdkDragContext* drag, gint, gint, guint time,
                               gpointer) {
    Window* window = window_of(view);
    if (!window || !offers_uris(drag)) return FALSE;
    if (window->leave_source) {
      g_source_remove(window->leave_source);
      window->leave_source = 0;
    }
    window->drop_pending = true;
    gtk_drag_get_data(view, drag, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
  }

  static void on_drag_data(GtkWidget* view, GdkDragContext* drag, gint x, gint y,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    Window* window = window_of(view);
    if (!window) return;
    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
      for (gchar** uri = uris; *uri; ++uri) {
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
          paths.emplace_back(path);
          g_free(path);
        }
      }
      g_strfreev(uris);
    }
    window->drag_paths = std::move(paths);
    if (window->drop_pending) {
      impl->drag_event(*window, "drop", x, y);
      window->drop_pending = false;
      window->drag_active = false;
      window->drag_paths.clear();
      gtk_drag_finish(drag, TRUE, FALSE, time);
    } else {
      impl->drag_event(*window, "enter", x, y);
    }
  }

  // --- invocations from pages ----------------------------------------------

  static gboolean on_script_message(WebKitUserContentManager* content, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    impl->handle_message(content, message, reply);
    return TRUE;
  }

  std::string label_of(WebKitUserContentManager* content) {
    for (auto& [label, window] : windows) {
      if (window->content == content) return label;
    }
    return {};
  }

  void handle_message(WebKitUserContentManager* content, JSCValue* message,
                      WebKitScriptMessageReply* reply) {
    webkit_script_message_reply_ref(reply);
    JSCContext* js = jsc_value_get_context(message);
    g_object_ref(js);
    // The answer may come from any thread; it is handed back on the main thread.
    auto answer = [this, reply, js](Result<std::string> result) {
      std::string kind = result.ok() ? "ok" : "err";
      std::string text = result.ok() ? std::move(result).value() : result.error();
      auto send = [reply, js, kind, text] {
        JSCValue* value = jsc_value_new_array(js, G_TYPE_STRING, kind.c_str(), G_TYPE_STRING,
                                              text.c_str(), G_TYPE_NONE);
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      };
      if (on_main_thread()) {
        send();
      } else {
        self.post(send);
      }
    };

    auto field = [&](unsigned index) {
      JSCValue* item = jsc_value_object_get_property_at_index(message, index);
      std::string text = item && jsc_value_is_string(item) ? to_std(jsc_value_to_string(item)) : "";
      if (item) g_object_unref(item);
      return text;
    };
    if (!jsc_value_is_array(message)) {
      answer(fail("malformed invocation"));
      return;
    }
    std::string kind = field(0);
    Invocation invocation;
    invocation.command = field(1);
    invocation.window = label_of(content);
    if (kind == "bytes") {
      invocation.bytes = field(2);  // base64 text; the command surface refuses it for keyed arguments
    } else {
      invocation.args_json = field(2);
    }
    invocation.reply = answer;

    if (invocation.command.rfind("plugin:", 0) == 0) {
      handle_plugin(js, std::move(invocation));
      return;
    }
    std::string command = invocation.command;
    bool handled = hooks.on_invoke && hooks.on_invoke(self, std::move(invocation));
    if (!handled) answer(fail("Command " + command + " not found"));
  }

  // Shell commands read their arguments with the JavaScript engine of the
  // message itself (a context of our own in this process would disturb the
  // web views).
  void handle_plugin(JSCContext* js, Invocation invocation) {
    if (!context::capability_allows(invocation.command, invocation.window)) {
      invocation.reply(fail(invocation.command + " not allowed on window \"" + invocation.window +
                            "\""));
      return;
    }
    PluginArgs args(js, invocation.args_json.value_or("{}"));
    std::string_view key = invocation.command;
    key.remove_prefix(7);  // "plugin:"
    size_t bar = key.find('|');
    std::string facility(key.substr(0, bar));
    std::string command(bar == std::string_view::npos ? "" : key.substr(bar + 1));
    if (facility == "event") return plugin_event(command, args, invocation);
    if (facility == "window" || facility == "webview") return plugin_window(command, args, invocation);
    if (facility == "dialog") return plugin_dialog(command, args, std::move(invocation));
    if (facility == "notification") return plugin_notification(command, args, invocation);
    if (facility == "app") return plugin_app(command, invocation);
    if (facility == "path") return invocation.reply(plugin_path(command, args));
    // Granted facilities this program has no use for answer null.
    invocation.reply(std::string("null"));
  }

  void plugin_event(const std::string& command, PluginArgs& args, Invocation& invocation) {
    std::string event = args.string("event").value_or("");
    std::string payload = args.raw("payload").value_or("null");
    if (command == "emit") {
      deliver_all(event, payload);
    } else if (command == "emit_to") {
      std::string target = args.string("target").value_or("");
      if (Window* window = find(target)) deliver(*window, event, payload);
    }
    invocation.reply(std::string("null"));
  }

  void plugin_window(const std::string& command, PluginArgs& args, Invocation& invocation) {
    std::string label = args.string("label").value_or(invocation.window);
    Window* window = find(label);
    if (command == "get_all_windows" || command == "get_all_webviews") {
      std::string list = "[";
      for (auto& [name, w] : windows) list += (list.size() > 1 ? "," : "") + json_string(name);
      return invocation.reply(list + "]");
    }
    if (command == "primary_monitor" || command == "current_monitor" ||
        command == "monitor_from_point") {
      return invocation.reply(monitor_json());
    }
    if (command == "available_monitors") {
      std::string monitor = monitor_json();
      return invocation.reply(monitor == "null" ? "[]" : "[" + monitor + "]");
    }
    if (command == "cursor_position") {
      gint x = 0, y = 0;
      GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
      if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
        gdk_device_get_position(pointer, nullptr, &x, &y);
      }
      return invocation.reply("{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}");
    }
    if (!window) return invocation.reply(fail("window not found"));
    GtkWindow* gtk_window = GTK_WINDOW(window->widget);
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
    if (command == "is_fullscreen") return invocation.reply(boolean(false));
    if (command == "is_enabled") return invocation.reply(boolean(true));
    if (command == "scale_factor") return invocation.reply(std::to_string(scale));
    if (command == "title") return invocation.reply(json_string(gtk_window_get_title(gtk_window) ?: ""));
    if (command == "theme") return invocation.reply(std::string(window->config.theme == "light" ? "\"light\"" : "\"dark\""));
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
      ask_maximized(*window, !maximized_state(*window));
      return invocation.reply(std::string("null"));
    }
    invocation.reply(std::string("null"));
  }

  std::string monitor_json() {
    auto monitor = self.primary_monitor();
    if (!monitor.ok() || !monitor.value()) return "null";
    const Monitor& m = **monitor;
    return "{\"name\":null,\"position\":{\"x\":" + std::to_string(m.x) + ",\"y\":" +
           std::to_string(m.y) + "},\"scaleFactor\":" + std::to_string(m.scale) +
           ",\"size\":{\"height\":" + std::to_string(m.height) + ",\"width\":" +
           std::to_string(m.width) + "}}";
  }

  void plugin_dialog(const std::string& command, PluginArgs& args, Invocation invocation) {
    Window* window = find(invocation.window);
    GtkWindow* parent = window ? GTK_WINDOW(window->widget) : nullptr;
    if (command == "message") {
      std::string message = args.string("message").value_or("");
      std::string title = args.string("title").value_or("");
      std::string buttons = args.string("buttons").value_or("Ok");
      GtkButtonsType type = buttons == "YesNo"      ? GTK_BUTTONS_YES_NO
                            : buttons == "OkCancel" ? GTK_BUTTONS_OK_CANCEL
                                                    : GTK_BUTTONS_OK;
      GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, type,
                                                 "%s", message.c_str());
      if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
      auto* pending = new Reply(std::move(invocation.reply));
      g_signal_connect(dialog, "response",
                       G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
                         std::unique_ptr<Reply> reply(static_cast<Reply*>(p));
                         bool yes = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
                         (*reply)(std::string(yes ? "true" : "false"));
                         gtk_widget_destroy(GTK_WIDGET(d));
                       }),
                       pending);
      gtk_widget_show(dialog);
      return;
    }
    bool save = command == "save";
    PluginArgs options = args.object("options");
    bool directory = options.boolean("directory").value_or(false);
    bool multiple = options.boolean("multiple").value_or(false);
    std::string title = options.string("title").value_or("");
    GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.empty() ? nullptr : title.c_str(), parent, action, nullptr, nullptr);
    GtkFileChooser* file_chooser = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(file_chooser, multiple && !save);
    if (auto path = options.string("defaultPath")) {
      if (save) {
        gtk_file_chooser_set_current_name(file_chooser, path->c_str());
      } else {
        gtk_file_chooser_set_current_folder(file_chooser, path->c_str());
      }
    }
    struct Pending {
      Reply reply;
      bool multiple;
    };
    auto* pending = new Pending{std::move(invocation.reply), multiple && !save};
    g_signal_connect(chooser, "response",
                     G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer p) {
                       std::unique_ptr<Pending> pending(static_cast<Pending*>(p));
                       std::string answer = "null";
                       if (response == GTK_RESPONSE_ACCEPT) {
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                         std::vector<std::string> paths;
                         for (GSList* it = files; it; it = it->next) {
                           paths.emplace_back(static_cast<char*>(it->data));
                         }
                         g_slist_free_full(files, g_free);
                         if (pending->multiple) {
                           answer = "[";
                           for (size_t i = 0; i < paths.size(); ++i) {
                             answer += (i ? "," : "") + json_string(paths[i]);
                           }
                           answer += "]";
                         } else if (!paths.empty()) {
                           answer = json_string(paths.front());
                         }
                       }
                       pending->reply(answer);
                       g_object_unref(dialog);
                     }),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  void plugin_notification(const std::string& command, PluginArgs& args, Invocation& invocation) {
    if (command == "is_permission_granted") return invocation.reply(std::string("true"));
    if (command == "request_permission" || command == "permission_state") {
      return invocation.reply(std::string("\"granted\""));
    }
    if (command == "check_permissions") return invocation.reply(std::string("{\"display\":\"granted\"}"));
    if (command == "notify" || command == "show") {
      PluginArgs options = args.object("options");
      std::string title = options.string("title").value_or(args.string("title").value_or("Quillet"));
      std::string body = options.string("body").value_or(args.string("body").value_or(""));
      // A desktop without a notification service is not an error to the page.
      if (notifications) {
        NotifyNotification* note = notify_notification_new(title.c_str(), body.c_str(), nullptr);
        GError* error = nullptr;
        if (!notify_notification_show(note, &error)) {
          logger()->debug("desktop notification not shown: {}", error ? error->message : "");
          g_clear_error(&error);
        }
        g_object_unref(note);
      }
    }
    invocation.reply(std::string("null"));
  }

  void plugin_app(const std::string& command, Invocation& invocation) {
    if (command == "name") return invocation.reply(json_string(options.app_name));
    if (command == "version" || command == "shell_version") {
      return invocation.reply(json_string(options.app_version));
    }
    if (command == "identifier") return invocation.reply(json_string(options.app_identifier));
    if (command == "supports_multiple_windows") return invocation.reply(std::string("true"));
    invocation.reply(std::string("null"));
  }

  Result<std::string> plugin_path(const std::string& command, PluginArgs& args) {
    std::filesystem::path path(args.string("path").value_or(""));
    if (command == "basename") return json_string(path.filename().string());
    if (command == "dirname") return json_string(path.parent_path().string());
    if (command == "extname") {
      std::string extension = path.extension().string();
      return json_string(extension.empty() ? extension : extension.substr(1));
    }
    if (command == "is_absolute") return std::string(path.is_absolute() ? "true" : "false");
    if (command == "normalize") return json_string(path.lexically_normal().string());
    if (command == "resolve") return json_string(std::filesystem::absolute(path).lexically_normal().string());
    return std::string("null");
  }

  // Every window that sets no icon of its own shows the application logo.
  static void set_default_icon() {
    const auto& pixels = context::DEFAULT_WINDOW_ICON;
    GBytes* bytes = g_bytes_new_static(pixels.data(), pixels.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                context::WINDOW_ICON_SIZE, context::WINDOW_ICON_SIZE,
                                                context::WINDOW_ICON_SIZE * 4);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
    g_bytes_unref(bytes);
  }

  // --- the loop -------------------------------------------------------------

  void quit(int code) {
    if (quitting.exchange(true)) return;
    exit_code = code;
    gtk_main_quit();
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    std::string key = context::asset_key(webkit_uri_scheme_request_get_path(request));
    auto bytes = context::load_asset(key);
    if (!bytes) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no asset %s", key.c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto* owner = new std::string(std::move(*bytes));
    gsize size = owner->size();
    GBytes* data = g_bytes_new_with_free_func(
        owner->data(), size, +[](gpointer p) { delete static_cast<std::string*>(p); }, owner);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    g_bytes_unref(data);
    std::string type(context::content_type(key));
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), type.c_str());
    g_object_unref(stream);
  }

  static GtkWidget* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    WindowConfig config;
    if (!impl->automation_windows.empty()) {
      config = impl->automation_windows.front();
      impl->automation_windows.erase(impl->automation_windows.begin());
    } else {
      config.label = "automation-" + std::to_string(impl->windows.size());
      config.url = "index.html";
    }
    WebKitUserContentManager* content = impl->make_content_manager(config.label);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->context,
                                              "user-content-manager", content,
                                              "is-controlled-by-automation", TRUE, nullptr));
    g_object_unref(content);  // the view holds it
    Window& window = impl->build_window(config, view);
    return GTK_WIDGET(window.view);
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Quillet");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&Impl::on_create_web_view), data);
  }

  Result<int> run(Hooks run_hooks, std::vector<WindowConfig> initial) {
    main_thread = std::this_thread::get_id();
    hooks = std::move(run_hooks);
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
    notifications = notify_init(options.app_name.c_str());
    set_default_icon();

    std::string data_dir = options.web_data_folder.string();
    std::string cache_dir = (options.web_data_folder / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(),
        nullptr);
    context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(context, kScheme, &Impl::on_scheme_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    if (options.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(&Impl::on_automation_started),
                       this);
      automation_windows = std::move(initial);
    } else {
      for (const WindowConfig& config : initial) build_window(config, nullptr);
    }
    running = true;
    if (hooks.setup) hooks.setup(self);
    if (!quitting) gtk_main();
    running = false;
    quitting = true;
    if (notifications) notify_uninit();
    return exit_code.load();
  }
};

void prepare_process_environment(const Options& options) {
  if (options.automation || std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) return;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return;
  }
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

GtkShell::GtkShell(Options options) : impl_(std::make_unique<Impl>(*this, std::move(options))) {}
GtkShell::~GtkShell() = default;

void GtkShell::emit(const std::string& event, const std::string& payload_json) {
  post([this, event, payload_json] { impl_->deliver_all(event, payload_json); });
}

Status GtkShell::emit_to(const std::string& label, const std::string& event,
                         const std::string& payload_json) {
  return impl_->on_main<Status>(
      [this, label, event, payload_json]() -> Status {
        Window* window = impl_->find(label);
        if (!window) return fail("window not found: " + label);
        impl_->deliver(*window, event, payload_json);
        return {};
      },
      fail("the application has ended"));
}

bool GtkShell::has_window(const std::string& label) {
  return impl_->on_main<bool>([this, label] { return impl_->find(label) != nullptr; }, false);
}

Status GtkShell::create_window(const WindowConfig& config) {
  return impl_->on_main<Status>(
      [this, config]() -> Status {
        if (impl_->find(config.label)) return fail("a window labelled " + config.label + " exists");
        impl_->build_window(config, nullptr);
        return {};
      },
      fail("the application has ended"));
}

std::optional<WindowState> GtkShell::window_state(const std::string& label) {
  return impl_->on_main<std::optional<WindowState>>(
      [this, label]() -> std::optional<WindowState> {
        Window* window = impl_->find(label);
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
  std::vector<std::string> labels = impl_->on_main<std::vector<std::string>>(
      [this] {
        std::vector<std::string> names;
        for (auto& [label, window] : impl_->windows) names.push_back(label);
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
Status window_op(GtkShell::Impl& impl, const std::string& label, Op op) {
  return impl.on_main<Status>(
      [&impl, label, op]() -> Status {
        Window* window = impl.find(label);
        if (!window) return fail("window not found: " + label);
        op(*window);
        return {};
      },
      fail("the application has ended"));
}
}  // namespace

Status GtkShell::show(const std::string& label) {
  return window_op(*impl_, label, [](Window& w) { gtk_widget_show_all(w.widget); });
}
Status GtkShell::hide(const std::string& label) {
  return window_op(*impl_, label, [](Window& w) { gtk_widget_hide(w.widget); });
}
Status GtkShell::focus(const std::string& label) {
  return window_op(*impl_, label, [](Window& w) { gtk_window_present(GTK_WINDOW(w.widget)); });
}
Status GtkShell::minimize(const std::string& label) {
  return window_op(*impl_, label, [](Window& w) {
    w.minimized = true;
    gtk_window_iconify(GTK_WINDOW(w.widget));
  });
}
Status GtkShell::unminimize(const std::string& label) {
  return window_op(*impl_, label, [](Window& w) {
    w.minimized = false;
    gtk_window_deiconify(GTK_WINDOW(w.widget));
  });
}
Status GtkShell::maximize(const std::string& label) {
  return window_op(*impl_, label, [](Window& w) { ask_maximized(w, true); });
}
Status GtkShell::unmaximize(const std::string& label) {
  return window_op(*impl_, label, [](Window& w) { ask_maximized(w, false); });
}
Result<bool> GtkShell::is_maximized(const std::string& label) {
  return impl_->on_main<Result<bool>>(
      [this, label]() -> Result<bool> {
        Window* window = impl_->find(label);
        if (!window) return fail("window not found: " + label);
        return maximized_state(*window);
      },
      fail("the application has ended"));
}
Status GtkShell::close(const std::string& label) {
  return window_op(*impl_, label, [](Window& w) { gtk_window_close(GTK_WINDOW(w.widget)); });
}
Status GtkShell::start_dragging(const std::string& label) {
  return window_op(*impl_, label, [](Window& w) {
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
  return impl_->on_main<Result<Position>>(
      [this, label]() -> Result<Position> {
        Window* window = impl_->find(label);
        if (!window) return fail("window not found: " + label);
        gint x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(window->widget), &x, &y);
        gint scale = gtk_widget_get_scale_factor(window->widget);
        return Position{x * scale, y * scale};
      },
      fail("the application has ended"));
}
Status GtkShell::set_outer_position(const std::string& label, int32_t x, int32_t y) {
  return window_op(*impl_, label, [x, y](Window& w) {
    gint scale = gtk_widget_get_scale_factor(w.widget);
    gtk_window_move(GTK_WINDOW(w.widget), x / scale, y / scale);
  });
}
Result<std::optional<Monitor>> GtkShell::primary_monitor() {
  return impl_->on_main<Result<std::optional<Monitor>>>(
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

void GtkShell::post(std::function<void()> fn) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      +[](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void GtkShell::exit(int code) {
  impl_->exit_code = code;
  post([this, code] { impl_->quit(code); });
}

Result<int> GtkShell::run(Hooks hooks, std::vector<WindowConfig> initial_windows) {
  return impl_->run(std::move(hooks), std::move(initial_windows));
}

}  // namespace quillet::shell::gtk
