#include "transfer/tcp/receiving.h"

#include "transfer/tcp/blocking.h"
#include "transfer/tcp/framing.h"

namespace quillet::transfer::tcp {

// First bodies: the incoming direction is filled in by the file-transfer work.
// Until then nothing is written to disk: file data are refused with `cancel`.

asio::awaitable<void> on_transfer_request(PeerSession&, TransferMsg) { co_return; }

asio::awaitable<void> on_file_start(PeerSession& s, TransferMsg) {
  (void)co_await write_fixed_line(s.writer, FixedLine::Cancel);
}

asio::awaitable<void> on_chunk(PeerSession& s, TransferMsg) {
  (void)co_await write_fixed_line(s.writer, FixedLine::Cancel);
}

asio::awaitable<void> on_file_end(PeerSession&, TransferMsg) { co_return; }
asio::awaitable<void> on_complete(PeerSession& s) {
  s.incoming_accepted = false;
  co_return;
}
asio::awaitable<void> on_peer_cancel(PeerSession& s) {
  s.incoming_accepted = false;
  co_await abandon_incoming_file(s);
}

asio::awaitable<void> abandon_incoming_file(PeerSession& s) {
  if (s.dest_file.is_open()) {
    DestinationFile file = std::move(s.dest_file);
    co_await run_blocking([&file] { (void)file.remove(); });
  }
  s.recv_name.clear();
}

void on_own_message_written(PeerSession&, const TransferMsg&) {}

}  // namespace quillet::transfer::tcp
