/*
 * Turns each page's script messages on the "quillet" handler into invocations and sends back their
 * answers. A message is an array [kind, command, args]. A command that starts with "plugin:" is
 * checked against the window's capability and then answered here by its facility; any other
 * command goes to the application's on_invoke hook. Each answer goes back to the page as an array
 * ["ok" or "err", text] through WebKit's reply, on the main thread. make_content_manager wires one
 * web view to this path and passes the ShellState as signal data, so the state must outlive every
 * content manager it makes.
 */
#include "platform/shell/gtk/page_bridge.h"

#include <filesystem>
#include <string_view>

#include "context/global_scripts.h"
#include "context/window_capability.h"
#include "platform/shell/gtk/page_delivery.h"
#include "platform/shell/gtk/plugin_families.h"
#include "platform/shell/gtk/plugin_json.h"

namespace quillet::shell::gtk {
namespace {

// Must match the detail of the signal connected in make_content_manager.
constexpr const char* kHandler = "quillet";

// Lets unique_ptr free strings that GLib allocated.
struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFreeDeleter>;

// Takes ownership of a GLib string, copies it and frees it; null gives an empty string.
std::string to_std(char* owned) {
  GString holder(owned);
  return owned ? std::string(owned) : std::string();
}

// A linear search for the window whose web view uses CONTENT; an empty label when no window
// matches.
std::string label_of(ShellState& state, WebKitUserContentManager* content) {
  for (auto& [label, window] : state.windows) {
    if (window->content == content) return label;
  }
  return {};
}

// --- the families of a few lines -------------------------------------------

void plugin_event(ShellState& state, const std::string& command, PluginArgs& args,
                  Invocation& invocation) {
  // A missing payload becomes the JSON literal null; raw passes the payload on as JSON text
  // without rebuilding it.
  std::string event = args.string("event").value_or("");
  std::string payload = args.raw("payload").value_or("null");
  if (command == "emit") {
    deliver_all(state, event, payload);
  } else if (command == "emit_to") {
    std::string target = args.string("target").value_or("");
    // An unknown target is dropped, and the call is still answered null.
    if (Window* window = state.find(target)) deliver(*window, event, payload);
  }
  invocation.reply(std::string("null"));
}

void plugin_app(ShellState& state, const std::string& command, Invocation& invocation) {
  const Options& options = state.options;
  if (command == "name") return invocation.reply(json_string(options.app_name));
  if (command == "version" || command == "shell_version") {
    return invocation.reply(json_string(options.app_version));
  }
  if (command == "identifier") return invocation.reply(json_string(options.app_identifier));
  if (command == "supports_multiple_windows") return invocation.reply(std::string("true"));
  invocation.reply(std::string("null"));
}

// Works on the path's text alone, except resolve, which puts the process's current directory in
// front of a relative path. Example: dirname of "a/b.txt" is "a", and of "b.txt" is "".
Result<std::string> plugin_path(const std::string& command, PluginArgs& args) {
  std::filesystem::path path(args.string("path").value_or(""));
  if (command == "basename") return json_string(path.filename().string());
  if (command == "dirname") return json_string(path.parent_path().string());
  if (command == "extname") {
    std::string extension = path.extension().string();
    // Drops the leading dot: "notes.txt" gives "txt", "a.tar.gz" gives "gz", and a name without an
    // extension gives "".
    return json_string(extension.empty() ? extension : extension.substr(1));
  }
  if (command == "is_absolute") return std::string(path.is_absolute() ? "true" : "false");
  if (command == "normalize") return json_string(path.lexically_normal().string());
  if (command == "resolve") return json_string(std::filesystem::absolute(path).lexically_normal().string());
  return std::string("null");
}

// --- invocations -------------------------------------------------------------

// Shell commands read their arguments with the JavaScript engine of the
// message itself (a context of our own in this process would disturb the
// web views).
void handle_plugin(ShellState& state, JSCContext* js, Invocation invocation) {
  // The check uses the full command, prefix included, and runs before any argument is read.
  if (!context::capability_allows(invocation.command, invocation.window)) {
    invocation.reply(fail(invocation.command + " not allowed on window \"" + invocation.window +
                          "\""));
    return;
  }
  // An invocation of kind "bytes" has no args_json, so it reads as an empty object.
  PluginArgs args(js, invocation.args_json.value_or("{}"));
  std::string_view key = invocation.command;
  // The caller has already checked that the command starts with the 7 characters "plugin:".
  // Example: "plugin:window|title" gives facility "window" and command "title"; "plugin:app" gives
  // command "".
  key.remove_prefix(7);  // "plugin:"
  size_t bar = key.find('|');
  std::string facility(key.substr(0, bar));
  std::string command(bar == std::string_view::npos ? "" : key.substr(bar + 1));
  if (facility == "event") return plugin_event(state, command, args, invocation);
  if (facility == "window" || facility == "webview") return plugin_window(state, command, args, invocation);
  // The dialog takes the invocation by value, because the reply is answered only after the user
  // closes the dialog.
  if (facility == "dialog") return plugin_dialog(state, command, args, std::move(invocation));
  if (facility == "notification") return plugin_notification(state, command, args, invocation);
  if (facility == "app") return plugin_app(state, command, invocation);
  if (facility == "path") return invocation.reply(plugin_path(command, args));
  // Granted facilities this program has no use for answer null.
  invocation.reply(std::string("null"));
}

void handle_message(ShellState& state, WebKitUserContentManager* content, JSCValue* message,
                    WebKitScriptMessageReply* reply) {
  // The reply and the context are referenced here and released in send, so each invocation must be
  // answered exactly once.
  webkit_script_message_reply_ref(reply);
  JSCContext* js = jsc_value_get_context(message);
  g_object_ref(js);
  // The answer may come from any thread; it is handed back on the main thread.
  auto answer = [&state, reply, js](Result<std::string> result) {
    std::string kind = result.ok() ? "ok" : "err";
    std::string text = result.ok() ? std::move(result).value() : result.error();
    // Captures copies of kind and text, so it can run after answer has returned. Example: an ok
    // result "true" reaches the page as ["ok","true"].
    auto send = [reply, js, kind, text] {
      JSCValue* value = jsc_value_new_array(js, G_TYPE_STRING, kind.c_str(), G_TYPE_STRING,
                                            text.c_str(), G_TYPE_NONE);
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    };
    if (state.main.is_current()) {
      send();
    } else {
      MainThread::post(send);
    }
  };

  // A missing or non-string element reads as "".
  auto field = [&](unsigned index) {
    JSCValue* item = jsc_value_object_get_property_at_index(message, index);
    std::string text = item && jsc_value_is_string(item) ? to_std(jsc_value_to_string(item)) : "";
    if (item) g_object_unref(item);
    return text;
  };
  // answer is defined before this check, so even a malformed message releases its references.
  if (!jsc_value_is_array(message)) {
    answer(fail("malformed invocation"));
    return;
  }
  std::string kind = field(0);
  Invocation invocation;
  invocation.command = field(1);
  invocation.window = label_of(state, content);
  if (kind == "bytes") {
    invocation.bytes = field(2);  // base64 text; the command surface refuses it for keyed arguments
  } else {
    invocation.args_json = field(2);
  }
  invocation.reply = answer;

  if (invocation.command.rfind("plugin:", 0) == 0) {
    handle_plugin(state, js, std::move(invocation));
    return;
  }
  std::string command = invocation.command;
  // With no hook, or a hook that returns false, the page gets "Command <name> not found"; a hook
  // that returns true has taken on answering the invocation. The command name is copied beforehand
  // because the invocation is moved into the hook.
  bool handled = state.hooks.on_invoke && state.hooks.on_invoke(state.shell, std::move(invocation));
  if (!handled) answer(fail("Command " + command + " not found"));
}

gboolean on_script_message(WebKitUserContentManager* content, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  handle_message(*static_cast<ShellState*>(data), content, message, reply);
  // TRUE marks the message as handled; its reply is given through answer, possibly later.
  return TRUE;
}

}  // namespace

// Only the top frame gets the scripts, which are injected at document start: the bridge script for
// LABEL first, then each global script.
WebKitUserContentManager* make_content_manager(ShellState& state, const std::string& label) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto add = [&](const std::string& source) {
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // The manager keeps its own reference to the script, so this one is dropped.
    webkit_user_script_unref(script);
  };
  add(context::bridge_script(label));
  for (std::string_view script : context::global_scripts()) add(std::string(script));
  // A null world name registers the handler in the page's default script world.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler,
                                                                         nullptr);
  // The state is the signal's data, so it must outlive the content manager.
  g_signal_connect(content, "script-message-with-reply-received::quillet",
                   G_CALLBACK(&on_script_message), &state);
  return content;
}

}  // namespace quillet::shell::gtk
