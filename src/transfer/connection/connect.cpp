// request_connection: the requesting side of the handshake.

#include <asio/connect.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <fmt/format.h>

#include "discovery/device_table.h"
#include "platform/log.h"
#include "transfer/connection/commands.h"
#include "transfer/wire/framing.h"
#include "transfer/connection/handshake.h"
#include "transfer/session/registry.h"
#include "transfer/wire/stdout_line.h"
#include "updater/pending_update.h"

namespace quillet::transfer::tcp {

namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using tcp_socket = asio::ip::tcp::socket;

constexpr auto kConnectLimit = 3s + 500ms;  // name resolution and connect together
constexpr auto kAnswerLimit = 30s;

// Resolves "ip:port" and tries each address in turn.
asio::awaitable<asio::error_code> resolve_and_connect(tcp_socket& socket, const std::string& host,
                                                      std::uint16_t port) {
  asio::error_code parse_ec;
  auto address = asio::ip::make_address(host, parse_ec);
  if (!parse_ec) {  // an address text needs no resolver
    auto [ec] = co_await socket.async_connect({address, port},
                                              asio::experimental::as_tuple(asio::use_awaitable));
    co_return ec;
  }
  asio::ip::tcp::resolver resolver(co_await asio::this_coro::executor);
  auto [rec, endpoints] = co_await resolver.async_resolve(
      host, std::to_string(port), asio::ip::tcp::resolver::numeric_service,
      asio::experimental::as_tuple(asio::use_awaitable));
  if (rec) co_return rec;
  auto [cec, endpoint] = co_await asio::async_connect(
      socket, endpoints, asio::experimental::as_tuple(asio::use_awaitable));
  (void)endpoint;
  co_return cec;
}

}  // namespace

asio::awaitable<Result<std::string>> request_connection(std::string ip, std::uint16_t port,
                                                        std::string name, std::string os,
                                                        std::string mac, core::AppHandle app) {
  if (updater::is_forced_update_pending()) co_return std::string("rejected");
  log::get(log::CORE)->info("Requesting connection to {}:{}", ip, port);

  auto executor = co_await asio::this_coro::executor;
  tcp_socket socket(executor);
  asio::steady_timer connect_timer(executor, kConnectLimit);
  auto connected = co_await (resolve_and_connect(socket, ip, port) ||
                             connect_timer.async_wait(
                                 asio::experimental::as_tuple(asio::use_awaitable)));
  if (connected.index() != 0) {  // the limit passed: nothing printed
    discovery::remove_discovered_device(ip);
    co_return fail("offline");
  }
  if (asio::error_code ec = std::get<0>(connected)) {
    print_stdout_line(fmt::format("TCP connect failed: {}", ec.message()));
    discovery::remove_discovered_device(ip);
    co_return fail("offline");
  }

  asio::error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);

  // Messages handed to a coroutine are named first: g++ 12 mishandles a
  // converted temporary that lives across a suspension.
  const records::TransferMsg request = records::ConnectionRequest{name, os, mac};
  Status written = co_await write_message_line(socket, request);
  if (!written) {
    discovery::remove_discovered_device(ip);
    co_return fail("offline");
  }

  LineReader reader(kHandshakeReadBuffer, kMaxHandshakeLine);
  FirstLineResult answer = co_await read_first_line(socket, reader, kAnswerLimit);
  if (answer.outcome == FirstLine::NoLine) {
    discovery::remove_discovered_device(ip);
    co_return fail("timeout");
  }
  auto* response = answer.msg ? std::get_if<records::ConnectionResponse>(&*answer.msg) : nullptr;
  if (!response) co_return fail("Invalid response");

  if (!response->accept) co_return response->status.value_or("rejected");

  if (response->status && *response->status == "already_connected") {
    // The peer keeps its existing connection with this device and closes this
    // socket: registering it would only replace (and so end) this side's live
    // session. Only a connection this side really holds counts as accepted.
    if (session_sender(ip)) co_return std::string("accepted");
    co_return std::string("already_connected");
  }

  register_connection(std::move(socket), ip, std::move(app), std::string(reader.buffered()));
  co_return std::string("accepted");
}

}  // namespace quillet::transfer::tcp
