/*
 * Coordinates shutdown through one shared State. Close steps run in CloseStep order when the main
 * window closes. An ExitHold counts as open until its deleter runs. run_exit marks the state
 * exited, waits up to its limit for open holds to reach zero, then runs the exit hooks; any later
 * run_exit returns at once. Steps and hooks are copied out under the lock and run without it, so
 * they may register further callbacks without blocking on the mutex.
 */
#include "core/lifecycle.h"

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "platform/shell/shell.h"

namespace quillet::core {

struct Lifecycle::State {
  std::mutex mutex;
  std::multimap<CloseStep, std::function<void()>> close_steps;
  std::vector<std::function<void()>> exit_hooks;
  std::condition_variable holds_released;
  size_t holds = 0;
  bool exited = false;
};

Lifecycle::Lifecycle() : state_(std::make_shared<State>()) {}
Lifecycle::~Lifecycle() = default;

void Lifecycle::on_main_window_close(CloseStep step, std::function<void()> fn) {
  std::lock_guard lock(state_->mutex);
  // Steps with the same CloseStep run in registration order, because a multimap inserts equal keys
  // at the end of their range.
  state_->close_steps.emplace(step, std::move(fn));
}

void Lifecycle::on_exit(std::function<void()> fn) {
  std::lock_guard lock(state_->mutex);
  state_->exit_hooks.push_back(std::move(fn));
}

ExitHold Lifecycle::hold_exit() {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->holds;
  }
  // The hold keeps the state alive, so it may outlive its Lifecycle.
  auto* keep = new std::shared_ptr<State>(state_);
  return ExitHold(static_cast<void*>(keep), [](void* p) {
    auto* owner = static_cast<std::shared_ptr<State>*>(p);
    {
      std::lock_guard lock((*owner)->mutex);
      if (--(*owner)->holds == 0) (*owner)->holds_released.notify_all();
    }
    delete owner;
  });
}

void Lifecycle::run_main_window_close() {
  std::vector<std::function<void()>> steps;
  {
    std::lock_guard lock(state_->mutex);
    for (auto& entry : state_->close_steps) steps.push_back(entry.second);
  }
  for (auto& fn : steps) fn();
}

void Lifecycle::run_exit(std::chrono::milliseconds limit) {
  std::vector<std::function<void()>> hooks;
  {
    std::unique_lock lock(state_->mutex);
    if (state_->exited) return;
    state_->exited = true;
    // Waiting stops at the limit even if holds are still open, and the hooks then run regardless.
    state_->holds_released.wait_for(lock, limit, [&] { return state_->holds == 0; });
    hooks = state_->exit_hooks;
  }
  for (auto& fn : hooks) fn();
}

Lifecycle& lifecycle() {
  // Never destroyed: exit hooks may run from an std::exit handler while static
  // objects are being torn down.
  static Lifecycle* instance = new Lifecycle;
  return *instance;
}

void exit_application(shell::Shell& shell, int code) {
  lifecycle().run_exit();
  shell.exit(code);
}

void install_exit_handler() {
  static std::once_flag once;
  // Whichever of this handler and exit_application runs first does the work; the exited flag makes
  // the other return at once.
  std::call_once(once, [] { std::atexit([] { lifecycle().run_exit(); }); });
}

}  // namespace quillet::core
