#pragma once
// Test helpers: a connected pair of loopback TCP sockets and a way to run a
// coroutine to its end on a test's own io_context.

#include <asio.hpp>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <utility>

namespace quillet::transfer::tcp::testing {

inline std::pair<asio::ip::tcp::socket, asio::ip::tcp::socket> socket_pair(
    asio::io_context& io) {
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  asio::ip::tcp::socket a(io), b(io);
  a.connect(acceptor.local_endpoint());
  acceptor.accept(b);
  return {std::move(a), std::move(b)};
}

// Runs `task` on `io` until it finishes (or the time limit passes, which
// throws so a hanging test fails instead of blocking the suite).
template <class T>
T run_task(asio::io_context& io, asio::awaitable<T> task,
           std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  std::optional<T> result;
  std::exception_ptr error;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    error = e;
    if (!e) result.emplace(std::move(value));
  });
  io.restart();
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!result && !error && std::chrono::steady_clock::now() < deadline) {
    io.run_for(std::chrono::milliseconds(10));
    io.restart();
  }
  if (error) std::rethrow_exception(error);
  if (!result) throw std::runtime_error("task did not finish in time");
  return std::move(*result);
}

inline void run_task(asio::io_context& io, asio::awaitable<void> task,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto wrapped = [](asio::awaitable<void> t) -> asio::awaitable<bool> {
    co_await std::move(t);
    co_return true;
  };
  run_task<bool>(io, wrapped(std::move(task)), limit);
}

}  // namespace quillet::transfer::tcp::testing
