#include "platform/shell/headless/headless_shell.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "common/base64.h"
#include "json/json.h"
#include "platform/log.h"
#include "platform/shell/headless/automation_server.h"
#include "platform/shell/headless/plugin_commands.h"

namespace quillet::shell::headless {
namespace {

using namespace std::chrono_literals;

std::string window_missing(const std::string& label) { return "window not found: " + label; }

struct WindowModel {
  WindowConfig config;
  WindowState state;
  // The geometry to go back to when a maximized window is restored.
  int32_t restore_x = 0, restore_y = 0;
  uint32_t restore_width = 0, restore_height = 0;
};

}  // namespace

struct HeadlessShell::Impl {
  explicit Impl(HeadlessShell& owner, Options opts) : self(owner), options(std::move(opts)) {}

  HeadlessShell& self;
  Options options;
  Hooks hooks;

  // The main loop.
  std::mutex loop_mu;
  std::condition_variable loop_cv;
  std::deque<std::function<void()>> queue;
  bool exit_requested = false;
  int exit_code = 0;
  bool finished = false;  // run() has returned; nothing more runs
  bool started = false;

  // The window models, in creation order.
  std::mutex model_mu;
  std::vector<WindowModel> windows;

  std::unique_ptr<AutomationServer> server;
  std::mutex server_mu;  // guards the server pointer against the end of run()
  PluginState plugins;

  // ---- windows ----------------------------------------------------------

  WindowModel* find(const std::string& label) {
    for (auto& w : windows) {
      if (w.state.label == label) return &w;
    }
    return nullptr;
  }

  template <class Fn>
  Status with_window(const std::string& label, Fn&& fn) {
    std::lock_guard lock(model_mu);
    WindowModel* w = find(label);
    if (!w) return fail(window_missing(label));
    fn(*w);
    return {};
  }

  void focus_only(WindowModel& target) {
    for (auto& w : windows) w.state.focused = false;
    target.state.focused = true;
  }

  Status create(const WindowConfig& config) {
    std::lock_guard lock(model_mu);
    if (config.label.empty()) return fail("a window needs a label");
    if (find(config.label)) return fail("a window with label `" + config.label + "` already exists");
    const Monitor& m = options.monitor;
    WindowModel w;
    w.config = config;
    w.state.label = config.label;
    w.state.url = config.url;
    w.state.title = config.title;
    w.state.width = static_cast<uint32_t>(std::lround(std::max(0.0, config.width) * m.scale));
    w.state.height = static_cast<uint32_t>(std::lround(std::max(0.0, config.height) * m.scale));
    if (config.x && config.y) {
      w.state.x = *config.x;
      w.state.y = *config.y;
    } else {
      // Centred on the monitor, where the desktop would put a new window.
      w.state.x = m.x + (static_cast<int32_t>(m.width) - static_cast<int32_t>(w.state.width)) / 2;
      w.state.y = m.y + (static_cast<int32_t>(m.height) - static_cast<int32_t>(w.state.height)) / 2;
    }
    w.state.visible = config.visible;
    w.state.always_on_top = config.always_on_top;
    w.state.decorations = config.decorations;
    w.state.skip_taskbar = config.skip_taskbar;
    w.state.transparent = config.transparent;
    w.state.shadow = config.shadow;
    w.state.resizable = config.resizable;
    w.state.maximizable = config.maximizable;
    windows.push_back(std::move(w));
    if (config.visible && config.focused) focus_only(windows.back());
    return {};
  }

  // The close sequence, on the main thread: the hook hears the request, the
  // window goes, the hook hears it is gone, and the last window ends the run.
  void close_now(const std::string& label) {
    {
      std::lock_guard lock(model_mu);
      if (!find(label)) return;
    }
    if (hooks.on_window_event) hooks.on_window_event(self, label, WindowEvent::CloseRequested);
    bool removed = false, none_left = false;
    {
      std::lock_guard lock(model_mu);
      auto it = std::find_if(windows.begin(), windows.end(),
                             [&](const WindowModel& w) { return w.state.label == label; });
      if (it != windows.end()) {
        windows.erase(it);
        removed = true;
      }
      none_left = windows.empty();
    }
    if (removed && hooks.on_window_event) {
      hooks.on_window_event(self, label, WindowEvent::Destroyed);
    }
    if (removed && none_left) request_exit(0);
  }

  // ---- loop ---------------------------------------------------------------

  void request_exit(int code) {
    {
      std::lock_guard lock(loop_mu);
      if (exit_requested) return;
      exit_requested = true;
      exit_code = code;
    }
    loop_cv.notify_all();
  }

