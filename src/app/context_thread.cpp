/*
 * Runs one piece of work on a newly created thread with a chosen stack size and blocks until it
 * finishes. It reports whether the thread could start and whether the work threw.
 * build_context_on_thread uses this to build the application context on such a thread and return
 * it to the caller.
 */
#include "app/context_thread.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <optional>
#include <string>

namespace quillet::core {
namespace {

// Lives on the caller's stack; this is valid because the caller joins the thread before returning.
struct Job {
  const std::function<void()>* work;
  std::optional<std::string> failure;
};

void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  try {
    (*job->work)();
  } catch (const std::exception& e) {
    // The exception's text is kept as a string so it crosses back to the joining thread rather
    // than being rethrown there.
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown failure";
  }
  return nullptr;
}

}  // namespace

ThreadRun run_on_own_thread(size_t stack_size, const char* name,
                            const std::function<void()>& work) {
  Job job{&work, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, run_job, &job);
  pthread_attr_destroy(&attr);
  // pthread functions return their error code instead of setting errno, so rc itself is what gets
  // described.
  if (rc != 0) return {ThreadRun::NotStarted, std::strerror(rc)};
  pthread_setname_np(thread, name);
  pthread_join(thread, nullptr);
  if (job.failure) return {ThreadRun::Failed, *job.failure};
  return {};
}

Result<context::AppContext> build_context_on_thread() {
  std::optional<context::AppContext> built;
  auto work = [&] { built = context::build_context(); };
  ThreadRun ran = run_on_own_thread(CONTEXT_THREAD_STACK, "quillet-context", work);
  switch (ran.outcome) {
    case ThreadRun::NotStarted:
      return fail("unable to create thread with 8MiB stack: " + ran.message);
    case ThreadRun::Failed:
      return fail("the application context failed during creation: " + ran.message);
    case ThreadRun::Done:
      break;
  }
  // built is set whenever the work returned without throwing, so Done guarantees it holds a value.
  return std::move(*built);
}

}  // namespace quillet::core
