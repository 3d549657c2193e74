/*
 * Connects the handlers that turn a window's GTK and WebKit signals into shell state and events.
 * Window-level handlers get the ShellState as user data and find their Window through window_of.
 * They update its fields, deliver page events such as window:focus-changed and window:resized, and
 * report WindowEvents to the state. The destroy handler removes the Window from state.windows, and
 * after the last window it quits unless automation is on. View handlers record the last mouse
 * press, log load trouble and apply the navigation policy.
 */
#include "platform/shell/gtk/window_signals.h"

#include <string_view>

#include "platform/log.h"
#include "platform/shell/gtk/page_delivery.h"
#include "platform/shell/gtk/page_scheme.h"
#include "platform/shell/gtk/wm_state.h"

namespace quillet::shell::gtk {
namespace {

std::shared_ptr<spdlog::logger> logger() { return log::get(log::CORE); }

ShellState& state_of(gpointer data) { return *static_cast<ShellState*>(data); }

// The windows show the program's own pages only: a navigation to any other
// address (a link in a file name, a dropped URL) is refused, and pages open no
// windows of their own.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  // Every request from a page for a new window is ignored.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Other decision types, such as responses, return FALSE and so get WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A request with no URI is treated as the empty address, which is refused below.
  std::string_view address = uri ? uri : "";
  // rfind at position 0 is a prefix test: any address that starts with kPageOrigin passes, and so
  // does about:blank.
  if (address.rfind(kPageOrigin, 0) == 0 || address == "about:blank") return FALSE;
  logger()->warn("refused to navigate to {}", address);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  if (Window* window = window_of(widget)) {
    state_of(data).window_event(window->label, WindowEvent::CloseRequested);
  }
  return FALSE;  // nothing prevents the close
}

void on_destroy(GtkWidget* widget, gpointer data) {
  ShellState& state = state_of(data);
  Window* window = window_of(widget);
  if (!window) return;
  // The label is copied because erasing the entry below frees the Window.
  std::string label = window->label;
  // A pending leave timeout is removed so that it cannot run after the Window is gone.
  if (window->leave_source) g_source_remove(window->leave_source);
  g_object_unref(window->content);
  state.windows.erase(label);
  state.window_event(label, WindowEvent::Destroyed);
  // Closing the last window ends the program with the state's exit code, except in automation
  // mode, where the session keeps it running.
  if (state.windows.empty() && !state.options.automation) state.quit(state.exit_code);
}

gboolean focus_changed(ShellState& state, GtkWidget* widget, bool focused) {
  Window* window = window_of(widget);
  // Repeated reports are ignored: two focus-in events in a row deliver one window:focus-changed
  // and one FocusGained.
  if (!window || window->focused == focused) return FALSE;
  window->focused = focused;
  std::string label = window->label;
  deliver(*window, "window:focus-changed", focused ? "true" : "false");
  state.window_event(label, focused ? WindowEvent::FocusGained : WindowEvent::FocusLost);
  return FALSE;
}

gboolean on_focus_in(GtkWidget* widget, GdkEvent*, gpointer data) {
  return focus_changed(state_of(data), widget, true);
}

gboolean on_focus_out(GtkWidget* widget, GdkEvent*, gpointer data) {
  return focus_changed(state_of(data), widget, false);
}

gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
  if (Window* window = window_of(widget)) state_reported(*window, *event);
  return FALSE;
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer) {
  if (Window* window = window_of(widget)) {
    // The event's size is multiplied by the scale factor: an 800×600 window at scale 2 is
    // delivered as {"height":1200,"width":1600}.
    gint scale = gtk_widget_get_scale_factor(widget);
    std::string payload = "{\"height\":" + std::to_string(event->height * scale) +
                          ",\"width\":" + std::to_string(event->width * scale) + "}";
    deliver(*window, "window:resized", payload);
  }
  return FALSE;
}

gboolean on_button_press(GtkWidget* view, GdkEventButton* event, gpointer) {
  // Connected on the view, so only presses on the page are recorded.
  if (Window* w = window_of(view)) {
    w->press_button = event->button;
    w->press_time = event->time;
  }
  return FALSE;  // the page gets the press as usual
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  logger()->error("page {} failed to load: {}", uri ? uri : "", error ? error->message : "");
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  logger()->debug("page {} load event {}", webkit_web_view_get_uri(view) ?: "", static_cast<int>(event));
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  logger()->error("the page's web process ended (reason {})", static_cast<int>(reason));
}

}  // namespace

// The window's handlers get &state, so the state must outlive the window's widgets. The view's
// handlers get no data.
void connect_window_signals(ShellState& state, Window& window) {
  GtkWidget* widget = window.widget;
  g_signal_connect(widget, "delete-event", G_CALLBACK(&on_delete), &state);
  g_signal_connect(widget, "destroy", G_CALLBACK(&on_destroy), &state);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(&on_focus_in), &state);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(&on_focus_out), &state);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(&on_window_state), &state);
  g_signal_connect(widget, "configure-event", G_CALLBACK(&on_configure), &state);
  g_signal_connect(window.view, "button-press-event", G_CALLBACK(&on_button_press), nullptr);
  g_signal_connect(window.view, "load-failed", G_CALLBACK(&on_load_failed), nullptr);
  g_signal_connect(window.view, "load-changed", G_CALLBACK(&on_load_changed), nullptr);
  g_signal_connect(window.view, "web-process-terminated", G_CALLBACK(&on_web_process_terminated), nullptr);
  g_signal_connect(window.view, "decide-policy", G_CALLBACK(&on_decide_policy), nullptr);
}

}  // namespace quillet::shell::gtk
