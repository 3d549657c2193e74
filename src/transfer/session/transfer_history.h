#pragma once
// The history rows of a finished transfer, written from a session: the sent
// transfer after its last file was acknowledged, the received one at the
// peer's `complete`. The database work runs on the pool for blocking work and
// its failures are discarded; the session waits for it.

#include <asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "storage/db/history_rows.h"
#include "transfer/session/session.h"

namespace quillet::transfer::tcp {

asio::awaitable<void> record_sent_history(PeerSession& s, std::vector<storage::SentFile> offered);
asio::awaitable<void> record_received_history(PeerSession& s, std::vector<ReceivedFile> intact);

// The peer as the nearby-device list knows it (first device with that address).
std::optional<storage::KnownPeer> find_known_peer(const std::string& ip);

}  // namespace quillet::transfer::tcp
