/*
 * Accepts peer sockets and answers each one's first line. The server task binds the listener and
 * spawns a handler for every accepted socket. The handler reads one line within ten seconds and
 * either answers a discovery ping with this device's pong or decides a connection request. The
 * decision refuses while a forced update is pending or another peer is connected. Otherwise it
 * parks a sender under a fresh request id in pending_requests, emits connection_requested and
 * waits for the page's answer. It then replies and, on acceptance, hands the socket to
 * register_connection.
 */
#include "transfer/connection/server.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <algorithm>
#include <chrono>
#include <optional>

#include "discovery/device_table.h"
#include "json/json.h"
#include "core/device_identity.h"
#include "core/runtime.h"
#include "platform/log.h"
#include "transfer/wire/framing.h"
#include "transfer/connection/handshake.h"
#include "transfer/wire/line_reader.h"
#include "transfer/session/registry.h"
#include "updater/pending_update.h"

namespace quillet::transfer::tcp {

namespace {

using namespace std::chrono_literals;
// A new socket has this long to send its first line before it is closed unanswered.
constexpr auto kFirstLineLimit = 10s;

asio::awaitable<void> answer_discovery_ping(asio::ip::tcp::socket& socket, const std::string& ip,
                                            const records::DiscoveryPing& ping) {
  if (updater::is_forced_update_pending()) co_return;
  // A ping without a name updates no device entry but is still answered.
  if (ping.name) discovery::upsert_discovered_device(device_from_ping(ping, ip));
  // Messages handed to a coroutine are named first: g++ 12 mishandles a
  // converted temporary that lives across a suspension.
  const records::TransferMsg pong = records::DiscoveryPong{
      core::get_device_name(), "windows", "Unknown MAC", core::load_or_create_device_id(),
      kTransferPort};
  (void)co_await write_message_line(socket, pong);
}

// `status` null writes a null status.
asio::awaitable<void> answer(asio::ip::tcp::socket& socket, bool accept, const char* status) {
  records::ConnectionResponse fields{accept, std::nullopt};
  if (status) fields.status = status;
  const records::TransferMsg response = std::move(fields);
  (void)co_await write_message_line(socket, response);
}

asio::awaitable<void> decide_connection(asio::ip::tcp::socket socket, std::string ip,
                                        core::AppHandle app, const records::ConnectionRequest& req,
                                        LineReader& reader) {
  if (updater::is_forced_update_pending()) {
    co_await answer(socket, false, "rejected");
    co_return;
  }
  // Tested once, when the request arrives: one peer at a time through here.
  auto connected = connected_peer_ips();
  // Busy when a different peer is connected; a repeated request from the connected peer is told
  // already_connected instead.
  bool already = std::find(connected.begin(), connected.end(), ip) != connected.end();
  if (!connected.empty() && !already) {
    co_await answer(socket, false, "busy");
    co_return;
  }
  if (already) {
    // The existing connection and its session stay as they are.
    co_await answer(socket, true, "already_connected");
    co_return;
  }

  auto executor = co_await asio::this_coro::executor;
  std::string request_id = core::new_uuid_v4();
  auto decision = make_decision_channel(executor);
  {
    // The sender is stored before the event is emitted, so an answer that arrives right after the
    // emit finds its request id.
    auto pending = pending_requests().lock();
    (*pending)[request_id] = std::move(decision.sender);
  }
  log::get(log::TCP)->info("Emitting connection_requested for req_id: {}", request_id);
  app.shell().emit("connection_requested",
                   json::to_string_sorted(json::Value::object({{"request_id", request_id},
                                                               {"device_name", req.name},
                                                               {"os", req.os},
                                                               {"mac", req.mac},
                                                               {"ip", ip}})));

  // No time limit: the page rejects a request its user leaves unanswered.
  std::optional<ConnectionDecision> text = co_await decision.receiver->pop();
  // An empty pop or any word other than "accept" declines; only "busy" is passed on as busy, and
  // anything else is sent as rejected.
  bool accepted = text && *text == "accept";
  if (accepted) {
    co_await answer(socket, true, nullptr);
    // The acceptance is written before registering, and reader.buffered() passes on bytes the peer
    // sent after its request line, so the session does not lose them.
    register_connection(std::move(socket), std::move(ip), std::move(app),
                        std::string(reader.buffered()));
  } else {
    co_await answer(socket, false, text && *text == "busy" ? "busy" : "rejected");
  }
}

}  // namespace

asio::awaitable<void> handle_incoming_connection(asio::ip::tcp::socket socket, std::string ip,
                                                 core::AppHandle app) {
  asio::error_code ignored;
  // Disables Nagle's delay; a failure to set it is ignored.
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);

  LineReader reader(kHandshakeReadBuffer, kMaxHandshakeLine);
  FirstLineResult first = co_await read_first_line(socket, reader, kFirstLineLimit);
  // Silence, garbage, a line too long or the end of the stream: the socket is
  // closed unanswered. So is any message other than these two.
  if (first.outcome != FirstLine::Message) co_return;
  // first.msg is always set when the outcome is Message, so this dereference holds.
  if (auto* ping = std::get_if<records::DiscoveryPing>(&*first.msg)) {
    co_await answer_discovery_ping(socket, ip, *ping);
  } else if (auto* request = std::get_if<records::ConnectionRequest>(&*first.msg)) {
    // The socket moves into decide_connection, which may keep it for the session; request and
    // reader stay valid because this frame awaits the call.
    co_await decide_connection(std::move(socket), std::move(ip), std::move(app), *request, reader);
  }
}

asio::awaitable<void> tcp_transfer_server(core::AppHandle app, asio::ip::tcp::endpoint endpoint) {
  auto log = log::get(log::TCP);
  auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::acceptor acceptor(executor);
  asio::error_code ec;
  // Each step runs only if the previous one succeeded; the first error is logged and the task ends
  // with no listener.
  acceptor.open(endpoint.protocol(), ec);
  // Lets the port be bound again while sockets from an earlier run linger in TIME_WAIT.
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    log->error("Failed to bind TCP server on port {}: {}", endpoint.port(), ec.message());
    co_return;
  }
  log->info("TCP Transfer Server listening on {}",
            fmt::format("{}:{}", endpoint.address().to_string(), endpoint.port()));

  for (;;) {
    auto [accept_ec, socket] =
        co_await acceptor.async_accept(asio::experimental::as_tuple(asio::use_awaitable));
    if (accept_ec) {
      log->error("Failed to accept incoming connection: {}", accept_ec.message());
      continue;
    }
    asio::error_code peer_ec;
    auto peer = socket.remote_endpoint(peer_ec);
    if (peer_ec) continue;  // already gone; nothing to answer
    // Each socket gets its own detached task, so a request waiting on the user does not stop the
    // loop from accepting others.
    asio::co_spawn(executor,
                   handle_incoming_connection(std::move(socket), peer.address().to_string(), app),
                   asio::detached);
  }
}

void start_tcp_transfer_server(core::AppHandle app) {
  // Uses the default endpoint: every IPv4 address on kTransferPort.
  asio::co_spawn(runtime::io(), tcp_transfer_server(std::move(app)), asio::detached);
}

}  // namespace quillet::transfer::tcp
