#pragma once
// The transfer session: one task per connected peer that owns the connection.
// It is the only writer on the socket and the only consumer of the peer's
// messages, and it handles exactly one thing at a time (a keep-alive tick, a
// session command, or one peer message) to its end before the next.
//
// This header holds the session record shared by the three parts of a session:
//  - session.cpp: start, main loop, keep-alive, the plain commands, dispatch of
//    the peer's messages and the ordered end;
//  - sending.cpp: the outgoing direction (offer, chunks, acknowledgements);
//  - receiving.cpp: the incoming direction (offer announced, files written).
// The record is touched only by its session task, so it needs no lock.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/sha256.h"
#include "core/app_handle.h"
#include "records/transfer_msg.h"
#include "transfer/wire/async_queue.h"
#include "transfer/wire/inbound.h"
#include "transfer/files/destination_file.h"
#include "transfer/files/open_file.h"
#include "transfer/files/ordered_hasher.h"
#include "transfer/files/ordered_writer.h"
#include "transfer/session/session_cmd.h"

namespace quillet::transfer::tcp {

class SendPipeline;

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using Socket = asio::ip::tcp::socket;
using records::FileMeta;
using records::TransferMsg;

// Largest chunk of file data this side offers, accepts and reads at once.
inline constexpr std::uint64_t kMaxChunkSize = 1048576;
// Chunk size at the start of an outgoing transfer.
inline constexpr std::uint64_t kInitialChunkSize = 262144;
// Bounds of the inbound queue between the reader task and the session: 256
// messages, and at most 16 MiB of line text queued (one longer line is let in
// alone), so a peer that sends faster than the session handles its lines is
// held back by TCP flow control, not by the process's memory.
inline constexpr std::size_t kInboundQueueCapacity = 256;
inline constexpr std::size_t kInboundQueueBytes = 16 * 1024 * 1024;

// Where the outgoing transfer stands. Each variant owns what the next step
// needs; replacing the state releases it (an open source file is closed).
struct SessionState {
  // No outgoing transfer.
  struct Idle {};
  // `transfer_request` written; waiting for `transfer_response`.
  struct AwaitingResponse {
    std::string name;
    std::vector<std::string> file_paths;
    std::vector<FileMeta> files;
    std::string transfer_id;
  };
  // `file_start` of file `index` written; waiting for `file_start_ack`.
  struct AwaitingFileStartAck {
    std::vector<std::string> file_paths;
    std::vector<FileMeta> files;
    std::string transfer_id;
    Instant file_started;
    std::uint64_t index = 0;
    Sha256 hasher;
  };
  // A chunk of file `index` written; waiting for its `chunk_ack`.
  struct Sending {
    std::vector<std::string> file_paths;
    std::vector<FileMeta> files;
    std::string transfer_id;
    Instant file_started;
    std::uint64_t index = 0;
    OpenFile file;
    std::uint64_t sent = 0;
    Sha256 hasher;
    Instant chunk_sent_at;
  };
  // `file_end` of file `index` written; waiting for `file_end_ack`.
  struct AwaitingFileEndAck {
    std::vector<std::string> file_paths;
    std::vector<FileMeta> files;
    std::string transfer_id;
    Instant file_started;
    std::uint64_t index = 0;
  };

  std::variant<Idle, AwaitingResponse, AwaitingFileStartAck, Sending, AwaitingFileEndAck> v;