  void post(std::function<void()> fn) {
    {
      std::lock_guard lock(loop_mu);
      if (finished) return;
      queue.push_back(std::move(fn));
    }
    loop_cv.notify_one();
  }

  int loop() {
    while (true) {
      std::function<void()> task;
      {
        std::unique_lock lock(loop_mu);
        loop_cv.wait(lock, [&] { return exit_requested || !queue.empty(); });
        if (exit_requested) return exit_code;
        task = std::move(queue.front());
        queue.pop_front();
      }
      task();
    }
  }

  // ---- automation ---------------------------------------------------------

  void send_line(uint64_t client, std::string line) {
    std::lock_guard lock(server_mu);
    if (server) server->send(client, std::move(line));
  }

  void broadcast_event(const std::string& event, const json::Value& payload,
                       const std::string* target) {
    std::string line;
    json::ObjectWriter w(line);
    w.field("event", event).field("payload", payload);
    if (target) w.field("target", *target);
    else w.field("target", nullptr);
    w.end();
    std::lock_guard lock(server_mu);
    if (server) server->broadcast(std::move(line));
  }

  static std::string reply_line(const json::Value& id, const Result<std::string>& answer) {
    std::string line;
    json::ObjectWriter w(line);
    w.field("id", id);
    if (answer.ok()) w.raw("ok", answer->empty() ? std::string_view("null") : std::string_view(*answer));
    else w.field("err", answer.error());
    w.end();
    return line;
  }

