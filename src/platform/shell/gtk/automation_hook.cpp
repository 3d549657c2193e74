/*
 * Lets a WebDriver automation session create the program's windows. allow() stores the windows to
 * hand out and enables automation on the shared web context. on_started names the application for
 * each session and subscribes to its requests for web views. on_create_web_view turns each request
 * into a built window. The hook is passed as raw signal data to both callbacks, so it must outlive
 * the context and every session.
 */
#include "platform/shell/gtk/automation_hook.h"

#include <string>

#include "platform/shell/gtk/page_bridge.h"
#include "platform/shell/gtk/window_builder.h"

namespace quillet::shell::gtk {

void AutomationHook::allow(std::vector<WindowConfig> windows) {
  pending_ = std::move(windows);
  webkit_web_context_set_automation_allowed(state_.context, TRUE);
  g_signal_connect(state_.context, "automation-started", G_CALLBACK(&AutomationHook::on_started), this);
}

void AutomationHook::on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Quillet");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&AutomationHook::on_create_web_view), data);
}

GtkWidget* AutomationHook::on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* hook = static_cast<AutomationHook*>(data);
  ShellState& state = hook->state_;
  WindowConfig config;
  // Configured windows are handed out in order, the first request getting pending_[0]. Once they
  // are used up, each view gets a label from the current window count: with three windows open,
  // the next is automation-3, loading index.html.
  if (!hook->pending_.empty()) {
    config = hook->pending_.front();
    hook->pending_.erase(hook->pending_.begin());
  } else {
    config.label = "automation-" + std::to_string(state.windows.size());
    config.url = "index.html";
  }
  WebKitUserContentManager* content = make_content_manager(state, config.label);
  // The view shares the state's web context and is flagged as controlled by automation, since it
  // is returned to the session.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.context,
                                            "user-content-manager", content,
                                            "is-controlled-by-automation", TRUE, nullptr));
  g_object_unref(content);  // the view holds it
  // Unlike callers that pass nullptr, this hands build_window the view just made; the session
  // receives the window's view widget.
  Window& window = build_window(state, config, view);
  return GTK_WIDGET(window.view);
}

}  // namespace quillet::shell::gtk
