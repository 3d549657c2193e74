#include "transfer/session/registry.h"

#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>

#include "json/json.h"
#include "core/device_identity.h"
#include "core/lifecycle.h"
#include "core/runtime.h"
#include "platform/log.h"
#include "transfer/session/session.h"

namespace quillet::transfer::tcp {

namespace {

core::Lazy<ConnectionsGuard> CONNECTIONS([] { return ConnectionsGuard("CONNECTIONS"); });
core::Lazy<PendingRequestsGuard> PENDING_REQUESTS(
    [] { return PendingRequestsGuard("PENDING_REQUESTS"); });

constexpr int kSocketBuffer = 4 * 1024 * 1024;

}  // namespace

ConnectionsGuard& connections() { return *CONNECTIONS; }
PendingRequestsGuard& pending_requests() { return *PENDING_REQUESTS; }

void register_connection(asio::ip::tcp::socket socket, std::string ip, core::AppHandle app,
                         std::string prefix) {
  asio::error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  // Room for a whole chunk line (about 1.4 MB) in both directions from the
  // first chunk on: the sender's write goes into the kernel at once instead of
  // in steps as the window grows, and the line is not held back on its way.
  // The system's limits cap what is asked.
  socket.set_option(asio::socket_base::send_buffer_size(kSocketBuffer), ignored);
  socket.set_option(asio::socket_base::receive_buffer_size(kSocketBuffer), ignored);

  // The reader task reads while the session writes: two socket objects over
  // one connection (a duplicated descriptor), so neither is shared between
  // tasks. The session shuts the connection down both ways when it ends, which
  // ends the reader too.
  auto executor = socket.get_executor();
  asio::ip::tcp::socket writer(executor);
  int fd = ::dup(socket.native_handle());
  asio::error_code assigned;
  if (fd >= 0) writer.assign(asio::ip::tcp::v4(), fd, assigned);
  if (fd < 0 || assigned) {
    if (fd >= 0) ::close(fd);
    // Without a second descriptor there is no session; the peer sees the end
    // of its stream when the socket closes here.
    log::get(log::TCP)->error("TCP session for {} not started: cannot split the socket", ip);
    return;
  }

  auto signal = std::make_shared<Signal>(executor);
  auto commands = std::make_shared<AsyncQueue<SessionCmd>>(executor, kCommandChannelCapacity, signal);
  std::string session_id = core::new_uuid_v4();

  std::optional<ConnHandle> replaced;
  {
    auto map = connections().lock();
    auto [it, inserted] = map->try_emplace(ip);
    if (!inserted) replaced.emplace(std::move(it->second));
    it->second = ConnHandle{session_id, CmdSender(commands)};
  }
  // Dropping the replaced handle (outside the lock) closes the older session's
  // channel once no other copy of its sender remains; that session then ends
  // and, finding an entry that is not its own, emits no connection_lost.
  replaced.reset();

  app.shell().emit("device_connected", json::to_string_sorted(json::Value::object({{"ip", ip}})));

  asio::co_spawn(executor,
                 run_transfer_session(app, ip, std::move(session_id), std::move(writer),
                                      std::move(socket), std::move(prefix), std::move(commands)),
                 asio::detached);
}

std::vector<std::string> connected_peer_ips() {
  std::vector<std::string> ips;
  auto map = connections().lock();
  ips.reserve(map->size());
  for (const auto& [ip, handle] : *map) ips.push_back(ip);
  return ips;
}

std::optional<CmdSender> session_sender(const std::string& ip) {
  auto map = connections().lock();
  auto it = map->find(ip);
  if (it == map->end()) return std::nullopt;
  return it->second.tx;
}

std::optional<ConnHandle> take_connection(const std::string& ip) {
  std::optional<ConnHandle> taken;
  auto map = connections().lock();
  auto it = map->find(ip);
  if (it != map->end()) {
    taken.emplace(std::move(it->second));
    map->erase(it);
  }
  return taken;
}

asio::awaitable<void> send_disconnect_to_session(CmdSender tx, std::shared_ptr<void> done) {
  SessionCmd cmd{SessionCmd::Send{records::Disconnect{}, std::move(done)}};
  (void)co_await tx.send(std::move(cmd));
}

void disconnect_all_sessions() {
  std::vector<CmdSender> senders;
  {
    auto map = connections().lock();
    for (const auto& [ip, handle] : *map) senders.push_back(handle.tx);
  }
  for (auto& tx : senders) {
    asio::co_spawn(runtime::io(), send_disconnect_to_session(std::move(tx), core::hold_exit()),
                   asio::detached);
  }
}

void install_connection_hooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    core::on_main_window_close(core::CloseStep::DisconnectPeers, [] { disconnect_all_sessions(); });
  });
}

}  // namespace quillet::transfer::tcp
