/*
 * Turns lines from automation clients into work on the main thread and sends the answers back.
 * on_line runs on the server's I/O thread: it parses each line, answers malformed ones at once
 * with a null id, and posts the rest to the state's loop. There handle_request dispatches to
 * invoke, window_event or the windows list. Every answer goes through a Reply from make_reply,
 * which keeps only its first answer, checks that it is JSON and sends a line with the request's
 * id. server_mu_ guards server_, which is reached from any thread while close can take it away.
 */
#include "platform/shell/headless/automation_requests.h"

#include <atomic>

#include "common/base64.h"
#include "platform/log.h"

namespace quillet::shell::headless {
namespace {

// Builds {"id":…,"ok":<answer>} or {"id":…,"err":"…"}. An ok answer is inserted as raw JSON, and
// an empty one becomes null, so "" gives "ok":null.
std::string reply_line(const json::Value& id, const Result<std::string>& answer) {
  std::string line;
  json::ObjectWriter w(line);
  w.field("id", id);
  if (answer.ok()) w.raw("ok", answer->empty() ? std::string_view("null") : std::string_view(*answer));
  else w.field("err", answer.error());
  w.end();
  return line;
}

}  // namespace

Status AutomationRequests::listen(const std::filesystem::path& path) {
  // The handler runs on the server's I/O thread for every complete line a client sends.
  auto server = AutomationServer::start(
      path, [this](uint64_t client, std::string line) { on_line(client, std::move(line)); });
  if (!server) return fail("cannot open the automation socket: " + server.error());
  std::lock_guard lock(server_mu_);
  server_ = std::move(*server);
  return {};
}

std::optional<std::filesystem::path> AutomationRequests::socket() const {
  std::lock_guard lock(server_mu_);
  if (server_) return server_->path();
  return std::nullopt;
}

void AutomationRequests::close(std::chrono::milliseconds limit) {
  // The server is moved out under the lock and closed outside it. Sends that wait on server_mu_
  // therefore do not wait through the join, and a second call finds nothing to close.
  std::unique_ptr<AutomationServer> server;
  {
    std::lock_guard lock(server_mu_);
    server = std::move(server_);
  }
  if (server) server->close(limit);
}

void AutomationRequests::send_line(uint64_t client, std::string line) {
  std::lock_guard lock(server_mu_);
  if (server_) server_->send(client, std::move(line));
}

void AutomationRequests::broadcast_event(const std::string& event, const json::Value& payload,
                                         const std::string* target) {
  std::string line;
  json::ObjectWriter w(line);
  w.field("event", event).field("payload", payload);
  // A null target marks an event sent to no particular window.
  if (target) w.field("target", *target);
  else w.field("target", nullptr);
  w.end();
  std::lock_guard lock(server_mu_);
  if (server_) server_->broadcast(std::move(line));
}

// An answer channel that takes exactly one answer, from any thread.
Reply AutomationRequests::make_reply(uint64_t client, json::Value id) {
  // The flag is shared by every copy of the reply. exchange returns the earlier value, so only the
  // first call sends and later calls return at once.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [this, client, id = std::move(id), answered](Result<std::string> answer) {
    if (answered->exchange(true)) return;
    // Answers are JSON texts; one that is not would break every client's reader.
    if (answer.ok() && !answer->empty() && !json::parse(*answer)) {
      log::get(log::CORE)->error("invalid JSON in a command answer: {}", *answer);
      answer = fail("the command answered with invalid JSON");
    }
    send_line(client, reply_line(id, answer));
  };
}

void AutomationRequests::on_line(uint64_t client, std::string line) {
  auto request = json::parse(line);
  // A line that does not parse and a parsed value that is not an object are both answered with a
  // null id, since no id can be read.
  if (!request || !request->is_object()) {
    send_line(client, reply_line(nullptr, fail(request ? std::string("a request must be a JSON object")
                                                       : "invalid request: " + request.error())));
    return;
  }
  // The parsed request moves into the task, so handle_request runs on the loop's thread with its
  // own copy.
  state_.loop.post([this, client, r = std::move(*request)]() mutable { handle_request(client, std::move(r)); });
}

void AutomationRequests::handle_request(uint64_t client, json::Value request) {
  json::Value id = request["id"];
  Reply reply = make_reply(client, id);
  // Keys are tried in this order, so a request that has both invoke and window_event is treated as
  // an invoke.
  if (const json::Value* command = request.find("invoke")) {
    handle_invoke(request, *command, std::move(reply));
  } else if (const json::Value* event = request.find("window_event")) {
    handle_window_event(request, *event, std::move(reply));
  } else if (request.find("windows")) {
    reply(windows_json());
  } else {
    reply(fail("unknown request: expected invoke, window_event or windows"));
  }
}

