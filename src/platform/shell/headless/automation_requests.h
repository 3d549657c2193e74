#pragma once
// The automation clients of the headless shell: what they ask (invocations of
// program and shell commands as a page makes them, window events, the list of
// windows) is carried out on the main thread and answered on their line, and
// every emitted event goes to all of them. The protocol is described in
// headless_shell.h.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.h"
#include "json/json.h"
#include "platform/shell/headless/automation_server.h"
#include "platform/shell/headless/headless_state.h"
#include "platform/shell/headless/plugin_commands.h"

namespace quillet::shell::headless {

class AutomationRequests {
 public:
  explicit AutomationRequests(HeadlessState& state) : state_(state) {}

  // Opens the socket at PATH and starts taking requests.
  Status listen(const std::filesystem::path& path);
  // The socket's path while it is open.
  std::optional<std::filesystem::path> socket() const;
  // Sends an event to every client; TARGET names the window it was sent to.
  void broadcast_event(const std::string& event, const json::Value& payload,
                       const std::string* target);
  // The clients get what has been queued for them, within LIMIT, then the
  // socket goes away. Idempotent.
  void close(std::chrono::milliseconds limit);

 private:
  void send_line(uint64_t client, std::string line);
  Reply make_reply(uint64_t client, json::Value id);
  void on_line(uint64_t client, std::string line);
  void handle_request(uint64_t client, json::Value request);
  void handle_invoke(const json::Value& request, const json::Value& command, Reply reply);
  void handle_window_event(const json::Value& request, const json::Value& event, Reply reply);
  std::string windows_json();

  HeadlessState& state_;
  mutable std::mutex server_mu_;  // guards the server pointer against the end of the run
  std::unique_ptr<AutomationServer> server_;
  PluginState plugins_;
};

}  // namespace quillet::shell::headless
