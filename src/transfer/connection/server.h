#pragma once
// The receiving end of every peer contact: the listener on TCP 45821 of every
// IPv4 interface, and one first-line handler per accepted socket (a discovery
// probe is answered; a connection request is decided and, when accepted,
// handed to the connection registry).

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <string>

#include "core/app_handle.h"

namespace quillet::transfer::tcp {

inline constexpr std::uint16_t kTransferPort = 45821;

// The server task: binds (SO_REUSEADDR), logs, and accepts for the life of the
// program. Returns only when binding fails. Tests pass a loopback endpoint.
asio::awaitable<void> tcp_transfer_server(
    core::AppHandle app,
    asio::ip::tcp::endpoint endpoint = {asio::ip::address_v4::any(), kTransferPort});

// One accepted socket: reads its first line within 10 s and answers it.
asio::awaitable<void> handle_incoming_connection(asio::ip::tcp::socket socket, std::string ip,
                                                 core::AppHandle app);

// Starts tcp_transfer_server on the runtime as a background task.
void start_tcp_transfer_server(core::AppHandle app);

}  // namespace quillet::transfer::tcp