void AutomationRequests::handle_invoke(const json::Value& request, const json::Value& command, Reply reply) {
  if (!command.is_string()) return reply(fail("invoke needs a command name"));
  Invocation inv;
  inv.command = command.as_string();
  const json::Value* window = request.find("window");
  if (window && !window->is_null() && !window->is_string()) {
    return reply(fail("window must be a label"));
  }
  // An absent or null window means "main"; any label must name an existing window.
  inv.window = window && window->is_string() ? window->as_string() : "main";
  if (!state_.windows.has(inv.window)) return reply(fail(window_missing(inv.window)));
  // When bytes is present, args is not read, and the bytes are decoded from base64 into inv.bytes.
  // Otherwise args becomes JSON text in inv.args_json.
  if (const json::Value* bytes = request.find("bytes")) {
    if (!bytes->is_string()) return reply(fail("bytes must be base64 text"));
    auto decoded = base64_decode(bytes->as_string());
    if (!decoded) return reply(fail("invalid base64 payload"));
    inv.bytes = std::string(decoded->begin(), decoded->end());
  } else {
    const json::Value* args = request.find("args");
    // A page always sends an object; no args is the empty one.
    inv.args_json = args ? json::to_string(*args) : std::string("{}");
  }
  inv.reply = reply;

  const Hooks& hooks = state_.hooks;
  // Commands named "plugin:…" run through the plugin table here. The hook, or the default grant,
  // must first allow that command on that window.
  if (inv.command.rfind("plugin:", 0) == 0) {
    bool allowed = hooks.plugin_allowed ? hooks.plugin_allowed(inv.window, inv.command)
                                        : default_plugin_grant(inv.window, inv.command);
    if (!allowed) {
      return reply(fail(inv.command + " not allowed on window \"" + inv.window + "\""));
    }
    return reply(run_plugin_command(state_.shell, plugins_, inv));
  }
  // The name is copied because inv is moved into the hook on the next line.
  std::string name = inv.command;
  // A hook that takes the command returns true and answers through inv.reply later. If the hook is
  // absent or declines, the command is reported as not found.
  bool handled = hooks.on_invoke && hooks.on_invoke(state_.shell, std::move(inv));
  if (!handled) reply(fail("Command " + name + " not found"));
}

void AutomationRequests::handle_window_event(const json::Value& request, const json::Value& event,
                                             Reply reply) {
  const json::Value* window = request.find("window");
  if (!window || !window->is_string()) return reply(fail("window_event needs a window label"));
  const std::string& label = window->as_string();
  if (!event.is_string()) return reply(fail("window_event needs an event name"));
  const std::string& name = event.as_string();
  if (!state_.windows.has(label)) return reply(fail(window_missing(label)));
  const Hooks& hooks = state_.hooks;
  if (name == "close_requested") {
    close_window(state_, label);
  } else if (name == "focus_gained" || name == "focus_lost") {
    // Gaining the focus goes through the model's focus(), and losing it only clears the window's
    // focused flag. The hook is told in both cases.
    bool gained = name == "focus_gained";
    (void)(gained ? state_.windows.focus(label)
                  : state_.windows.with_window(label, [](WindowModel& w) { w.state.focused = false; }));
    if (hooks.on_window_event) {
      hooks.on_window_event(state_.shell, label, gained ? WindowEvent::FocusGained : WindowEvent::FocusLost);
    }
  } else {
    return reply(fail("unknown window event: " + name));
  }
  // A window event that was carried out is answered with null.
  reply(std::string("null"));
}

std::string AutomationRequests::windows_json() {
  std::string out;
  json::ArrayWriter list(out);
  for (const WindowState& s : state_.windows.states()) {
    json::ObjectWriter w(list.next());
    w.field("label", s.label)
        .field("url", s.url)
        .field("title", s.title)
        .field("visible", s.visible)
        .field("minimized", s.minimized)
        .field("maximized", s.maximized)
        .field("focused", s.focused)
        .field("x", s.x)
        .field("y", s.y)
        .field("width", s.width)
        .field("height", s.height)
        .field("always_on_top", s.always_on_top)
        .field("decorations", s.decorations)
        .field("in_taskbar", !s.skip_taskbar)
        .field("transparent", s.transparent)
        .field("shadow", s.shadow)
        .field("resizable", s.resizable)
        .field("maximizable", s.maximizable);
    w.end();
  }
  list.end();
  return out;
}

}  // namespace quillet::shell::headless
