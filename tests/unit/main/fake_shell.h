/*
 * An in-memory Shell used by tests. One mutex guards every record, and the accessors return
 * copies, so tests can read while other threads emit. Each window operation goes through op(),
 * which logs "name label" before it checks fail_operations or looks up the window. Failed calls
 * therefore still appear in operations().
 */
#pragma once
// A small in-memory shell (kept for the tests that still use it; new tests use
// tests/unit/support/fake_shell.h): windows as plain records,
// emitted events and window operations recorded in order, post() run at once.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shell/shell.h"

namespace quillet::testing {

class CoreFakeShell : public shell::Shell {
 public:
  struct Emitted {
    std::string event, payload, target;  // target empty: every window
  };

  // Replaces any window already stored under the label, and the new window is always visible.
  void add_window(const std::string& label, bool minimized = false) {
    std::lock_guard l(m_);
    shell::WindowState w;
    w.label = label;
    w.visible = true;
    w.minimized = minimized;
    windows_[label] = w;
  }

  std::vector<Emitted> emitted() {
    std::lock_guard l(m_);
    return emitted_;
  }
  std::vector<std::string> operations() {
    std::lock_guard l(m_);
    return ops_;
  }
  std::vector<int> exits() {
    std::lock_guard l(m_);
    return exits_;
  }
  // Makes window operations fail (as for a window system that refuses).
  bool fail_operations = false;

  // An empty target marks a broadcast.
  void emit(const std::string& event, const std::string& payload) override {
    std::lock_guard l(m_);
    emitted_.push_back({event, payload, ""});
  }
  // Succeeds for any label, known or not.
  Status emit_to(const std::string& label, const std::string& event,
                 const std::string& payload) override {
    std::lock_guard l(m_);
    emitted_.push_back({event, payload, label});
    return {};
  }
  bool has_window(const std::string& label) override {
    std::lock_guard l(m_);
    return windows_.count(label) > 0;
  }
  // Only the label is taken from the config, and an existing window of that label is reset.
  Status create_window(const shell::WindowConfig& c) override {
    add_window(c.label);
    return {};
  }
  std::optional<shell::WindowState> window_state(const std::string& label) override {
    std::lock_guard l(m_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second;
  }
  std::vector<shell::WindowState> windows() override {
    std::lock_guard l(m_);
    std::vector<shell::WindowState> out;
    for (auto& [k, w] : windows_) out.push_back(w);
    return out;
  }
  Status show(const std::string& l) override { return op("show", l, [](auto& w) { w.visible = true; }); }
  Status hide(const std::string& l) override { return op("hide", l, [](auto& w) { w.visible = false; }); }
  Status focus(const std::string& l) override { return op("focus", l, [](auto& w) { w.focused = true; }); }
  Status minimize(const std::string& l) override {
    return op("minimize", l, [](auto& w) { w.minimized = true; });
  }
  Status unminimize(const std::string& l) override {
    return op("unminimize", l, [](auto& w) { w.minimized = false; });
  }
  Status maximize(const std::string& l) override {
    return op("maximize", l, [](auto& w) { w.maximized = true; });
  }
  Status unmaximize(const std::string& l) override {
    return op("unmaximize", l, [](auto& w) { w.maximized = false; });
  }
  // Reads the model directly, so it is neither logged nor affected by fail_operations.
  Result<bool> is_maximized(const std::string& l) override {
    auto w = window_state(l);
    if (!w) return fail("no window " + l);
    return w->maximized;
  }
  // The window is erased only after op() succeeded. op() has released the mutex by then, so it is
  // taken again here.
  Status close(const std::string& l) override {
    Status s = op("close", l, [](auto&) {});
    if (s) {
      std::lock_guard lock(m_);
      windows_.erase(l);
    }
    return s;
  }
  Status start_dragging(const std::string& l) override { return op("start_dragging", l, [](auto&) {}); }
  Result<Position> outer_position(const std::string& l) override {
    auto w = window_state(l);
    if (!w) return fail("no window " + l);
    return Position{w->x, w->y};
  }
  Status set_outer_position(const std::string& l, int32_t x, int32_t y) override {
    return op("move", l, [&](auto& w) { w.x = x; w.y = y; });
  }
  // Always a single 1920x1080 monitor at scale 1.
  Result<std::optional<shell::Monitor>> primary_monitor() override {
    return std::optional<shell::Monitor>(shell::Monitor{0, 0, 1920, 1080, 1.0});
  }
  // Runs the task at once on the calling thread, before post() returns.
  void post(std::function<void()> fn) override { fn(); }
  // Only records the code, so the tests can check which exits were asked for.
  void exit(int code) override {
    std::lock_guard l(m_);
    exits_.push_back(code);
  }
  Result<int> run(shell::Hooks, std::vector<shell::WindowConfig>) override {
    return fail("the fake shell has no loop");
  }

 private:
  // The change runs under the mutex, after logging and after the fail_operations check. A refused
  // or unknown-window call leaves the model unchanged.
  template <class Fn>
  Status op(const char* name, const std::string& label, Fn&& change) {
    std::lock_guard l(m_);
    ops_.push_back(std::string(name) + " " + label);
    if (fail_operations) return fail("window system refused");
    auto it = windows_.find(label);
    if (it == windows_.end()) return fail("no window " + label);
    change(it->second);
    return {};
  }

  std::mutex m_;
  std::map<std::string, shell::WindowState> windows_;
  std::vector<Emitted> emitted_;
  std::vector<std::string> ops_;
  std::vector<int> exits_;
};

}  // namespace quillet::testing
