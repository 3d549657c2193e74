#pragma once
// The connection registry: the map from peer address to the handle of its
// session, the pending connection requests waiting for the user's decision,
// and how an accepted socket becomes a running session.
//
// Locks: CONNECTIONS and PENDING_REQUESTS are each held for one map operation
// only, never across a send, a wait, an emission or socket I/O. CONNECTIONS is
// last in the program's lock order (database, device table, connections):
// nothing here takes another lock while holding it.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/app_handle.h"
#include "core/shared_state.h"
#include "transfer/wire/async_queue.h"
#include "transfer/session/session_cmd.h"

namespace quillet::transfer::tcp {

using CmdSender = QueueSender<SessionCmd>;

// Room in a session's command channel; a send waits while it is full.
inline constexpr std::size_t kCommandChannelCapacity = 100;

// The value of one CONNECTIONS entry.
struct ConnHandle {
  std::string session_id;
  CmdSender tx;  // the only long-lived sending end of the session's channel
};

using ConnectionMap = std::unordered_map<std::string, ConnHandle>;
using ConnectionsGuard = core::Guarded<ConnectionMap, core::LockRank::Connections>;
ConnectionsGuard& connections();

// The user's answer to a connection request: "accept", "reject" or "busy".
using ConnectionDecision = std::string;
using DecisionSender = QueueSender<ConnectionDecision>;
using PendingRequestMap = std::unordered_map<std::string, DecisionSender>;
using PendingRequestsGuard = core::Guarded<PendingRequestMap>;
PendingRequestsGuard& pending_requests();

// Hands an accepted socket to a new session: no-delay on, the socket split in
// a read side and a write side, a command channel and session id made, the
// entry stored under `ip` (replacing an older one, whose session then ends
// without connection_lost), `device_connected` emitted and the session task
// started. `prefix`: bytes a handshake reader already took past its line.
void register_connection(asio::ip::tcp::socket socket, std::string ip, core::AppHandle app,
                         std::string prefix = {});

// The keys of CONNECTIONS, in no particular order.
std::vector<std::string> connected_peer_ips();

// Copy of the entry's sending end for `ip`, if any (the lock is released
// before the caller sends).
std::optional<CmdSender> session_sender(const std::string& ip);
// Takes the entry of `ip` out of the map.
std::optional<ConnHandle> take_connection(const std::string& ip);

// Sends the session one Send{disconnect}, waiting for room; a closed channel
// is ignored. `done` is released once the line went out or the session ended.
asio::awaitable<void> send_disconnect_to_session(CmdSender tx, std::shared_ptr<void> done = {});

// The main window's close: every connected session is sent a disconnect, each
// holding the process's exit until its line is written (bounded by the
// lifecycle). Registered once at start-up by install_connection_hooks.
void disconnect_all_sessions();
void install_connection_hooks();

}  // namespace quillet::transfer::tcp
