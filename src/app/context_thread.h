#pragma once
// Builds the application context on a thread of its own with an 8 MiB stack,
// as the only work of that thread, and waits for it.

#include <cstddef>
#include <functional>
#include <string>

#include "common/result.h"
#include "context/app_context.h"

namespace quillet::core {

inline constexpr size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

// The context, or the fatal message: the thread could not be created, or the
// build failed inside it.
Result<context::AppContext> build_context_on_thread();

// Runs work as the only job of a new thread with the given stack size and
// waits for it.
struct ThreadRun {
  enum Outcome { Done, NotStarted, Failed } outcome = Done;
  std::string message;  // the system's reason, or what the work threw
};
ThreadRun run_on_own_thread(size_t stack_size, const char* name, const std::function<void()>& work);

}  // namespace quillet::core
