/*
 * Stands in for the shell in unit tests, keeping windows as a vector of WindowState records and
 * appending every emitted event and every window operation under one mutex, with a condition
 * variable to wake waiters. Every window operation that changes or closes a window, moves it or
 * starts dragging goes through op(), which logs the operation before checking the failure switch
 * and the label. Refused and unknown-window calls therefore still appear in operations(). close()
 * and an Inline post() take the lock only to read state and then call the hook or task with it
 * released, so these callbacks may call back into the shell.
 */
#pragma once
// A shell for unit tests (header-only): windows as plain records, every emitted
// event and every window operation recorded in order, a configurable monitor,
// and post() run at once (default) or queued until the test runs the queue.
// Thread-safe: tasks of the runtime may emit while the test reads.
//
//   quillet::test::FakeShell shell;
//   shell.add_window("main");
//   shell.set_post_mode(FakeShell::PostMode::Queued);
//   ... code under test ...
//   shell.run_posted();                        // what was posted to the "main thread"
//   auto e = shell.wait_for_event("transfer_complete");
//   EXPECT_EQ(shell.operations(), (std::vector<std::string>{"show main", "focus main"}));

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/shell.h"

namespace quillet::test {

class FakeShell : public shell::Shell {
 public:
  // One record per emit or emit_to call; defaulted equality lets tests compare whole vectors.
  struct Emitted {
    std::string event;
    std::string payload;               // the JSON text as given
    std::optional<std::string> target; // none: every window
    bool operator==(const Emitted&) const = default;
  };
  // Inline runs a posted task at once on the caller's thread; Queued holds it until run_posted().
  enum class PostMode { Inline, Queued };

  // ---- set-up -----------------------------------------------------------------

  // Adds (or replaces) a window.
  void add_window(const std::string& label, bool visible = true, bool minimized = false) {
    shell::WindowState state;
    state.label = label;
    state.visible = visible;
    state.minimized = minimized;
    put_window(state);
  }
  void put_window(const shell::WindowState& state) {
    std::lock_guard lock(mu_);
    // A replaced window keeps its place, so windows() lists labels in first-added order.
    auto it = find(state.label);
    if (it != windows_.end()) *it = state;
    else windows_.push_back(state);
  }
  void set_monitor(std::optional<shell::Monitor> monitor) {
    std::lock_guard lock(mu_);
    monitor_ = monitor;
  }
  void set_post_mode(PostMode mode) {
    std::lock_guard lock(mu_);
    post_mode_ = mode;
  }
  // Every window operation fails with "window system refused" (a refusing window system).
  void set_fail_operations(bool fail_all) {
    std::lock_guard lock(mu_);
    fail_operations_ = fail_all;
  }
  // Hooks used by close(): the window-event hook hears CloseRequested, then
  // Destroyed, as from a real shell. Set them to drive the application's hooks.
  void set_hooks(shell::Hooks hooks) {
    std::lock_guard lock(mu_);
    hooks_ = std::move(hooks);
  }

  // ---- what happened ------------------------------------------------------------