  // An answer channel that takes exactly one answer, from any thread.
  Reply make_reply(uint64_t client, json::Value id) {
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

  void on_line(uint64_t client, std::string line) {
    auto request = json::parse(line);
    if (!request || !request->is_object()) {
      send_line(client, reply_line(nullptr, fail(request ? std::string("a request must be a JSON object")
                                                         : "invalid request: " + request.error())));
      return;
    }
    post([this, client, r = std::move(*request)]() mutable { handle_request(client, std::move(r)); });
  }

  void handle_request(uint64_t client, json::Value request) {
    json::Value id = request["id"];
    Reply reply = make_reply(client, id);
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

  void handle_invoke(const json::Value& request, const json::Value& command, Reply reply) {
    if (!command.is_string()) return reply(fail("invoke needs a command name"));
    Invocation inv;
    inv.command = command.as_string();
    const json::Value* window = request.find("window");
    if (window && !window->is_null() && !window->is_string()) {
      return reply(fail("window must be a label"));
    }
    inv.window = window && window->is_string() ? window->as_string() : "main";
    if (!self.has_window(inv.window)) return reply(fail(window_missing(inv.window)));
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

    if (inv.command.rfind("plugin:", 0) == 0) {
      bool allowed = hooks.plugin_allowed ? hooks.plugin_allowed(inv.window, inv.command)
                                          : default_plugin_grant(inv.window, inv.command);
      if (!allowed) {
        return reply(fail(inv.command + " not allowed on window \"" + inv.window + "\""));
      }
      return reply(run_plugin_command(self, plugins, inv));
    }
    std::string name = inv.command;
    bool handled = hooks.on_invoke && hooks.on_invoke(self, std::move(inv));
    if (!handled) reply(fail("Command " + name + " not found"));
  }

  void handle_window_event(const json::Value& request, const json::Value& event, Reply reply) {
    const json::Value* window = request.find("window");
    if (!window || !window->is_string()) return reply(fail("window_event needs a window label"));
    const std::string& label = window->as_string();
    if (!event.is_string()) return reply(fail("window_event needs an event name"));
    const std::string& name = event.as_string();
    if (!self.has_window(label)) return reply(fail(window_missing(label)));
    if (name == "close_requested") {
      close_now(label);
    } else if (name == "focus_gained" || name == "focus_lost") {
      bool gained = name == "focus_gained";
      (void)with_window(label, [&](WindowModel& w) {
        if (gained) focus_only(w);
        else w.state.focused = false;
      });
      if (hooks.on_window_event) {
        hooks.on_window_event(self, label, gained ? WindowEvent::FocusGained : WindowEvent::FocusLost);
      }
    } else {
      return reply(fail("unknown window event: " + name));
    }
    reply(std::string("null"));
  }

  std::string windows_json() {
    std::string out;
    json::ArrayWriter list(out);
    for (const WindowState& s : self.windows()) {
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
};

// ---- options ----------------------------------------------------------------

Result<Monitor> parse_monitor(std::string_view text) {
  auto bad = [&] {
    return fail("invalid monitor \"" + std::string(text) + "\": expected WxH@S or WxH@S+X+Y");
  };
  Monitor m;
  // The origin, when given, is the last part: "+X+Y" with X and Y signed.
  std::string_view size = text;
  if (size_t plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view origin = text.substr(plus + 1);
    size_t second = origin.find('+');
    if (second == std::string_view::npos) return bad();
    auto parse_i32 = [](std::string_view s, int32_t& out) {
      auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
      return !s.empty() && ec == std::errc() && end == s.data() + s.size();
    };
    if (!parse_i32(origin.substr(0, second), m.x) || !parse_i32(origin.substr(second + 1), m.y)) {
      return bad();
    }
    size = text.substr(0, plus);
  }
  size_t x = size.find('x');
  if (x == std::string_view::npos) return bad();
  size_t at = size.find('@', x);
  std::string_view w = size.substr(0, x);
  std::string_view h = size.substr(x + 1, at == std::string_view::npos ? std::string_view::npos : at - x - 1);
  auto parse_u32 = [](std::string_view s, uint32_t& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && out > 0;
  };
  if (!parse_u32(w, m.width) || !parse_u32(h, m.height)) return bad();
  if (at != std::string_view::npos) {
    std::string_view s = size.substr(at + 1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), m.scale);
    if (ec != std::errc() || end != s.data() + s.size() || !(m.scale > 0) || !std::isfinite(m.scale)) {
      return bad();
    }
  }
  return m;
}

Result<CommandLine> parse_command_line(int argc, const char* const* argv) {
  CommandLine out;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value_of = [&](std::string_view name) -> std::optional<Result<std::string>> {
      if (i == 0) return std::nullopt;
      if (arg == name) {
        if (i + 1 >= argc) return Result<std::string>(fail(std::string(name) + " needs a value"));
        return Result<std::string>(std::string(argv[++i]));
      }
      if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
        return Result<std::string>(std::string(arg.substr(name.size() + 1)));
      }
      return std::nullopt;
    };
    if (auto socket = value_of("--automation-socket")) {
      if (!*socket) return std::move(*socket).take_error();
      if ((*socket)->empty()) return fail("--automation-socket needs a path");
      out.options.automation_socket = std::filesystem::path(**socket);
    } else if (auto monitor = value_of("--monitor")) {
      if (!*monitor) return std::move(*monitor).take_error();
      if (**monitor == "none") {
        out.options.has_monitor = false;
        continue;
      }
      out.options.has_monitor = true;
      auto parsed = parse_monitor(**monitor);
      if (!parsed) return std::move(parsed).take_error();
      out.options.monitor = *parsed;
    } else {
      out.args.emplace_back(arg);
    }
  }
  return out;
}

// ---- the shell ----------------------------------------------------------------

HeadlessShell::HeadlessShell(Options options) : impl_(std::make_unique<Impl>(*this, std::move(options))) {}

HeadlessShell::~HeadlessShell() {
  std::unique_ptr<AutomationServer> server;
  {
    std::lock_guard lock(impl_->server_mu);
    server = std::move(impl_->server);
  }
  if (server) server->close(0ms);
}

void HeadlessShell::emit(const std::string& event, const std::string& payload_json) {
  auto payload = json::parse(payload_json.empty() ? "null" : payload_json);
  if (!payload) {
    log::get(log::CORE)->error("event {} not sent: invalid JSON payload: {}", event, payload.error());
    return;
  }
  impl_->broadcast_event(event, *payload, nullptr);
}

Status HeadlessShell::emit_to(const std::string& label, const std::string& event,
                              const std::string& payload_json) {
  if (!has_window(label)) return fail(window_missing(label));
  auto payload = json::parse(payload_json.empty() ? "null" : payload_json);
  if (!payload) return fail("invalid JSON payload: " + payload.error());
  impl_->broadcast_event(event, *payload, &label);
  return {};
}

bool HeadlessShell::has_window(const std::string& label) {
  std::lock_guard lock(impl_->model_mu);
  return impl_->find(label) != nullptr;
}

Status HeadlessShell::create_window(const WindowConfig& config) { return impl_->create(config); }

std::optional<WindowState> HeadlessShell::window_state(const std::string& label) {
  std::lock_guard lock(impl_->model_mu);
  if (auto* w = impl_->find(label)) return w->state;
  return std::nullopt;
}

std::vector<WindowState> HeadlessShell::windows() {
  std::lock_guard lock(impl_->model_mu);
  std::vector<WindowState> out;
  out.reserve(impl_->windows.size());
  for (const auto& w : impl_->windows) out.push_back(w.state);
  return out;
}

Status HeadlessShell::show(const std::string& label) {
  return impl_->with_window(label, [](WindowModel& w) { w.state.visible = true; });
}

Status HeadlessShell::hide(const std::string& label) {
  return impl_->with_window(label, [](WindowModel& w) {
    w.state.visible = false;
    w.state.focused = false;
  });
}

Status HeadlessShell::focus(const std::string& label) {
  return impl_->with_window(label, [this](WindowModel& w) { impl_->focus_only(w); });
}

Status HeadlessShell::minimize(const std::string& label) {
  return impl_->with_window(label, [](WindowModel& w) {
    w.state.minimized = true;
    w.state.focused = false;
  });
}

Status HeadlessShell::unminimize(const std::string& label) {
  return impl_->with_window(label, [](WindowModel& w) { w.state.minimized = false; });
}

Status HeadlessShell::maximize(const std::string& label) {
  const Monitor m = impl_->options.monitor;
  return impl_->with_window(label, [&](WindowModel& w) {
    if (w.state.maximized) return;
    w.restore_x = w.state.x;
    w.restore_y = w.state.y;
    w.restore_width = w.state.width;
    w.restore_height = w.state.height;
    w.state.maximized = true;
    w.state.x = m.x;
    w.state.y = m.y;
    w.state.width = m.width;
    w.state.height = m.height;
  });
}

Status HeadlessShell::unmaximize(const std::string& label) {
  return impl_->with_window(label, [](WindowModel& w) {
    if (!w.state.maximized) return;
    w.state.maximized = false;
    w.state.x = w.restore_x;
    w.state.y = w.restore_y;
    w.state.width = w.restore_width;
    w.state.height = w.restore_height;
  });
}

Result<bool> HeadlessShell::is_maximized(const std::string& label) {
  auto state = window_state(label);
  if (!state) return fail(window_missing(label));
  return state->maximized;
}

Status HeadlessShell::close(const std::string& label) {
  if (!has_window(label)) return fail(window_missing(label));
  // Always through the loop: the hook never runs inside the caller's own code.
  impl_->post([this, label] { impl_->close_now(label); });
  return {};
}

Status HeadlessShell::start_dragging(const std::string& label) {
  // Nobody holds a mouse button here: a drag starts and ends at once.
  return impl_->with_window(label, [](WindowModel&) {});
}

Result<Shell::Position> HeadlessShell::outer_position(const std::string& label) {
  auto state = window_state(label);
  if (!state) return fail(window_missing(label));
  return Position{state->x, state->y};
}

Status HeadlessShell::set_outer_position(const std::string& label, int32_t x, int32_t y) {
  return impl_->with_window(label, [&](WindowModel& w) {
    w.state.x = x;
    w.state.y = y;
  });
}

Result<std::optional<Monitor>> HeadlessShell::primary_monitor() {
  if (!impl_->options.has_monitor) return std::optional<Monitor>();
  return std::optional<Monitor>(impl_->options.monitor);
}

void HeadlessShell::post(std::function<void()> fn) { impl_->post(std::move(fn)); }

void HeadlessShell::exit(int code) { impl_->request_exit(code); }

std::optional<std::filesystem::path> HeadlessShell::automation_socket() const {
  std::lock_guard lock(impl_->server_mu);
  if (impl_->server) return impl_->server->path();
  return std::nullopt;
}

Result<int> HeadlessShell::run(Hooks hooks, std::vector<WindowConfig> initial_windows) {
  {
    std::lock_guard lock(impl_->loop_mu);
    if (impl_->started) return fail("the shell runs only once");
    impl_->started = true;
  }
  impl_->hooks = std::move(hooks);
  for (const auto& config : initial_windows) {
    auto created = create_window(config);
    if (!created) return fail("cannot create window " + config.label + ": " + created.error());
  }
  if (impl_->options.automation_socket) {
    auto server = AutomationServer::start(
        *impl_->options.automation_socket,
        [impl = impl_.get()](uint64_t client, std::string line) { impl->on_line(client, std::move(line)); });
    if (!server) return fail("cannot open the automation socket: " + server.error());
    std::lock_guard lock(impl_->server_mu);
    impl_->server = std::move(*server);
  }
  if (impl_->hooks.setup) impl_->hooks.setup(*this);
  int code = impl_->loop();
  {
    std::lock_guard lock(impl_->loop_mu);
    impl_->finished = true;
    impl_->queue.clear();
  }
  // The clients get everything said before the end (the answer to exit_app
  // among it), within a bound, before the socket goes away.
  std::unique_ptr<AutomationServer> server;
  {
    std::lock_guard lock(impl_->server_mu);
    server = std::move(impl_->server);
  }
  if (server) server->close(1s);
  return code;
}

}  // namespace quillet::shell::headless
