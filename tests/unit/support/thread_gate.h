#pragma once
// Holds a thread of the code under test at one of its test hooks (a
// `set_..._gate` that takes a function run at a known point on that thread)
// from construction until open(): the test decides when that thread goes on.
// One gate per hook at a time.

#include <condition_variable>
#include <mutex>

namespace quillet::test {

template <void (*Install)(void (*)())>
class ThreadGate {
 public:
  ThreadGate() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    Install(&hold);
  }
  ~ThreadGate() {
    open();
    Install(nullptr);
  }
  ThreadGate(const ThreadGate&) = delete;
  ThreadGate& operator=(const ThreadGate&) = delete;

  void open() {
    {
      std::lock_guard lock(mutex_);
      closed_ = false;
    }
    opened_.notify_all();
  }

 private:
  static void hold() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [] { return !closed_; });
  }
  static inline std::mutex mutex_;
  static inline std::condition_variable opened_;
  static inline bool closed_ = false;
};

}  // namespace quillet::test
