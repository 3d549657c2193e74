#pragma once
// The asynchronous runtime: one io_context run by a small pool of threads for
// tasks and sockets, and a separate pool for blocking file work. Asio stays out
// of this header; subsystems that need the types include <asio.hpp> themselves.

#include <functional>

namespace asio {
class io_context;
class thread_pool;
}  // namespace asio

namespace quillet::runtime {

// The context every task and socket of the program runs on. Created on first use.
asio::io_context& io();
// The pool for blocking file operations.
asio::thread_pool& blocking();
// Starts the worker threads (idempotent). Unit tests may instead run io() themselves.
// When the process ends through its static destructors (main returns, std::exit),
// the workers are stopped and joined, then the pool, before io() is destroyed.
void start(unsigned threads = 0);

}  // namespace quillet::runtime
