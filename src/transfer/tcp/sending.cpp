#include "transfer/tcp/sending.h"

namespace quillet::transfer::tcp {

// First bodies: the outgoing direction is filled in by the file-transfer work.
// Until then an offer writes nothing and the state stays Idle, so no
// acknowledgement handler below is ever reached.

asio::awaitable<Flow> start_offer(PeerSession&, SessionCmd::SendFiles) { co_return Flow::Continue; }
asio::awaitable<Flow> on_transfer_response(PeerSession& s, TransferMsg) {
  s.state.reset();
  co_return Flow::Continue;
}
asio::awaitable<Flow> on_file_start_ack(PeerSession&) { co_return Flow::Continue; }
asio::awaitable<Flow> on_chunk_ack(PeerSession&) { co_return Flow::Continue; }
asio::awaitable<Flow> on_file_end_ack(PeerSession&) { co_return Flow::Continue; }

}  // namespace quillet::transfer::tcp
