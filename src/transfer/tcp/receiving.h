#pragma once
// The incoming direction of a transfer session: offers announced to the pages,
// files created, written, hashed and acknowledged, the history of a completed
// transfer. Called by the session loop (session.cpp), one message at a time,
// on the session's task. A failure here never ends the session.

#include <asio/awaitable.hpp>

#include "transfer/tcp/session.h"

namespace quillet::transfer::tcp {

asio::awaitable<void> on_transfer_request(PeerSession& s, TransferMsg msg);
asio::awaitable<void> on_file_start(PeerSession& s, TransferMsg msg);
asio::awaitable<void> on_chunk(PeerSession& s, TransferMsg msg);
asio::awaitable<void> on_file_end(PeerSession& s, TransferMsg msg);
// The peer's complete: ends the peer's incoming transfer only; this side's
// outgoing transfer (s.state) is left alone.
asio::awaitable<void> on_complete(PeerSession& s);
// The peer's cancel: progress cleared, the partial incoming file removed,
// transfer_cancelled emitted. The session then sets s.state to Idle.
asio::awaitable<void> on_peer_cancel(PeerSession& s);

// When a destination file is open: closes it and removes the partial file;
// empties recv_name. A file that has already ended is never touched. Used by
// the Cancel command and by the session's end.
asio::awaitable<void> abandon_incoming_file(PeerSession& s);

// Called after the session wrote a message handed to it by a Send command
// (accept_transfer / reject_transfer answers, disconnect notices).
void on_own_message_written(PeerSession& s, const TransferMsg& msg);

}  // namespace quillet::transfer::tcp