  std::vector<Emitted> emitted() {
    std::lock_guard lock(mu_);
    return emitted_;
  }
  // Copies the list under the lock through emitted(), then filters the copy with the lock
  // released.
  std::vector<Emitted> emitted_named(const std::string& event) {
    std::vector<Emitted> out;
    for (auto& e : emitted())
      if (e.event == event) out.push_back(e);
    return out;
  }
  // Window operations as "<operation> <label>" in call order ("show main",
  // "move floating 10 20", "close floating", "create updates").
  std::vector<std::string> operations() {
    std::lock_guard lock(mu_);
    return operations_;
  }
  std::vector<int> exit_codes() {
    std::lock_guard lock(mu_);
    return exits_;
  }
  // Waits for an event NAME that no earlier wait_for_event returned.
  std::optional<Emitted> wait_for_event(const std::string& name,
                                        std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mu_);
    std::optional<Emitted> found;
    // Matches the Nth event of this name, where N is how many earlier waits returned one. After
    // two successful waits for "x", for example, the third "x" is returned. The predicate runs at
    // once and after each notify, so events emitted before the call count. operator[] inserts a
    // zero count for a new name.
    cv_.wait_for(lock, limit, [&] {
      size_t seen = 0;
      for (const auto& e : emitted_) {
        if (e.event != name) continue;
        if (seen++ == consumed_[name]) {
          found = e;
          return true;
        }
      }
      return false;
    });
    // Counts only a found event; on timeout the count stays and nullopt is returned.
    if (found) ++consumed_[name];
    return found;
  }
  // Runs what post() queued (and what those tasks post in turn); how many ran.
  size_t run_posted() {
    size_t count = 0;
    while (true) {
      std::function<void()> task;
      {
        std::lock_guard lock(mu_);
        // The lock covers only the pop, so a task may post again, and the loop runs such tasks in
        // the same call.
        if (posted_.empty()) return count;
        task = std::move(posted_.front());
        posted_.pop_front();
      }
      task();
      ++count;
    }
  }
  size_t posted_count() {
    std::lock_guard lock(mu_);
    return posted_.size();
  }

  // ---- shell::Shell -------------------------------------------------------------

