#include "core/runtime.h"

#include <algorithm>
#include <asio.hpp>
#include <mutex>
#include <thread>
#include <vector>

namespace quillet::runtime {

asio::io_context& io() {
  // Handlers that a task posts for itself (a connection's reader handing a
  // line to its session, the session's next step) stay on the thread that runs
  // the task instead of waking another thread for each: every such wake-up is
  // two system calls and a context switch, and a transfer of many small files
  // makes several for every file. The other threads still take work posted
  // from outside the context (the shell, the blocking pool). Locking stays on.
  static asio::io_context context(1);
  return context;
}

asio::thread_pool& blocking() {
  static asio::thread_pool pool(4);
  return pool;
}

void start(unsigned threads) {
  static std::once_flag once;
  std::call_once(once, [threads] {
    unsigned count = threads ? threads : std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
    // The work guard keeps io() running while no task is queued yet.
    static auto guard = asio::make_work_guard(io());
    for (unsigned i = 0; i < count; ++i) {
      std::thread([] { io().run(); }).detach();
    }
  });
}

}  // namespace quillet::runtime
