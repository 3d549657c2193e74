/*
 * Writes the history rows of a finished transfer: each recorder takes the app's database state,
 * returns at once when there is none, and runs the store call on the blocking pool while the
 * session waits. find_known_peer is handed to the store so it can look up the peer's name and MAC
 * by address.
 */
#include "transfer/session/transfer_history.h"

#include "discovery/device_table.h"
#include "storage/db/history_db.h"
#include "common/path_text.h"
#include "transfer/files/blocking.h"

namespace quillet::transfer::tcp {

std::optional<storage::KnownPeer> find_known_peer(const std::string& ip) {
  // Called with the database held: the device list then takes the device table
  // and, inside it, the connection map, the one order these locks nest in.
  for (const auto& device : discovery::get_nearby_devices()) {
    if (device.ip == ip) return storage::KnownPeer{device.name, device.ip, device.mac};
  }
  return std::nullopt;
}

asio::awaitable<void> record_sent_history(PeerSession& s, std::vector<storage::SentFile> offered) {
  auto db = s.app.state<storage::DbState>();
  if (!db) co_return;
  const std::string& ip = s.ip;
  // The lambda captures locals by reference; they outlive it because this coroutine stays
  // suspended until the blocking work returns.
  co_await run_blocking([&db, &ip, &offered] {
    storage::record_sent_transfer(*db, ip, find_known_peer, offered);
  });
}

asio::awaitable<void> record_received_history(PeerSession& s, std::vector<ReceivedFile> intact) {
  auto db = s.app.state<storage::DbState>();
  if (!db) co_return;
  std::vector<storage::ReceivedFile> rows;
  rows.reserve(intact.size());
  for (auto& f : intact) {
    const std::string& path = f.path.native();
    // A path that is not valid UTF-8 is stored as an empty string, while the file name and size
    // are kept.
    rows.push_back({std::move(f.filename), static_cast<int64_t>(f.size),
                    is_valid_utf8(path) ? path : std::string{}, std::move(f.duration)});
  }
  const std::string& ip = s.ip;
  const std::optional<std::string>& requester = s.peer_name;
  co_await run_blocking([&db, &ip, &requester, &rows] {
    storage::record_received_transfer(*db, ip, find_known_peer, requester, rows);
  });
}

}  // namespace quillet::transfer::tcp
