#pragma once
// The headless shell's main thread: a queue of tasks the run loop carries out
// one at a time, in the order they were posted, until an exit is asked for.
// Every hand-over to the main thread goes through here.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace quillet::shell::headless {

class MainLoop {
 public:
  // False when the loop has been started before: it runs only once.
  bool start();
  // Runs the queued tasks on the calling thread until an exit is asked for;
  // answers the exit code. Afterwards nothing more runs.
  int run();
  // Queues FN behind what is queued; dropped once the run has ended.
  void post(std::function<void()> fn);
  // Ends the run with CODE after the task under way; the first request stands.
  void request_exit(int code);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool started_ = false;
  bool exit_requested_ = false;
  int exit_code_ = 0;
  bool finished_ = false;  // run() has returned; nothing more runs
};

}  // namespace quillet::shell::headless
