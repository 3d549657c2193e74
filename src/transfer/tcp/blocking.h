#pragma once
// Runs blocking file work on the runtime's pool for blocking work and resumes
// the calling task on its own executor afterwards. While it waits, the task
// handles nothing else (a session stays one-thing-at-a-time).

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <type_traits>
#include <utility>

#include "main/runtime.h"

namespace quillet::transfer::tcp {

template <class Fn>
auto run_blocking(Fn fn) -> asio::awaitable<std::invoke_result_t<Fn&>> {
  using R = std::invoke_result_t<Fn&>;
  co_return co_await asio::co_spawn(
      runtime::blocking().get_executor(),
      [fn = std::move(fn)]() mutable -> asio::awaitable<R> { co_return fn(); },
      asio::use_awaitable);
}

}  // namespace quillet::transfer::tcp
