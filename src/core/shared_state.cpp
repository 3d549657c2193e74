#include "core/shared_state.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/log.h"

namespace quillet::core::lock_order {
namespace {

// The ranks this thread holds, innermost last. Three chained locks at most;
// the spare room only matters after a violation a release build lets through.
struct Held {
  LockRank ranks[8];
  int count = 0;
};
thread_local Held held;

std::atomic<ViolationHandler> handler{nullptr};

void report(const std::string& message) {
  if (ViolationHandler h = handler.load()) {
    h(message.c_str());
    return;
  }
#ifndef NDEBUG
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
#else
  log::get(log::CORE)->error("{}", message);
#endif
}

const char* rank_name(LockRank rank) {
  switch (rank) {
    case LockRank::Alone: return "a value locked alone";
    case LockRank::Database: return "the database";
    case LockRank::DeviceTable: return "the device table";
    case LockRank::Connections: return "the connection map";
  }
  return "?";
}

}  // namespace

void acquire(LockRank rank, const char* name) {
  for (int i = 0; i < held.count; ++i) {
    LockRank h = held.ranks[i];
    if (h == LockRank::Alone || rank == LockRank::Alone || h >= rank) {
      report(std::string("lock order violated: taking ") + name + " while holding " +
             rank_name(h));
      break;
    }
  }
  if (held.count < static_cast<int>(std::size(held.ranks))) held.ranks[held.count++] = rank;
}

void release(LockRank rank) {
  // Locks are normally released innermost first; find the latest of this rank.
  for (int i = held.count - 1; i >= 0; --i) {
    if (held.ranks[i] == rank) {
      for (int j = i; j + 1 < held.count; ++j) held.ranks[j] = held.ranks[j + 1];
      --held.count;
      return;
    }
  }
}

void set_violation_handler(ViolationHandler h) { handler.store(h); }

}  // namespace quillet::core::lock_order
