#pragma once
// The line transport of the automation socket: accepts several clients, splits
// what they send into lines and queues what is sent to them. One I/O thread does
// all socket work; sending never blocks the caller. Lines sent to a client leave
// in the order they were handed over, whichever threads handed them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"

namespace quillet::shell::headless {

class AutomationServer {
 public:
  // Called on the I/O thread for every non-empty line a client sends (without
  // the line end).
  using LineHandler = std::function<void(uint64_t client, std::string line)>;

  static Result<std::unique_ptr<AutomationServer>> start(const std::filesystem::path& path,
                                                         LineHandler on_line);
  ~AutomationServer();
  AutomationServer(const AutomationServer&) = delete;
  AutomationServer& operator=(const AutomationServer&) = delete;

  // Queues LINE (a line end is added) for one client; dropped when the client
  // is gone or the server is closing.
  void send(uint64_t client, std::string line);
  // Queues LINE for every connected client: every client whose connect() has
  // returned, whether or not the I/O thread has taken it in yet.
  void broadcast(std::string line);
  // Stops accepting and reading, writes out what is queued (at most LIMIT), then
  // closes every client and removes the socket file. Idempotent.
  void close(std::chrono::milliseconds limit);

  const std::filesystem::path& path() const;

  struct State;

 private:
  explicit AutomationServer(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// For tests that must hold the I/O thread to force an order between it and the
// callers: `gate` runs on the I/O thread at the start of each round, before it
// polls and takes in connections (nullptr: none).
void set_automation_io_gate(void (*gate)());

}  // namespace quillet::shell::headless
