#pragma once
// The outgoing direction of a transfer session: the offer, the peer's answer,
// file after file and chunk after chunk, stop-and-wait. Called by the session
// loop (session.cpp), one command or message at a time, on the session's task.
//
// A file that cannot be opened or read when its turn comes is not passed off
// as an empty or shortened file that the peer would keep as intact: the
// transfer is cancelled on both sides and nothing is recorded.
//
// Each function returns Flow::End only when a write that ends the session
// failed (the offer, or the first file_start of a transfer); every other
// outcome is Flow::Continue. The session calls the acknowledgement handlers
// only in their state (on_transfer_response in AwaitingResponse,
// on_file_start_ack in AwaitingFileStartAck, on_chunk_ack in Sending,
// on_file_end_ack in AwaitingFileEndAck) and drops them otherwise.

#include <asio/awaitable.hpp>

#include "transfer/session/session.h"

namespace quillet::transfer::tcp {

// SessionCmd::SendFiles: offer the files (any state).
asio::awaitable<Flow> start_offer(PeerSession& s, SessionCmd::SendFiles cmd);
// The peer's transfer_response.
asio::awaitable<Flow> on_transfer_response(PeerSession& s, TransferMsg msg);
asio::awaitable<Flow> on_file_start_ack(PeerSession& s);
asio::awaitable<Flow> on_chunk_ack(PeerSession& s);
asio::awaitable<Flow> on_file_end_ack(PeerSession& s);

// Drops the outgoing transfer, whatever its state: back to Idle, its source
// file closed, nothing written, nothing recorded.
void stop_outgoing(PeerSession& s);

// The name a path is offered under: its last component (bytes that are not
// UTF-8 replaced), or empty text when it has none.
std::string offered_name(const std::string& path);

}  // namespace quillet::transfer::tcp
