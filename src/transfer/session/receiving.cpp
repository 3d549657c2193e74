#include "transfer/session/receiving.h"

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <span>
#include <system_error>
#include <utility>

#include "common/base64.h"
#include "common/log_text.h"
#include "common/uuid.h"
#include "json/json.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "records/front_end_records.h"
#include "common/path_text.h"
#include "transfer/files/blocking.h"
#include "transfer/files/chunk_sink.h"
#include "transfer/files/partial_files.h"
#include "transfer/wire/framing.h"
#include "transfer/files/progress.h"
#include "transfer/session/session_progress.h"
#include "transfer/session/transfer_history.h"
#include "updater/pending_update.h"

namespace quillet::transfer::tcp {

namespace {

asio::awaitable<void> write_line(PeerSession& s, std::string_view line) {
  (void)co_await write_all(s.writer, line);
}

asio::awaitable<void> yield_once() {
  auto ex = co_await asio::this_coro::executor;
  co_await asio::post(ex, asio::use_awaitable);
}

// File work on a few KiB (opening, closing or removing a file, a small chunk)
// runs on the session's own thread: handing it to the pool for blocking work
// and back costs more than the work itself, and a transfer of many small files
// waits for every such hand-over. Larger chunks go to the pool.
constexpr size_t SMALL_WORK = 64 * 1024;

// How far the digest may trail the bytes written before a chunk waits for it
// to be acknowledged: as much as the reader's shelf of decode buffers keeps,
// so that a hasher starved of its core holds no more memory than that.
constexpr size_t HASH_BEHIND = 2 * 1024 * 1024;

const std::string_view FILE_START_ACK = "{\"type\":\"file_start_ack\"}\n";
const std::string_view CHUNK_ACK = "{\"type\":\"chunk_ack\"}\n";
const std::string_view FILE_END_ACK = "{\"type\":\"file_end_ack\"}\n";
const std::string_view REFUSE_OFFER = "{\"type\":\"transfer_response\",\"accept\":false,\"chunk_size\":null}\n";

// Where a peer's name puts a file, as the logs and the history show it. A
// refused name is only ever shown, never opened: shown as asked.
std::filesystem::path destination_path(const std::filesystem::path& folder, const std::string& name) {
  if (!check_destination_name(name).empty()) return std::filesystem::path(folder.string() + "/" + name);
  return folder / name;
}

// The transfer that the received files belonged to is over without completing:
// they stay on disk, but are never recorded, now or with a later transfer.
void close_offer(PeerSession& s) {
  s.incoming_accepted = false;
  s.received_files.clear();
}

// This side cannot keep the file being received (it could not be written or
// saved): the incoming transfer ends here, as a cancel of this side ends it,
// and the peer is told with `cancel`. The partial file goes; the files of the
// transfer that arrived intact before it stay and are recorded now, since the
// transfer will not complete.
asio::awaitable<void> stop_receiving(PeerSession& s) {
  clear_current_progress();
  co_await abandon_incoming_file(s);
  std::vector<ReceivedFile> intact = std::move(s.received_files);
  close_offer(s);
  (void)co_await write_fixed_line(s.writer, FixedLine::Cancel);
  if (!intact.empty()) co_await record_received_history(s, std::move(intact));
  emit_empty(s.app, "transfer_cancelled");
}

// The file being received cannot be written as it came (a write, or the
// undoing of a line that was no chunk, failed): acknowledging on would let the
// transfer pass for complete without these bytes, or with stale ones, so it
// ends here.
asio::awaitable<void> end_unwritable_file(PeerSession& s, const std::string& error) {
  log::get(log::TCP)->error("Failed to write chunk to disk for {}: {}", escaped_for_log(s.recv_name), error);
  co_await stop_receiving(s);
}

// File data from a peer whose offer this side has not accepted (or whose
// accepted transfer is over) never reach the disk.
asio::awaitable<bool> refuse_unaccepted(PeerSession& s, const char* what) {
  if (s.incoming_accepted) co_return false;
  log::get(log::TCP)->warn("{} from {} without an accepted offer; answered with cancel", what, s.ip);
  (void)co_await write_fixed_line(s.writer, FixedLine::Cancel);
  co_return true;
}

}  // namespace

std::filesystem::path download_folder() {
  return platform::downloads_dir().value_or(std::filesystem::path(".")) / "Quillet";
}

void clear_leftover_partial_files() {
  asio::post(runtime::blocking(), [] {
    std::filesystem::path folder = download_folder();
    if (size_t removed = remove_stale_partial_files(folder)) {
      log::get(log::TCP)->info("Removed {} unfinished received file(s) left in {} by an earlier run", removed,
                               folder.string());
    }
  });
}

asio::awaitable<void> on_transfer_request(PeerSession& s, TransferMsg msg) {
  auto* offer = std::get_if<records::TransferRequest>(&msg);
  if (!offer) co_return;
  if (updater::is_forced_update_pending()) {
    co_await write_line(s, REFUSE_OFFER);
    co_return;
  }
  s.peer_name = offer->name;
  json::Value payload = json::Value::object({
      {"request_id", new_uuid_v4()},
      {"device_name", offer->name},
      {"files", records::file_list_to_json(offer->files)},
      {"chunk_size", offer->chunk_size ? json::Value(*offer->chunk_size) : json::Value()},
      {"ip", s.ip},
  });
  s.app.shell().emit("transfer_requested", json::to_string_sorted(payload));
}

void on_own_message_written(PeerSession& s, const TransferMsg& msg) {
  auto* answer = std::get_if<records::TransferResponse>(&msg);
  if (!answer || !answer->accept) return;
  // A new incoming transfer: what an earlier one left unfinished is not part of it.
  s.incoming_accepted = true;
  s.received_files.clear();
}

asio::awaitable<void> on_file_start(PeerSession& s, TransferMsg msg) {
  auto* start = std::get_if<records::FileStart>(&msg);
  if (!start) co_return;
  if (co_await refuse_unaccepted(s, "file_start")) co_return;
  // A destination file still open never got its file_end: it is incomplete.
  co_await abandon_incoming_file(s);

  Instant now = Clock::now();
  s.recv_name = start->filename;
  s.recv_size = start->filesize;
  s.recv_bytes = 0;
  s.recv_started = now;
  auto executor = co_await asio::this_coro::executor;
  if (!s.recv_hasher) s.recv_hasher = std::make_unique<OrderedHasher>(executor);
  if (!s.recv_writer) s.recv_writer = std::make_unique<OrderedWriter>(executor);
  s.recv_hasher->restart();
  progress_of(s).restart_speed_sample(now);

  std::filesystem::path folder = download_folder();
  s.dest_path = destination_path(folder, start->filename);
  const std::string& name = start->filename;
  struct Created {
    DestinationFile file;
    std::string error;
  };
  Created created;
  {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // a failure shows when the file is created
    auto file = DestinationFile::create(folder, name);
    if (file.ok()) {
      created.file = std::move(file).value();
    } else {
      created.error = file.error();
    }
  }
  if (!created.file.is_open()) {
    log::get(log::TCP)->error("Failed to create destination file {}: {}", escaped_for_log(s.dest_path.string()),
                              created.error);
    (void)co_await write_fixed_line(s.writer, FixedLine::Cancel);
    emit_empty(s.app, "transfer_cancelled");
    co_return;
  }
  s.dest_file = std::move(created.file);
  publish(s, progress_of(s).file_started(s.recv_name, s.recv_size));
  co_await write_line(s, FILE_START_ACK);
}

namespace {

// The rest of a chunk once its bytes were decoded (or refused), hashed and
// written: the records, then the acknowledgement, or `cancel` when no
// destination file is open.
asio::awaitable<void> finish_chunk(PeerSession& s, const ChunkOutcome& out) {
  if (!out.decode_error.empty()) {
    log::get(log::TCP)->error("Base64 chunk decode error for {}: {}", escaped_for_log(s.recv_name), out.decode_error);
  } else if (out.bytes == 0) {
    log::get(log::TCP)->error("Received empty chunk for {}", escaped_for_log(s.recv_name));
  } else if (!s.dest_file.is_open()) {
    log::get(log::TCP)->error("active_dest_file is None while chunk arrived for {}", escaped_for_log(s.recv_name));
  } else if (!out.written) {
    co_await end_unwritable_file(s, out.write_error);
    co_return;
  }
  if (!s.dest_file.is_open()) {
    (void)co_await write_fixed_line(s.writer, FixedLine::Cancel);
    co_return;
  }
  ProgressTracker progress = progress_of(s);
  if (out.written) {
    s.recv_bytes += out.bytes;
    progress.add_sample_bytes(out.bytes);
  }
  if (auto p = progress.chunk_received(s.recv_name, s.recv_bytes, s.recv_size, Clock::now())) publish(s, *p);
  co_await write_line(s, CHUNK_ACK);
  co_await yield_once();
}

// Bytes of a chunk: handed to the file's writes (when `write` says so) and to
// its digest, both beside the session's thread; their buffer goes back once
// both are done with it.
void write_and_hash(PeerSession& s, DecodedBytes bytes, bool write) {
  SharedBytes shared(std::move(bytes.data));
  if (write) s.recv_writer->write(s.dest_file, shared, bytes.size);
  if (s.recv_hasher) s.recv_hasher->add(std::move(shared), bytes.size);
}

// Waits until the writes handed to the file are done; the text of one that
// failed, or empty.
asio::awaitable<std::string> writes_done(PeerSession& s) {
  if (!s.recv_writer) co_return std::string();
  co_await s.recv_writer->idle();
  co_return s.recv_writer->take_error();
}

}  // namespace

asio::awaitable<void> on_chunk(PeerSession& s, TransferMsg msg) {
  auto* chunk = std::get_if<records::Chunk>(&msg);
  if (!chunk) co_return;
  if (co_await refuse_unaccepted(s, "chunk")) co_return;

  std::string& data = chunk->data;
  // Written in place after the writes handed on before it.
  (void)co_await writes_done(s);
  // The chunk feeds the digest itself, once the hasher has caught up.
  Sha256* digest = nullptr;
  if (s.recv_hasher) {
    co_await s.recv_hasher->caught_up();
    digest = &s.recv_hasher->state();
  }
  auto absorb = [&s, &data, digest] { return absorb_chunk(data, digest, &s.dest_file); };
  ChunkOutcome out;
  if (data.size() <= SMALL_WORK) {
    out = absorb();
  } else {
    out = co_await run_blocking(absorb);
  }
  co_await finish_chunk(s, out);
}

// A chunk line's bytes while it arrives. When a file of an accepted transfer
// is open they are written and handed to the digest at once, so that the disk
// works while the rest of the line is on its way; the digest is marked and
// the file's size kept to undo them if the line turns out to be no chunk.
// Otherwise they are held for the line's end, which decides as for any chunk.
asio::awaitable<void> on_chunk_bytes(PeerSession& s, DecodedBytes bytes) {
  IncomingChunk& c = s.incoming_chunk;
  if (!c.active) {
    c = IncomingChunk{};
    c.active = true;
    c.at_once = s.incoming_accepted && s.dest_file.is_open();
    if (c.at_once) {
      // The lines before were finished or undone: their writes are done.
      (void)co_await writes_done(s);
      Result<uint64_t> at = s.dest_file.position();
      if (at) {
        c.file_size = *at;
      } else {
        // Without its size the line could not be undone: nothing of it is
        // written, and it ends the file whatever it turns out to be.
        c.write_error = at.error();
      }
      if (s.recv_hasher) s.recv_hasher->mark();
    }
  }
  c.size += bytes.size;
  if (c.abandoned) co_return;  // its file is gone: the bytes go back unused
  if (!c.at_once) {
    c.held.push_back(std::move(bytes));
    co_return;
  }
  // The writer's and the hasher's threads take the pieces in turn while this
  // thread reads and decodes the rest of the line.
  write_and_hash(s, std::move(bytes), c.write_error.empty());
}

asio::awaitable<void> on_chunk_end(PeerSession& s) {
  IncomingChunk c = std::exchange(s.incoming_chunk, IncomingChunk{});
  if (!c.active) co_return;
  if (!s.incoming_accepted) {
    // The transfer was stopped while the line arrived (its file is gone):
    // nothing of it counts.
    if (c.at_once && s.recv_hasher) s.recv_hasher->rewind();
    (void)co_await refuse_unaccepted(s, "chunk");
    co_return;
  }
  if (!c.at_once) {
    // Held for the line's end: now hashed and written as any chunk.
    if (!s.dest_file.is_open()) c.write_error = "file is not open";
    for (DecodedBytes& bytes : c.held) write_and_hash(s, std::move(bytes), c.write_error.empty());
  }
  // Acknowledged only once every byte of it is written.
  std::string failed = co_await writes_done(s);
  if (c.write_error.empty()) c.write_error = std::move(failed);
  ChunkOutcome out;
  out.bytes = c.size;
  out.written = c.write_error.empty() && s.dest_file.is_open();
  out.write_error = c.write_error;
  if (s.recv_hasher) co_await s.recv_hasher->caught_up(HASH_BEHIND);
  co_await finish_chunk(s, out);
}

asio::awaitable<void> on_chunk_dropped(PeerSession& s) {
  IncomingChunk c = std::exchange(s.incoming_chunk, IncomingChunk{});
  if (!c.active || !c.at_once) co_return;
  // The line was no chunk: its bytes are taken back out of the digest and,
  // once their writes are done, the file.
  if (s.recv_hasher) s.recv_hasher->rewind();
  (void)co_await writes_done(s);
  if (!s.dest_file.is_open()) co_return;
  Status undone = c.file_size ? s.dest_file.truncate(*c.file_size) : Status(fail(c.write_error));
  // The bytes would stay in the file, and what comes next would be written
  // after them while the digest, which covers the stream, still matched.
  if (!undone) co_await end_unwritable_file(s, undone.error());
}

asio::awaitable<void> on_file_end(PeerSession& s, TransferMsg msg) {
  auto* end = std::get_if<records::FileEnd>(&msg);
  if (!end) co_return;
  if (!s.dest_file.is_open()) {
    // No destination file of this transfer is open (none announced, or it
    // could not be created): nothing is checked, removed or recorded.
    s.recv_name.clear();
    co_await write_line(s, FILE_END_ACK);
    co_return;
  }
  // Every chunk waited for its writes: none is left to fail.
  (void)co_await writes_done(s);
  DestinationFile file = std::move(s.dest_file);
  bool intact = true;
  std::string computed;
  if (end->sha256 && s.recv_hasher) {
    computed = co_await s.recv_hasher->finish_hex();
    intact = computed == *end->sha256;  // byte for byte: upper-case digits do not match
  }
  if (!intact) {
    (void)file.remove();
    log::get(log::TCP)->error("Checksum mismatch for {}: expected {}, got {}", escaped_for_log(s.recv_name),
                              escaped_for_log(*end->sha256), computed);
  } else if (Status saved = file.commit(); !saved) {
    // The file arrived intact but cannot take its name: it is not kept.
    log::get(log::TCP)->error("Failed to save received file {}: {}", escaped_for_log(s.dest_path.string()),
                              saved.error());
    co_await stop_receiving(s);
    co_return;
  }
  std::string duration = format_eta(whole_seconds(Clock::now() - s.recv_started));
  publish(s, progress_of(s).file_received(s.recv_name, s.recv_bytes, s.recv_size));
  if (intact) s.received_files.push_back({s.recv_name, s.dest_path, s.recv_bytes, duration});
  s.recv_name.clear();
  co_await write_line(s, FILE_END_ACK);
}

asio::awaitable<void> on_complete(PeerSession& s) {
  clear_current_progress();
  // A file whose file_end never came is incomplete: removed, not kept.
  co_await abandon_incoming_file(s);
  std::vector<ReceivedFile> intact = std::move(s.received_files);
  bool was_accepted = s.incoming_accepted;
  close_offer(s);
  // Files of a transfer cancelled before this `complete` are not recorded.
  if (was_accepted && !intact.empty()) co_await record_received_history(s, std::move(intact));
  emit_empty(s.app, "transfer_complete");
}

asio::awaitable<void> on_peer_cancel(PeerSession& s) {
  clear_current_progress();
  co_await abandon_incoming_file(s);
  close_offer(s);
  emit_empty(s.app, "transfer_cancelled");
}

asio::awaitable<void> abandon_incoming_file(PeerSession& s) {
  if (s.dest_file.is_open()) {
    IncomingChunk& line = s.incoming_chunk;
    if (line.active && line.at_once) {
      // A chunk line streams into the file (a Cancel came between its
      // pieces): the rest of it is the file's no more. Were it written, its
      // writes would go to whatever file is open when the writer's thread
      // gets to them, the next one included.
      if (s.recv_hasher) s.recv_hasher->rewind();
      IncomingChunk rest;
      rest.active = true;
      rest.size = line.size;
      rest.abandoned = true;
      line = std::move(rest);
    }
    // Writes still queued for the file are dropped, the one under way is
    // waited for: the file goes only once nothing writes to it.
    if (s.recv_writer) s.recv_writer->drop_queued();
    (void)co_await writes_done(s);
    DestinationFile file = std::move(s.dest_file);
    (void)file.remove();
  }
  s.recv_name.clear();
}

}  // namespace quillet::transfer::tcp
