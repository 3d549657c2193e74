#pragma once
// Runs the coroutine that `fn` makes (given the executor) to its end on an
// io_context of the calling thread; an exception it ends with is rethrown.

#include <asio/any_io_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <exception>

namespace quillet::test {

template <class Fn>
void run_coro(Fn fn) {
  asio::io_context io;
  std::exception_ptr failed;
  asio::co_spawn(io, fn(io.get_executor()), [&](std::exception_ptr e) { failed = e; });
  io.run();
  if (failed) std::rethrow_exception(failed);
}

}  // namespace quillet::test
