#pragma once
// The history rows a transfer session writes when a transfer has finished, one
// `transfers` row and one `files` row per file. Failures are discarded: the
// history never holds up or fails a transfer.
//
// Lock order: these take the DbState lock first and call `find_peer` while
// holding it; `find_peer` may take the discovered-device table and, within
// it, the connection map. Call them without holding either of those.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/db/history_db.h"

namespace quillet::storage {

// A peer as the nearby-device list shows it.
struct KnownPeer {
  std::string name;
  std::string ip;
  std::string mac;
};

// The first device of the nearby-device list whose address text equals `ip`,
// if any (the transfer session passes a lookup over get_nearby_devices).
using PeerLookup = std::function<std::optional<KnownPeer>(const std::string& ip)>;

struct SentFile {
  std::string name;   // the offered name (last component of the path)
  int64_t size = 0;   // the offered size
  std::string path;   // the local path that was sent
  std::optional<std::string> duration;  // the measured duration text, if measured
};

struct ReceivedFile {
  std::string name;   // the name of its file_start
  int64_t size = 0;   // bytes received and written
  std::string path;   // where it was saved (stored as "" when not valid UTF-8)
  std::string duration;  // file_start to file_end, as a duration text
};

// The sending side, after the last file's end was acknowledged and before
// `complete` is sent: one "Sent" row over every offered file, in offer order.
void record_sent_transfer(DbState& db, const std::string& peer_ip, const PeerLookup& find_peer,
                          const std::vector<SentFile>& offered);

// The receiving side, when the peer's `complete` arrives: one "Received" row
// over the files of this transfer that arrived intact, in the order they
// completed; nothing at all when none did. `requester_name` is the device name
// of the peer's last transfer request, if one arrived.
void record_received_transfer(DbState& db, const std::string& peer_ip, const PeerLookup& find_peer,
                              const std::optional<std::string>& requester_name,
                              const std::vector<ReceivedFile>& intact);

}  // namespace quillet::storage
