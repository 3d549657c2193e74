/*
 * Provides a mutex-guarded task queue that run() drains on its caller's thread. post() appends a
 * task and wakes the loop; request_exit() records only the first code and wakes it; start() allows
 * a single run. A pending exit wins over queued tasks, which are then cleared, and later posts are
 * dropped.
 */
#include "platform/shell/headless/main_loop.h"

namespace quillet::shell::headless {

bool MainLoop::start() {
  std::lock_guard lock(mu_);
  if (started_) return false;
  started_ = true;
  return true;
}

void MainLoop::request_exit(int code) {
  {
    std::lock_guard lock(mu_);
    if (exit_requested_) return;
    exit_requested_ = true;
    exit_code_ = code;
  }
  cv_.notify_all();
}

void MainLoop::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (finished_) return;
    queue_.push_back(std::move(fn));
  }
  cv_.notify_one();
}

int MainLoop::run() {
  int code = 0;
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return exit_requested_ || !queue_.empty(); });
      if (exit_requested_) {
        code = exit_code_;
        break;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
  std::lock_guard lock(mu_);
  finished_ = true;
  queue_.clear();
  return code;
}

}  // namespace quillet::shell::headless
