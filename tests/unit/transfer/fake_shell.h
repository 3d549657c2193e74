/*
 * Records every emit and emit_to in order under a mutex and wakes wait_for callers through a
 * condition variable, much as the fuller support fake does. emit_to ignores the label and records
 * exactly what emit would, so an Event keeps no target. Every window call succeeds with an empty
 * or default value, and none of them stores anything. post() runs the task at once on the caller's
 * thread, and run() returns 0 without looping.
 */
#pragma once
// A shell for unit tests: records every emitted event (thread-safe) and lets a
// test wait for one. Window operations succeed and do nothing.

#include <chrono>
#include <map>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/shell.h"

namespace quillet::transfer::tcp::testing {

// Name and JSON payload only; defaulted equality lets tests compare lists.
struct Event {
  std::string name, payload;
  bool operator==(const Event&) const = default;
};

class FakeShell : public shell::Shell {
 public:
  void emit(const std::string& event, const std::string& payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({event, payload_json});
    cv_.notify_all();
  }
  Status emit_to(const std::string&, const std::string& event,
                 const std::string& payload_json) override {
    // The lock is taken inside emit, so none is taken here.
    emit(event, payload_json);
    return {};
  }

  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<Event> events_named(const std::string& name) {
    std::vector<Event> out;
    for (auto& e : events())
      if (e.name == name) out.push_back(e);
    return out;
  }
  // Waits until an event `name` has been emitted (the first one not yet
  // returned by an earlier wait for that name).
  std::optional<Event> wait_for(const std::string& name,
                                std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    std::optional<Event> found;
    // Picks the Nth event of this name, where N is the count of earlier successful waits for it.
    // The predicate is checked before waiting, so events already emitted match.
    cv_.wait_for(lock, limit, [&] {
      std::size_t seen = 0;
      for (auto& e : events_) {
        if (e.name != name) continue;
        if (seen++ == consumed_[name]) {
          found = e;
          return true;
        }
      }
      return false;
    });
    // The count grows only when an event was found; a timeout leaves it for the next wait.
    if (found) ++consumed_[name];
    return found;
  }

  // Always false: windows created through create_window are not remembered.
  bool has_window(const std::string&) override { return false; }
  Status create_window(const shell::WindowConfig&) override { return {}; }
  // Always empty, even for a label just passed to create_window.
  std::optional<shell::WindowState> window_state(const std::string&) override { return {}; }
  std::vector<shell::WindowState> windows() override { return {}; }
  Status show(const std::string&) override { return {}; }
  Status hide(const std::string&) override { return {}; }
  Status focus(const std::string&) override { return {}; }
  Status minimize(const std::string&) override { return {}; }
  Status unminimize(const std::string&) override { return {}; }
  Status maximize(const std::string&) override { return {}; }
  Status unmaximize(const std::string&) override { return {}; }
  Result<bool> is_maximized(const std::string&) override { return false; }
  Status close(const std::string&) override { return {}; }
  Status start_dragging(const std::string&) override { return {}; }
  Result<Position> outer_position(const std::string&) override { return Position{}; }
  Status set_outer_position(const std::string&, int32_t, int32_t) override { return {}; }
  Result<std::optional<shell::Monitor>> primary_monitor() override {
    return std::optional<shell::Monitor>{};
  }
  // The task runs immediately on whichever thread posts it, with no lock held.
  void post(std::function<void()> fn) override { fn(); }
  void exit(int) override {}
  Result<int> run(shell::Hooks, std::vector<shell::WindowConfig>) override { return 0; }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
  // Per event name, how many events wait_for has already returned.
  std::map<std::string, std::size_t> consumed_;
};

}  // namespace quillet::transfer::tcp::testing
