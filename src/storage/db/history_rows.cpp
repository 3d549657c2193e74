#include "storage/db/history_rows.h"

#include <limits>

namespace quillet::storage {
namespace {

int32_t count_of(size_t n) {
  return n > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                        : static_cast<int32_t>(n);
}

// The transfers row under the lock already held; answers its id.
std::optional<std::string> insert_row(sqlite::Connection& connection, const std::string& peer_ip,
                                      const PeerLookup& find_peer, const std::optional<std::string>& fallback_name,
                                      const char* direction, int32_t total_files) {
  std::optional<KnownPeer> peer = find_peer ? find_peer(peer_ip) : std::nullopt;
  std::string target = peer ? peer->name : fallback_name ? *fallback_name : peer_ip;
  std::optional<std::string> ip = peer ? peer->ip : peer_ip;
  std::optional<std::string> mac = peer ? std::optional<std::string>(peer->mac) : std::nullopt;
  auto id = insert_transfer(connection, target, direction, total_files, "Completed", ip, mac, target);
  if (!id) return std::nullopt;
  return std::move(id).value();
}

// The rows of one transfer go to disk together, in one transaction: written
// one by one, each row costs a sync of the database file, and a transfer of a
// thousand small files would wait for a thousand of them. A row that fails is
// still skipped on its own (SQLite undoes only that statement).
class OneTransaction {
 public:
  explicit OneTransaction(sqlite::Connection& connection)
      : connection_(connection), open_(connection.execute("BEGIN").ok()) {}
  ~OneTransaction() {
    if (open_) (void)connection_.execute("COMMIT");
  }
  OneTransaction(const OneTransaction&) = delete;
  OneTransaction& operator=(const OneTransaction&) = delete;

 private:
  sqlite::Connection& connection_;
  bool open_;
};

}  // namespace

void record_sent_transfer(DbState& db, const std::string& peer_ip, const PeerLookup& find_peer,
                          const std::vector<SentFile>& offered) {
  auto locked = db.lock();
  OneTransaction transaction(*locked);
  auto id = insert_row(*locked, peer_ip, find_peer, std::nullopt, "Sent", count_of(offered.size()));
  if (!id) return;
  for (const auto& file : offered) {
    (void)insert_file_record(*locked, *id, file.name, file.size, "Success", file.path, file.duration);
  }
}

void record_received_transfer(DbState& db, const std::string& peer_ip, const PeerLookup& find_peer,
                              const std::optional<std::string>& requester_name,
                              const std::vector<ReceivedFile>& intact) {
  if (intact.empty()) return;
  auto locked = db.lock();
  OneTransaction transaction(*locked);
  auto id = insert_row(*locked, peer_ip, find_peer, requester_name, "Received", count_of(intact.size()));
  if (!id) return;
  for (const auto& file : intact) {
    std::string path = sqlite::is_valid_utf8(file.path) ? file.path : std::string();
    (void)insert_file_record(*locked, *id, file.name, file.size, "Success", path, file.duration);
  }
}

}  // namespace quillet::storage