  bool is_idle() const { return std::holds_alternative<Idle>(v); }
  template <class S>
  bool is() const { return std::holds_alternative<S>(v); }
  template <class S>
  S* get() { return std::get_if<S>(&v); }
  void reset() { v = Idle{}; }
};

// The chunk line now arriving, whose data the reader hands on ahead of its
// end (inbound.h): what has been done with the bytes so far, to finish them
// as one chunk at its end or to undo them if the line was no chunk.
struct IncomingChunk {
  bool active = false;     // bytes of a line have come and its end has not
  std::uint64_t size = 0;  // bytes so far
  // Written and handed to the digest as they came (a file of an accepted
  // transfer was open at the first bytes); else held for the line's end.
  bool at_once = false;
  // The destination file's size before the line, to cut it back to; none
  // when it could not be told.
  std::optional<std::uint64_t> file_size;
  std::string write_error;      // a write of this line failed
  std::vector<DecodedBytes> held;
  // The file its bytes went to was abandoned while it arrived: the rest of it
  // is dropped as it comes (neither written nor hashed), and its end answers
  // as for a chunk with no file open.
  bool abandoned = false;
};

// One file of the current incoming transfer that arrived intact.
struct ReceivedFile {
  std::string filename;
  std::filesystem::path path;
  std::uint64_t size = 0;  // bytes written (not the announced size)
  std::string duration;    // whole seconds from file_start to file_end, as format_eta writes it
};

// The record of one session.
struct PeerSession {
  PeerSession(core::AppHandle app, std::string ip, std::string session_id, Socket writer,
              std::shared_ptr<AsyncQueue<SessionCmd>> cmd_rx,
              std::shared_ptr<AsyncQueue<Inbound>> inbound_rx);
  PeerSession(const PeerSession&) = delete;
  PeerSession& operator=(const PeerSession&) = delete;

  // Given at start.
  core::AppHandle app;     // events to the pages, the history database state
  std::string ip;          // the peer's address text: map key, event payloads, log records
  std::string session_id;  // the id kept in this session's map entry
  Socket writer;           // every line the session writes goes here
  std::shared_ptr<AsyncQueue<SessionCmd>> cmd_rx;

  // Created at start.
  std::shared_ptr<AsyncQueue<Inbound>> inbound_rx;
  SessionState state;
  std::uint64_t max_chunk_size = kMaxChunkSize;
  std::uint64_t chunk_size = kInitialChunkSize;
  // The clock that times each chunk from its line to its acknowledgement, which
  // the chunk size follows (tests set the round trips they want to see).
  Instant (*round_trip_clock)() = &Clock::now;
  // File data of one outgoing chunk; allocated once, never resized.
  std::unique_ptr<unsigned char[]> read_buffer;
  // The data path of the file being sent (send_pipeline.h); made on first use.
  std::shared_ptr<SendPipeline> send_pipeline;
  std::vector<std::string> durations;  // one per acknowledged file of the outgoing transfer
  Instant last_inbound;                // when the session last took a peer message

  // Incoming direction.
  std::string recv_name;  // empty while no incoming file is in progress
  std::uint64_t recv_size = 0;
  std::uint64_t recv_bytes = 0;
  Instant recv_started;
  // The digest of the file being received, hashed beside the session's own
  // work (ordered_hasher.h); made with the first file, kept for the session.
  std::unique_ptr<OrderedHasher> recv_hasher;
  std::filesystem::path dest_path;
  DestinationFile dest_file;  // open while a destination file is being written
  // The writes of the file being received, beside the session's own work
  // (ordered_writer.h); made with the first file, kept for the session.
  // Declared after dest_file: it is gone, its writes done, before the file.
  std::unique_ptr<OrderedWriter> recv_writer;
  std::vector<ReceivedFile> received_files;
  std::optional<std::string> peer_name;
  IncomingChunk incoming_chunk;
  // This side answered the peer's offer with accept true and the transfer has
  // not ended yet (complete or cancel): only then are file data honoured.
  bool incoming_accepted = false;

  // Progress.
  Instant last_send_emit;
  Instant last_recv_emit;
  std::uint64_t sample_bytes = 0;
  Instant sample_time;
  double speed = 0.0;
};

// What a handler tells the main loop.
enum class Flow { Continue, End };

// The session task. Started by register_connection; nobody waits for it.
// `reader` is the receiving side of the connection (a separate socket object
// on the same connection), `prefix` bytes the handshake already read past its
// line, handed to the reader task first.
asio::awaitable<void> run_transfer_session(core::AppHandle app, std::string ip,
                                           std::string session_id, Socket writer, Socket reader,
                                           std::string prefix,
                                           std::shared_ptr<AsyncQueue<SessionCmd>> cmd_rx);

// Emits `event` with an empty object as payload to every window.
void emit_empty(const core::AppHandle& app, const char* event);

}  // namespace quillet::transfer::tcp
