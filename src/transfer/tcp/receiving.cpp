#include "transfer/tcp/receiving.h"

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <span>
#include <system_error>
#include <utility>

#include "common/base64.h"
#include "common/uuid.h"
#include "json/json.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "records/front_end_records.h"
#include "transfer/manifest/path_text.h"
#include "transfer/tcp/blocking.h"
#include "transfer/tcp/framing.h"
#include "transfer/tcp/progress.h"
#include "transfer/tcp/transfer_history.h"
#include "updater/pending_update.h"

namespace quillet::transfer::tcp {

namespace {

ProgressTracker progress_of(PeerSession& s) {
  return ProgressTracker({s.sample_bytes, s.sample_time, s.speed, s.last_send_emit, s.last_recv_emit});
}

void publish(PeerSession& s, const TransferProgress& p) {
  publish_progress(p, [&s](const std::string& event, const std::string& payload) {
    s.app.shell().emit(event, payload);
  });
}

asio::awaitable<void> write_line(PeerSession& s, std::string_view line) {
  (void)co_await write_all(s.writer, line);
}

asio::awaitable<void> yield_once() {
  auto ex = co_await asio::this_coro::executor;
  co_await asio::post(ex, asio::use_awaitable);
}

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
  s.recv_hasher.emplace();
  progress_of(s).restart_speed_sample(now);

  std::filesystem::path folder = download_folder();
  s.dest_path = destination_path(folder, start->filename);
  const std::string& name = start->filename;
  struct Created {
    DestinationFile file;
    std::string error;
  };
  Created created = co_await run_blocking([&folder, &name]() -> Created {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // a failure shows when the file is created
    auto file = DestinationFile::create(folder, name);
    if (!file.ok()) return {DestinationFile{}, file.error()};
    return {std::move(file).value(), {}};
  });
  if (!created.file.is_open()) {
    log::get(log::TCP)->error("Failed to create destination file {}: {}", s.dest_path.string(), created.error);
    (void)co_await write_fixed_line(s.writer, FixedLine::Cancel);
    emit_empty(s.app, "transfer_cancelled");
    co_return;
  }
  s.dest_file = std::move(created.file);
  publish(s, progress_of(s).file_started(s.recv_name, s.recv_size));
  co_await write_line(s, FILE_START_ACK);
}

asio::awaitable<void> on_chunk(PeerSession& s, TransferMsg msg) {
  auto* chunk = std::get_if<records::Chunk>(&msg);
  if (!chunk) co_return;
  if (co_await refuse_unaccepted(s, "chunk")) co_return;

  struct Outcome {
    std::string decode_error;
    size_t bytes = 0;
    bool written = false;
    std::string write_error;
  };
  std::string& data = chunk->data;
  Outcome out = co_await run_blocking([&s, &data]() -> Outcome {
    Outcome o;
    // Decoded in place: each group of four characters is read before its
    // three bytes are stored over it, so the text needs no second buffer.
    auto* bytes = reinterpret_cast<uint8_t*>(data.data());
    auto decoded = base64_decode_into(data, std::span<uint8_t>(bytes, data.size()));
    if (!decoded.ok()) {
      o.decode_error = decoded.error();
      return o;
    }
    o.bytes = *decoded;
    if (o.bytes == 0) return o;
    std::span<const uint8_t> piece(bytes, o.bytes);
    if (s.recv_hasher) s.recv_hasher->update(piece);
    if (s.dest_file.is_open()) {
      auto st = s.dest_file.write_all(bytes, o.bytes);
      o.written = st.ok();
      if (!st.ok()) o.write_error = st.error();
    }
    return o;
  });

  if (!out.decode_error.empty()) {
    log::get(log::TCP)->error("Base64 chunk decode error for {}: {}", s.recv_name, out.decode_error);
  } else if (out.bytes == 0) {
    log::get(log::TCP)->error("Received empty chunk for {}", s.recv_name);
  } else if (!s.dest_file.is_open()) {
    log::get(log::TCP)->error("active_dest_file is None while chunk arrived for {}", s.recv_name);
  } else if (!out.written) {
    log::get(log::TCP)->error("Failed to write chunk to disk for {}: {}", s.recv_name, out.write_error);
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
  DestinationFile file = std::move(s.dest_file);
  bool intact = true;
  std::string computed;
  if (end->sha256 && s.recv_hasher) {
    computed = s.recv_hasher->finish_hex();
    s.recv_hasher.reset();
    intact = computed == *end->sha256;  // byte for byte: upper-case digits do not match
  }
  co_await run_blocking([&file, intact] {
    file.close();
    if (!intact) (void)file.remove();
  });
  if (!intact) {
    log::get(log::TCP)->error("Checksum mismatch for {}: expected {}, got {}", s.recv_name, *end->sha256, computed);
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
    DestinationFile file = std::move(s.dest_file);
    co_await run_blocking([&file] { (void)file.remove(); });
  }
  s.recv_name.clear();
}

}  // namespace quillet::transfer::tcp
