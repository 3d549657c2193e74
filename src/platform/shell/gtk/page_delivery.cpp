/*
 * Gives an event to a page by evaluating a script that calls the page's __deliver with the event
 * name as a JSON string and the payload as JSON text (an empty payload sends null); it does not
 * wait for a result.
 */
#include "platform/shell/gtk/page_delivery.h"

#include "platform/shell/gtk/plugin_json.h"

namespace quillet::shell::gtk {

void deliver(Window& window, const std::string& event, const std::string& payload_json) {
  // The guard makes this a no-op on a page without the bridge object.
  std::string script = "window.__QUILLET_INTERNALS__&&window.__QUILLET_INTERNALS__.__deliver(";
  script += json_string(event);
  script += ",";
  script += payload_json.empty() ? "null" : payload_json;
  script += ");";
  webkit_web_view_evaluate_javascript(window.view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void deliver_all(ShellState& state, const std::string& event, const std::string& payload_json) {
  for (auto& [label, window] : state.windows) deliver(*window, event, payload_json);
}

}  // namespace quillet::shell::gtk
