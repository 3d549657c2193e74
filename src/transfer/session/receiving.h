#pragma once
// The incoming direction of a transfer session: offers announced to the pages,
// files created, written, hashed and acknowledged, the history of a completed
// transfer. Called by the session loop (session.cpp), one message at a time,
// on the session's task. A failure here never ends the session.
//
// The peer is not trusted: file_start and chunk are honoured only while this
// side has accepted an offer of that peer (it wrote transfer_response with
// accept true) and until `complete` or a cancel; otherwise they are answered
// with `cancel` and nothing touches the disk. Names are kept inside the
// download folder (destination_file.h). A file is written under a temporary
// name and takes its own name only at a file_end whose digest matches, so the
// user's file of that name survives everything else. A destination file whose
// file_end never came (a second file_start, `complete`, a cancel, the
// session's end) is removed, and the files of a transfer that the peer
// cancelled or left never reach the history. A chunk that cannot be written
// ends the incoming transfer with `cancel`; the files that arrived intact
// before it are recorded then.

#include <asio/awaitable.hpp>
#include <filesystem>

#include "transfer/session/session.h"

namespace quillet::transfer::tcp {

asio::awaitable<void> on_transfer_request(PeerSession& s, TransferMsg msg);
asio::awaitable<void> on_file_start(PeerSession& s, TransferMsg msg);
asio::awaitable<void> on_chunk(PeerSession& s, TransferMsg msg);
// A chunk line read ahead of its end (inbound.h): its bytes as they come, and
// its end, or the news that it was no chunk after all.
asio::awaitable<void> on_chunk_bytes(PeerSession& s, DecodedBytes bytes);
asio::awaitable<void> on_chunk_end(PeerSession& s);
asio::awaitable<void> on_chunk_dropped(PeerSession& s);
asio::awaitable<void> on_file_end(PeerSession& s, TransferMsg msg);
// The peer's complete: ends the peer's incoming transfer only; this side's
// outgoing transfer (s.state) is left alone.
asio::awaitable<void> on_complete(PeerSession& s);
// The peer's cancel: progress cleared, the partial incoming file removed,
// transfer_cancelled emitted. The session then sets s.state to Idle.
asio::awaitable<void> on_peer_cancel(PeerSession& s);

// When a destination file is open: closes it and removes its temporary file,
// once no write to it is queued or under way; a chunk line streaming into it
// goes with it (the rest of its pieces are dropped as they come). Empties
// recv_name. A file that has already ended is never touched. Used by the
// Cancel command and by the session's end.
asio::awaitable<void> abandon_incoming_file(PeerSession& s);

// Downloads/Quillet, or ./Quillet without a Downloads folder (not created here).
std::filesystem::path download_folder();

// Clears, on the pool for blocking work, what files being received by an
// earlier run that was killed or crashed left in the download folder (their
// temporary files, partial_files.h).
void clear_leftover_partial_files();

// Called after the session wrote a message handed to it by a Send command
// (accept_transfer / reject_transfer answers, disconnect notices).
void on_own_message_written(PeerSession& s, const TransferMsg& msg);

}  // namespace quillet::transfer::tcp