  void emit(const std::string& event, const std::string& payload_json) override {
    std::lock_guard lock(mu_);
    // Untargeted emits never fail, even when there are no windows.
    emitted_.push_back({event, payload_json, std::nullopt});
    cv_.notify_all();
  }
  Status emit_to(const std::string& label, const std::string& event,
                 const std::string& payload_json) override {
    std::lock_guard lock(mu_);
    // An unknown label fails without recording the event; emit_to is never listed in operations().
    if (find(label) == windows_.end()) return fail("window not found: " + label);
    emitted_.push_back({event, payload_json, label});
    cv_.notify_all();
    return {};
  }
  bool has_window(const std::string& label) override {
    std::lock_guard lock(mu_);
    return find(label) != windows_.end();
  }
  Status create_window(const shell::WindowConfig& config) override {
    std::lock_guard lock(mu_);
    // Recorded before the refusal and duplicate checks, so failed creates still show up.
    operations_.push_back("create " + config.label);
    if (fail_operations_) return fail("window system refused");
    if (find(config.label) != windows_.end()) {
      return fail("a window with label `" + config.label + "` already exists");
    }
    shell::WindowState state;
    state.label = config.label;
    state.url = config.url;
    state.title = config.title;
    state.visible = config.visible;
    // A hidden window never starts focused. Unlike focus(), other windows keep their focused flag.
    state.focused = config.visible && config.focused;
    state.width = static_cast<uint32_t>(config.width);
    state.height = static_cast<uint32_t>(config.height);
    // An unset position becomes 0.
    state.x = config.x.value_or(0);
    state.y = config.y.value_or(0);
    state.always_on_top = config.always_on_top;
    state.decorations = config.decorations;
    state.skip_taskbar = config.skip_taskbar;
    state.transparent = config.transparent;
    state.shadow = config.shadow;
    state.resizable = config.resizable;
    state.maximizable = config.maximizable;
    windows_.push_back(state);
    return {};
  }
  std::optional<shell::WindowState> window_state(const std::string& label) override {
    std::lock_guard lock(mu_);
    auto it = find(label);
    if (it == windows_.end()) return std::nullopt;
    return *it;
  }
  std::vector<shell::WindowState> windows() override {
    std::lock_guard lock(mu_);
    return windows_;
  }
  Status show(const std::string& l) override { return op("show", l, [](auto& w) { w.visible = true; }); }
  Status hide(const std::string& l) override { return op("hide", l, [](auto& w) { w.visible = false; }); }
  Status focus(const std::string& l) override {
    // The lambda runs inside op() with mu_ held, so clearing every window's flag is done under the
    // lock.
    return op("focus", l, [this](auto& w) {
      for (auto& other : windows_) other.focused = false;
      w.focused = true;
    });
  }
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
  // Read-only queries bypass op(): they record nothing and ignore set_fail_operations.
  Result<bool> is_maximized(const std::string& label) override {
    auto w = window_state(label);
    if (!w) return fail("window not found: " + label);
    return w->maximized;
  }
  // Records the request; the hook hears CloseRequested and Destroyed around the
  // removal, at once (not through post()).
  Status close(const std::string& label) override {
    // The no-op change still records the call and checks refusal and existence; on failure no hook
    // is called.
    Status s = op("close", label, [](auto&) {});
    if (!s) return s;
    std::function<void(shell::Shell&, const std::string&, shell::WindowEvent)> hook;
    {
      std::lock_guard lock(mu_);
      // The hook is copied under the lock but called without it, since a hook that calls back into
      // the shell would otherwise block on the same std::mutex.
      hook = hooks_.on_window_event;
    }
    // CloseRequested is heard while the window is still listed.
    if (hook) hook(*this, label, shell::WindowEvent::CloseRequested);
    bool removed = false;
    {
      std::lock_guard lock(mu_);
      auto it = find(label);
      // If the window is already gone by now, for example because the hook closed it, Destroyed is
      // not sent from here.
      if (it != windows_.end()) {
        windows_.erase(it);
        removed = true;
      }
    }
    if (removed && hook) hook(*this, label, shell::WindowEvent::Destroyed);
    return {};
  }
  Status start_dragging(const std::string& l) override { return op("start_dragging", l, [](auto&) {}); }
  Result<Position> outer_position(const std::string& label) override {
    auto w = window_state(label);
    if (!w) return fail("window not found: " + label);
    return Position{w->x, w->y};
  }
  Status set_outer_position(const std::string& l, int32_t x, int32_t y) override {
    // The coordinates are appended to the record, e.g. set_outer_position("floating", 10, 20) logs
    // "move floating 10 20".
    return op("move", l, [&](auto& w) {
      w.x = x;
      w.y = y;
    }, " " + std::to_string(x) + " " + std::to_string(y));
  }
  Result<std::optional<shell::Monitor>> primary_monitor() override {
    std::lock_guard lock(mu_);
    // set_monitor(std::nullopt) makes this succeed with no monitor rather than fail.
    return monitor_;
  }
  void post(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      // The lock is held only for the mode check; in Inline mode fn runs after it is released.
      if (post_mode_ == PostMode::Queued) {
        posted_.push_back(std::move(fn));
        return;
      }
    }
    fn();
  }
  // Only recorded; nothing stops and later calls keep working.
  void exit(int code) override {
    std::lock_guard lock(mu_);
    exits_.push_back(code);
  }
  Result<int> run(shell::Hooks, std::vector<shell::WindowConfig>) override {
    // The fake has no event loop, so this always fails.
    return fail("the fake shell has no event loop");
  }

 private:
  // Linear search by label; the caller must hold mu_. The iterator is invalidated by later
  // push_back or erase.
  std::vector<shell::WindowState>::iterator find(const std::string& label) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it)
      if (it->label == label) return it;
    return windows_.end();
  }
  template <class Fn>
  Status op(const char* name, const std::string& label, Fn&& change, const std::string& extra = "") {
    std::lock_guard lock(mu_);
    operations_.push_back(std::string(name) + " " + label + extra);
    if (fail_operations_) return fail("window system refused");
    auto it = find(label);
    if (it == windows_.end()) return fail("window not found: " + label);
    change(*it);
    return {};
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<shell::WindowState> windows_;
  std::vector<Emitted> emitted_;
  // Per event name, how many events wait_for_event has already returned.
  std::map<std::string, size_t> consumed_;
  std::vector<std::string> operations_;
  std::vector<int> exits_;
  std::deque<std::function<void()>> posted_;
  // A primary monitor is reported unless a test clears or replaces it.
  std::optional<shell::Monitor> monitor_ = shell::Monitor{0, 0, 1920, 1080, 1.0};
  PostMode post_mode_ = PostMode::Inline;
  bool fail_operations_ = false;
  shell::Hooks hooks_;
};

}  // namespace quillet::test
