/*
 * Implements the Shell interface with in-memory window models and an automation socket instead of
 * real windows. Impl holds the HeadlessState that every part shares, plus the AutomationRequests
 * built on it. Window calls go to WindowModels. Emitted events are parsed as JSON and broadcast to
 * the socket's clients. run() starts the loop once, installs the hooks, creates the first windows,
 * opens the socket, calls setup and drains the main loop, then flushes the clients. Closing a
 * window always goes through the main loop so that the hooks run on the main thread.
 */
#include "platform/shell/headless/headless_shell.h"

#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/log.h"
#include "platform/shell/headless/automation_requests.h"
#include "platform/shell/headless/headless_state.h"

namespace quillet::shell::headless {

using namespace std::chrono_literals;

// Member order matters: state is declared before automation, so automation is built on a complete
// state and is destroyed before it.
struct HeadlessShell::Impl {
  Impl(HeadlessShell& owner, Options options) : state(owner, std::move(options)), automation(state) {}

  HeadlessState state;
  AutomationRequests automation;
};

// A missing label is ignored because an earlier queued close may already have removed the window.
// Destroyed and the exit are raised only when remove() reports that it took the window out.
// Closing the last window ends the run with code 0.
void close_window(HeadlessState& state, const std::string& label) {
  if (!state.windows.has(label)) return;
  const Hooks& hooks = state.hooks;
  if (hooks.on_window_event) hooks.on_window_event(state.shell, label, WindowEvent::CloseRequested);
  bool none_left = false;
  bool removed = state.windows.remove(label, none_left);
  if (removed && hooks.on_window_event) {
    hooks.on_window_event(state.shell, label, WindowEvent::Destroyed);
  }
  if (removed && none_left) state.loop.request_exit(0);
}

HeadlessShell::HeadlessShell(Options options) : impl_(std::make_unique<Impl>(*this, std::move(options))) {}

// Runs after run()'s own bounded close, which makes this call a no-op then. If run() never got
// that far, the limit of zero gives queued lines no time.
HeadlessShell::~HeadlessShell() { impl_->automation.close(0ms); }

void HeadlessShell::emit(const std::string& event, const std::string& payload_json) {
  // An empty payload text is sent as JSON null. Because emit returns nothing, bad JSON can only be
  // logged, and the event is dropped.
  auto payload = json::parse(payload_json.empty() ? "null" : payload_json);
  if (!payload) {
    log::get(log::CORE)->error("event {} not sent: invalid JSON payload: {}", event, payload.error());
    return;
  }
  impl_->automation.broadcast_event(event, *payload, nullptr);
}

Status HeadlessShell::emit_to(const std::string& label, const std::string& event,
                              const std::string& payload_json) {
  // The window is checked first, so an unknown label is reported even when the payload is also
  // invalid.
  if (!has_window(label)) return fail(window_missing(label));
  auto payload = json::parse(payload_json.empty() ? "null" : payload_json);
  if (!payload) return fail("invalid JSON payload: " + payload.error());
  impl_->automation.broadcast_event(event, *payload, &label);
  return {};
}

bool HeadlessShell::has_window(const std::string& label) { return impl_->state.windows.has(label); }

Status HeadlessShell::create_window(const WindowConfig& config) {
  // Windows are placed on the options' monitor area even when has_monitor is false.
  return impl_->state.windows.create(config, impl_->state.options.monitor);
}

std::optional<WindowState> HeadlessShell::window_state(const std::string& label) {
  return impl_->state.windows.state(label);
}

std::vector<WindowState> HeadlessShell::windows() { return impl_->state.windows.states(); }

Status HeadlessShell::show(const std::string& label) {
  return impl_->state.windows.with_window(label, [](WindowModel& w) { w.state.visible = true; });
}

Status HeadlessShell::hide(const std::string& label) {
  // Hiding and minimizing both clear focus; showing and unminimizing leave it cleared.
  return impl_->state.windows.with_window(label, [](WindowModel& w) {
    w.state.visible = false;
    w.state.focused = false;
  });
}

Status HeadlessShell::focus(const std::string& label) { return impl_->state.windows.focus(label); }

Status HeadlessShell::minimize(const std::string& label) {
  return impl_->state.windows.with_window(label, [](WindowModel& w) {
    w.state.minimized = true;
    w.state.focused = false;
  });
}

Status HeadlessShell::unminimize(const std::string& label) {
  return impl_->state.windows.with_window(label, [](WindowModel& w) { w.state.minimized = false; });
}

Status HeadlessShell::maximize(const std::string& label) {
  return impl_->state.windows.maximize(label, impl_->state.options.monitor);
}

Status HeadlessShell::unmaximize(const std::string& label) { return impl_->state.windows.unmaximize(label); }

Result<bool> HeadlessShell::is_maximized(const std::string& label) {
  auto state = window_state(label);
  if (!state) return fail(window_missing(label));
  return state->maximized;
}

Status HeadlessShell::close(const std::string& label) {
  // The check here only answers the caller. The window may be gone by the time the posted task
  // runs, and close_window tolerates that.
  if (!has_window(label)) return fail(window_missing(label));
  // Always through the loop: the hook never runs inside the caller's own code.
  impl_->state.loop.post([this, label] { close_window(impl_->state, label); });
  return {};
}

Status HeadlessShell::start_dragging(const std::string& label) {
  // Nobody holds a mouse button here: a drag starts and ends at once.
  return impl_->state.windows.with_window(label, [](WindowModel&) {});
}

Result<Shell::Position> HeadlessShell::outer_position(const std::string& label) {
  auto state = window_state(label);
  if (!state) return fail(window_missing(label));
  return Position{state->x, state->y};
}

Status HeadlessShell::set_outer_position(const std::string& label, int32_t x, int32_t y) {
  return impl_->state.windows.with_window(label, [&](WindowModel& w) {
    w.state.x = x;
    w.state.y = y;
  });
}

Result<std::optional<Monitor>> HeadlessShell::primary_monitor() {
  // Never fails: without a monitor the answer is an empty optional, not an error.
  if (!impl_->state.options.has_monitor) return std::optional<Monitor>();
  return std::optional<Monitor>(impl_->state.options.monitor);
}

void HeadlessShell::post(std::function<void()> fn) { impl_->state.loop.post(std::move(fn)); }

void HeadlessShell::exit(int code) { impl_->state.loop.request_exit(code); }

std::optional<std::filesystem::path> HeadlessShell::automation_socket() const {
  return impl_->automation.socket();
}

// Polls every 20ms. The error_code overload makes a failed existence check count as "gone" instead
// of throwing, so the hold ends.
Status HeadlessShell::preload(const std::vector<WindowConfig>& /*initial_windows*/) {
  if (const auto& hold = impl_->state.options.hold_start) {
    std::error_code ec;
    while (std::filesystem::exists(*hold, ec)) std::this_thread::sleep_for(20ms);
  }
  return {};
}

Result<int> HeadlessShell::run(Hooks hooks, std::vector<WindowConfig> initial_windows) {
  // A second run() fails here because start() has already marked the loop as used.
  if (!impl_->state.loop.start()) return fail("the shell runs only once");
  // The hooks are installed before windows are created and before the socket listens, so every
  // request handled later sees them.
  impl_->state.hooks = std::move(hooks);
  for (const auto& config : initial_windows) {
    auto created = create_window(config);
    if (!created) return fail("cannot create window " + config.label + ": " + created.error());
  }
  if (impl_->state.options.automation_socket) {
    Status listening = impl_->automation.listen(*impl_->state.options.automation_socket);
    if (!listening) return std::move(listening).take_error();
  }
  // setup runs on the calling thread before the loop drains, so tasks it posts wait in the queue
  // until run() starts.
  if (impl_->state.hooks.setup) impl_->state.hooks.setup(*this);
  int code = impl_->state.loop.run();
  // The clients get everything said before the end (the answer to exit_app
  // among it), within a bound, before the socket goes away.
  impl_->automation.close(1s);
  return code;
}

}  // namespace quillet::shell::headless
