#include "core/runtime.h"

#include <algorithm>
#include <asio.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quillet::runtime {

namespace {

// The runtime's parts, made on first use and taken down in order when the
// process ends by returning from main or by std::exit (the programs
// themselves end with _exit and take nothing down): the worker threads are
// stopped and joined first, then the pool for blocking work, and only then
// does the io_context go. A worker still running a context being destroyed
// reads freed memory, or waits for it for good.
struct Runtime {
  // Handlers that a task posts for itself (a connection's reader handing a
  // line to its session, the session's next step) stay on the thread that runs
  // the task instead of waking another thread for each: every such wake-up is
  // two system calls and a context switch, and a transfer of many small files
  // makes several for every file. The other threads still take work posted
  // from outside the context (the shell, the blocking pool). Locking stays on.
  asio::io_context io{1};
  std::once_flag pool_made;
  std::unique_ptr<asio::thread_pool> pool;

  std::mutex mutex;
  bool started = false;
  // Keeps io running while no task is queued yet.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  std::vector<std::thread> workers;

  ~Runtime() {
    std::vector<std::thread> running;
    {
      std::lock_guard lock(mutex);
      guard.reset();
      running.swap(workers);
    }
    io.stop();
    for (auto& worker : running) {
      // std::exit called from a worker: that one cannot wait for itself.
      if (worker.get_id() == std::this_thread::get_id()) {
        worker.detach();
      } else {
        worker.join();
      }
    }
    if (pool && pool->get_executor().running_in_this_thread()) {
      (void)pool.release();  // the same, on a thread of the pool: it is left as it is
    } else if (pool) {
      pool->stop();
      pool->join();
    }
  }
};

Runtime& runtime() {
  static Runtime instance;
  return instance;
}

}  // namespace

asio::io_context& io() { return runtime().io; }

asio::thread_pool& blocking() {
  Runtime& r = runtime();
  std::call_once(r.pool_made, [&r] { r.pool = std::make_unique<asio::thread_pool>(4); });
  return *r.pool;
}

void start(unsigned threads) {
  Runtime& r = runtime();
  std::lock_guard lock(r.mutex);
  if (r.started) return;
  r.started = true;
  unsigned count = threads ? threads : std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
  r.guard.emplace(asio::make_work_guard(r.io));
  for (unsigned i = 0; i < count; ++i) r.workers.emplace_back([&r] { r.io.run(); });
}

}  // namespace quillet::runtime
