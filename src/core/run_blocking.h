#pragma once
// Runs blocking work (files, a blocking client) on the runtime's pool for
// blocking work and resumes the calling task on its own executor afterwards.
// While it waits, the task handles nothing else.

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/runtime.h"

namespace quillet::runtime {

// FN is taken by reference and never copied into a coroutine frame: g++ 12
// destroys a temporary handed by value to a coroutine twice. The caller's
// `co_await run_blocking(...)` keeps FN alive until the work is done.
template <class Fn>
auto run_blocking(Fn&& fn) -> asio::awaitable<std::invoke_result_t<Fn&>> {
  using R = std::invoke_result_t<Fn&>;
  if constexpr (std::is_void_v<R>) {
    co_await asio::co_spawn(
        blocking().get_executor(),
        [&fn]() -> asio::awaitable<void> {
          fn();
          co_return;
        },
        asio::use_awaitable);
  } else {
    // The result lives in this frame, which outlasts the wait; results need not
    // be default-constructible.
    std::optional<R> result;
    co_await asio::co_spawn(
        blocking().get_executor(),
        [&result, &fn]() -> asio::awaitable<void> {
          result.emplace(fn());
          co_return;
        },
        asio::use_awaitable);
    co_return std::move(*result);
  }
}

}  // namespace quillet::runtime
