/*
 * Answers the "plugin:<facility>|<command>" invocations. run_plugin_command splits the key, parses
 * the optional args JSON and dispatches by facility: window and webview queries read and change
 * the Shell's window models, event commands feed Shell::emit and emit_to, and notification, dialog
 * and every other facility get fixed answers. Every answer is JSON text or an error text.
 * PluginState only carries the listener id counter; it is atomic, so concurrent listen calls still
 * get distinct ids.
 */
#include "platform/shell/headless/plugin_commands.h"

#include <string_view>

#include "context/window_capability.h"
#include "json/json.h"

namespace quillet::shell::headless {
namespace {

struct Key {
  std::string_view facility, command;
};

// Example: "plugin:event|emit" gives facility "event" and command "emit". The split is at the
// first '|', so the command may itself contain '|'. A key without the prefix or the bar gives
// nullopt, which the caller reports as "not found".
std::optional<Key> split_key(std::string_view key) {
  constexpr std::string_view prefix = "plugin:";
  if (key.substr(0, prefix.size()) != prefix) return std::nullopt;
  key.remove_prefix(prefix.size());
  size_t bar = key.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return Key{key.substr(0, bar), key.substr(bar + 1)};
}

std::string to_text(const json::Value& v) { return json::to_string(v); }

json::Value monitor_json(const Monitor& m) {
  json::Value v = json::Value::object();
  // There is no monitor name, so the JSON carries name null.
  v.set("name", nullptr);
  v.set("size", json::Value::object({{"width", m.width}, {"height", m.height}}));
  v.set("position", json::Value::object({{"x", m.x}, {"y", m.y}}));
  v.set("scaleFactor", m.scale);
  return v;
}

Result<std::string> window_query(Shell& shell, std::string_view command, const Invocation& inv,
                                 const json::Value& args) {
  // All three answer the primary monitor whatever point or window is asked about, and "null" when
  // there is none.
  if (command == "primary_monitor" || command == "current_monitor" ||
      command == "monitor_from_point") {
    auto m = shell.primary_monitor();
    if (!m) return std::move(m).take_error();
    return *m ? to_text(monitor_json(**m)) : std::string("null");
  }
  if (command == "available_monitors") {
    auto m = shell.primary_monitor();
    if (!m) return std::move(m).take_error();
    json::Value list = json::Value::array();
    if (*m) list.push_back(monitor_json(**m));
    return to_text(list);
  }
  if (command == "get_all_windows" || command == "get_all_webviews") {
    json::Value list = json::Value::array();
    for (const auto& w : shell.windows()) list.push_back(w.label);
    return to_text(list);
  }
  // No pointer exists, so the cursor always sits at the origin.
  if (command == "cursor_position") return std::string(R"({"x":0.0,"y":0.0})");

  // The rest ask about one window: the one named, else the caller.
  auto label_arg = args["label"].get_string();
  std::string label = label_arg ? std::string(*label_arg) : inv.window;
  auto state = shell.window_state(label);
  if (!state) return fail("window not found: " + label);
  if (command == "internal_toggle_maximize") {
    Status s = state->maximized ? shell.unmaximize(label) : shell.maximize(label);
    if (!s) return std::move(s).take_error();
    return std::string("null");
  }
  // Falls back to 1.0 when the monitor query fails or finds no monitor.
  double scale = 1.0;
  if (auto m = shell.primary_monitor(); m && *m) scale = (*m)->scale;
  if (command == "is_maximized") return to_text(state->maximized);
  if (command == "is_minimized") return to_text(state->minimized);
  if (command == "is_focused") return to_text(state->focused);
  if (command == "is_visible") return to_text(state->visible);
  if (command == "is_fullscreen") return to_text(false);
  if (command == "is_enabled") return to_text(true);
  if (command == "is_decorated" || command == "is_resizable" || command == "is_closable" ||
      command == "is_maximizable" || command == "is_minimizable" || command == "is_always_on_top") {
    // The model keeps no configuration flags: answer as the desktop's defaults.
    return to_text(command != "is_always_on_top");
  }
  if (command == "title") return to_text(state->title);
  if (command == "scale_factor") return to_text(scale);
  if (command == "inner_size" || command == "outer_size" || command == "webview_size") {
    return to_text(json::Value::object({{"width", state->width}, {"height", state->height}}));
  }
  if (command == "inner_position" || command == "outer_position" || command == "webview_position") {
    return to_text(json::Value::object({{"x", state->x}, {"y", state->y}}));
  }
  if (command == "theme") return std::string("\"light\"");
  // Granted queries with no meaning without a screen (activity_name, ...).
  return std::string("null");
}

Result<std::string> event_command(Shell& shell, PluginState& state, std::string_view command,
                                  const json::Value& args) {
  // Ids count up from 1 and no listener is recorded, because every event already goes to every
  // socket client. For the same reason unlisten has nothing to undo.
  if (command == "listen") return to_text(state.next_listener_id++);
  if (command == "unlisten") return std::string("null");
  auto event = args["event"].get_string();
  if (!event) return fail("missing event name");
  std::string payload = to_text(args["payload"]);
  if (command == "emit") {
    shell.emit(std::string(*event), payload);
    return std::string("null");
  }
  // emit_to: the target is a label or {"kind":..., "label":...}.
  const json::Value& target = args["target"];
  // A bare string target is the label. Otherwise the "label" field of a target object is used,
  // whatever its "kind".
  auto label = target.is_string() ? target.get_string() : target["label"].get_string();
  if (!label) return fail("missing event target");
  Status s = shell.emit_to(std::string(*label), std::string(*event), payload);
  if (!s) return std::move(s).take_error();
  return std::string("null");
}

Result<std::string> notification_command(std::string_view command) {
  // Notifications always count as permitted and nothing is ever shown, so the lists are empty.
  if (command == "is_permission_granted") return std::string("true");
  if (command == "request_permission" || command == "permission_state" ||
      command == "check_permissions") {
    return std::string("\"granted\"");
  }
  if (command == "get_active" || command == "get_pending" || command == "list_channels") {
    return std::string("[]");
  }
  return std::string("null");
}

}  // namespace

bool default_plugin_grant(const std::string& label, const std::string& key) {
  return context::capability_allows(key, label);
}

// Args that are missing or fail to parse leave args as a default json::Value rather than failing
// the call, so per-command checks such as the missing event name decide what happens.
Result<std::string> run_plugin_command(Shell& shell, PluginState& state, const Invocation& inv) {
  auto k = split_key(inv.command);
  if (!k) return fail("Command " + inv.command + " not found");
  json::Value args;
  if (inv.args_json) {
    auto parsed = json::parse(*inv.args_json);
    if (parsed) args = std::move(*parsed);
  }
  // Window and webview commands share one set of answers, because a headless window has exactly
  // one page model.
  if (k->facility == "window" || k->facility == "webview") {
    return window_query(shell, k->command, inv, args);
  }
  if (k->facility == "event") return event_command(shell, state, k->command, args);
  if (k->facility == "notification") return notification_command(k->command);
  if (k->facility == "dialog") {
    // A file dialog is cancelled (null); a message is acknowledged.
    return std::string("null");
  }
  // Granted facilities the program has no use for (app, path, menu, tray, ...)
  // answer null, as in the desktop shell.
  return std::string("null");
}

}  // namespace quillet::shell::headless
