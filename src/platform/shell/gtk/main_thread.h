#pragma once
// The hand-over to the GTK main thread, the one thread that may touch GTK,
// WebKit and the windows: work posted from any thread runs there in order, and
// a call that needs an answer waits for it. Before the loop runs (start-up)
// the caller is the main thread itself; after the loop has ended nothing can
// run there, so such a call answers its fallback at once.

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace quillet::shell::gtk {

class MainThread {
 public:
  // The calling thread is the main thread from now on.
  void claim() { id_ = std::this_thread::get_id(); }
  bool is_current() const { return std::this_thread::get_id() == id_; }

  // Runs FN on the main thread, after what is already queued there.
  static void post(std::function<void()> fn);

  // Runs FN on the main thread and waits for its result.
  template <class R>
  R call(std::function<R()> fn, R fallback) {
    if (is_current()) return fn();
    if (!running || quitting) return fallback;
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    post([promise, fn = std::move(fn)] { promise->set_value(fn()); });
    return future.get();
  }

  std::atomic<bool> running{false};   // the loop runs
  std::atomic<bool> quitting{false};  // the loop has been asked to end, or has ended

 private:
  std::thread::id id_;
};

}  // namespace quillet::shell::gtk
