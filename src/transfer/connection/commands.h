#pragma once
// The connection and transfer commands, as the command surface calls them
// with their arguments already read. Each one only hands a message to the task
// that owns the connection (a session command, or the decision a waiting
// handshake is given); what the peer does afterwards reaches the pages as
// events of the session.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "core/app_handle.h"

namespace quillet::transfer::tcp {

// Connects to a peer and asks for a connection: "accepted", the peer's refusal
// status ("busy", "rejected", ...), or the errors "offline", "timeout",
// "Invalid response".
asio::awaitable<Result<std::string>> request_connection(std::string ip, std::uint16_t port,
                                                        std::string name, std::string os,
                                                        std::string mac, core::AppHandle app);

// The user's answer to a connection_requested event (main thread).
void accept_connection(const std::string& request_id);
void reject_connection(const std::string& request_id);
void busy_connection(const std::string& request_id);

// Answers to a transfer_requested event. accept_transfer fails with
// "Update required" while a forced update is pending, else with "No active
// connection to device" when no session of `ip` takes it.
asio::awaitable<Status> accept_transfer(std::string ip);
asio::awaitable<void> reject_transfer(std::string ip);
// Offers files to the connected peer: "Update required", "No active connection
// to device" or "channel closed" on failure.
asio::awaitable<Status> send_files(std::string ip, std::uint16_t port, std::string name,
                                   std::vector<std::string> file_paths, std::string transfer_id);
// Clears the current progress, then stops the session's transfer: "No active
// connection to device" when no session of `ip` takes the command.
asio::awaitable<Status> cancel_transfer(std::string ip);
asio::awaitable<void> disconnect_device(std::string ip);

// File commands (main thread).
Result<std::uint64_t> get_file_size(const std::string& path);
std::string get_download_path();

}  // namespace quillet::transfer::tcp
