#include "core/runtime.h"

#include <algorithm>
#include <asio.hpp>
#include <mutex>
#include <thread>
#include <vector>

namespace quillet::runtime {

asio::io_context& io() {
  static asio::io_context context;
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
