#include "transfer/session/sending.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <utility>

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "json/json.h"
#include "platform/log.h"
#include "records/transfer_msg.h"
#include "common/path_text.h"
#include "transfer/files/blocking.h"
#include "transfer/files/chunking.h"
#include "transfer/wire/framing.h"
#include "transfer/session/transfer_history.h"
#include "transfer/files/progress.h"
#include "transfer/session/session_progress.h"
#include "transfer/files/send_pipeline.h"

namespace quillet::transfer::tcp {

namespace {

asio::awaitable<bool> write_line(PeerSession& s, std::string_view line) {
  co_return (co_await write_all(s.writer, line)).ok();
}

// Lets other tasks run before the session goes on.
asio::awaitable<void> yield_once() {
  auto ex = co_await asio::this_coro::executor;
  co_await asio::post(ex, asio::use_awaitable);
}

// A file that cannot be opened or read when its turn comes would reach the
// peer as an empty or shortened file that checks out as intact: the transfer
// is cancelled on both sides instead, and nothing is recorded.
asio::awaitable<void> cancel_unreadable(PeerSession& s, const std::string& why) {
  log::get(log::TCP)->error("{}; cancelling the transfer to {}", why, s.ip);
  stop_outgoing(s);
  clear_current_progress();
  (void)co_await write_fixed_line(s.writer, FixedLine::Cancel);
  emit_empty(s.app, "transfer_cancelled");
}

SendPipeline& pipeline_of(PeerSession& s, const asio::any_io_executor& executor) {
  if (!s.send_pipeline) s.send_pipeline = SendPipeline::create(executor);
  return *s.send_pipeline;
}

size_t piece_size(const PeerSession& s) {
  return static_cast<size_t>(std::min({s.chunk_size, s.max_chunk_size, kMaxChunkSize}));
}

// Starts reading the file that a file_start just announced, so that its first
// piece is ready when the peer acknowledges.
asio::awaitable<void> prepare_file(PeerSession& s, const std::string& path, uint64_t size) {
  auto executor = co_await asio::this_coro::executor;
  co_await pipeline_of(s, executor).start_file(path, piece_size(s), size);
}

// The file of the Sending state has no more data: file_end with the digest of
// exactly the bytes sent.
asio::awaitable<void> finish_file(PeerSession& s) {
  auto* st = s.state.get<SessionState::Sending>();
  std::string digest = co_await s.send_pipeline->finish();
  SessionState::AwaitingFileEndAck next{std::move(st->file_paths), std::move(st->files),
                                        std::move(st->transfer_id), st->file_started, st->index};
  s.state.v = std::move(next);
  // Named, not a temporary inside the co_await: g++ 12 may destroy such a
  // temporary twice.
  const TransferMsg end = records::FileEnd{std::move(digest)};
  (void)co_await write_message_line(s.writer, end);
}

// Sends the next piece of the file of the Sending state, or ends the file.
asio::awaitable<void> send_piece(PeerSession& s, bool first) {
  auto* st = s.state.get<SessionState::Sending>();
  SendPipeline& pipeline = *s.send_pipeline;
  SendPipeline::Piece piece = co_await pipeline.take(piece_size(s));
  if (piece.bytes < 0) {
    co_await cancel_unreadable(s, piece.error);
    co_return;
  }
  if (piece.bytes == 0) {
    co_await finish_file(s);
    co_return;
  }
  uint64_t k = static_cast<uint64_t>(piece.bytes);
  (void)co_await write_line(s, pipeline.line());
  // While the peer works on this chunk, hash it and read the next one for the
  // size a quick acknowledgement would give.
  pipeline.sent(static_cast<size_t>(
      std::min(adapt_chunk_size(s.chunk_size, s.max_chunk_size, 0), std::min(s.max_chunk_size, kMaxChunkSize))));
  st->sent += k;
  ProgressTracker progress = progress_of(s);
  progress.add_sample_bytes(k);
  const FileMeta& file = st->files[st->index];
  if (first) {
    publish(s, progress.first_chunk_sent(file.name, st->sent, file.size));
  } else if (auto p = progress.chunk_sent(file.name, st->sent, file.size, Clock::now())) {
    publish(s, *p);
  }
  st->chunk_sent_at = s.round_trip_clock();
  co_await yield_once();
}

}  // namespace

void stop_outgoing(PeerSession& s) {
  s.state.reset();
  if (s.send_pipeline) s.send_pipeline->release();
}

std::string offered_name(const std::string& path) {
  auto last = last_component(path);
  return last ? lossy_utf8(*last) : std::string{};
}

asio::awaitable<Flow> start_offer(PeerSession& s, SessionCmd::SendFiles cmd) {
  s.durations.clear();
  std::vector<FileMeta> files = co_await run_blocking([&cmd] {
    std::vector<FileMeta> out;
    out.reserve(cmd.file_paths.size());
    for (const auto& path : cmd.file_paths) {
      struct stat st;
      uint64_t size = ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
      out.push_back({offered_name(path), size});
    }
    return out;
  });
  if (files.empty()) co_return Flow::Continue;

  const TransferMsg offer = records::TransferRequest{cmd.name, files, OFFERED_CHUNK_SIZE};
  if (!(co_await write_message_line(s.writer, offer))) co_return Flow::End;
  // A transfer still running is dropped without a word to the peer or the pages.
  stop_outgoing(s);
  s.state.v = SessionState::AwaitingResponse{std::move(cmd.name), std::move(cmd.file_paths), std::move(files),
                                             std::move(cmd.transfer_id)};
  co_return Flow::Continue;
}

asio::awaitable<Flow> on_transfer_response(PeerSession& s, TransferMsg msg) {
  auto* waiting = s.state.get<SessionState::AwaitingResponse>();
  auto* answer = std::get_if<records::TransferResponse>(&msg);
  if (!waiting || !answer) co_return Flow::Continue;
  if (!answer->accept) {
    emit_empty(s.app, "transfer_rejected");
    s.state.reset();
    co_return Flow::Continue;
  }
  s.max_chunk_size = negotiate_max_chunk(answer->chunk_size);
  s.chunk_size = initial_chunk_size(s.max_chunk_size);
  log::get(log::TCP)->debug("chunk size {} for {}, at most {}", s.chunk_size, s.ip, s.max_chunk_size);
  s.app.shell().emit("transfer_accepted",
                     json::to_string_sorted(json::Value::object({{"transfer_id", waiting->transfer_id}})));
  Instant now = Clock::now();
  progress_of(s).restart_speed_sample(now);

  SessionState::AwaitingFileStartAck next;
  next.file_paths = std::move(waiting->file_paths);
  next.files = std::move(waiting->files);
  next.transfer_id = std::move(waiting->transfer_id);
  next.file_started = now;
  next.index = 0;
  const TransferMsg start = records::FileStart{next.files[0].name, next.files[0].size, std::nullopt};
  if (!(co_await write_message_line(s.writer, start))) co_return Flow::End;
  const std::string path = next.file_paths[0];
  const uint64_t size = next.files[0].size;
  s.state.v = std::move(next);
  co_await prepare_file(s, path, size);
  co_return Flow::Continue;
}

asio::awaitable<Flow> on_file_start_ack(PeerSession& s) {
  auto* st = s.state.get<SessionState::AwaitingFileStartAck>();
  if (!st || !s.send_pipeline) co_return Flow::Continue;
  SessionState::Sending sending;
  sending.file_paths = std::move(st->file_paths);
  sending.files = std::move(st->files);
  sending.transfer_id = std::move(st->transfer_id);
  sending.file_started = st->file_started;
  sending.index = st->index;
  sending.sent = 0;
  sending.chunk_sent_at = s.round_trip_clock();
  s.state.v = std::move(sending);
  co_await send_piece(s, true);
  co_return Flow::Continue;
}

asio::awaitable<Flow> on_chunk_ack(PeerSession& s) {
  auto* st = s.state.get<SessionState::Sending>();
  if (!st) co_return Flow::Continue;
  uint64_t round_trip = whole_millis(s.round_trip_clock() - st->chunk_sent_at);
  uint64_t before = s.chunk_size;
  s.chunk_size = adapt_chunk_size(s.chunk_size, s.max_chunk_size, round_trip);
  if (s.chunk_size != before) {
    log::get(log::TCP)->debug("chunk size {} for {} after a round trip of {} ms", s.chunk_size, s.ip, round_trip);
  }
  co_await send_piece(s, false);
  co_return Flow::Continue;
}

asio::awaitable<Flow> on_file_end_ack(PeerSession& s) {
  auto* st = s.state.get<SessionState::AwaitingFileEndAck>();
  if (!st) co_return Flow::Continue;
  s.durations.push_back(format_eta(whole_seconds(Clock::now() - st->file_started)));
  const FileMeta& done = st->files[st->index];
  publish(s, progress_of(s).file_sent(done.name, done.size));

  if (st->index + 1 < st->file_paths.size()) {
    SessionState::AwaitingFileStartAck next;
    next.file_paths = std::move(st->file_paths);
    next.files = std::move(st->files);
    next.transfer_id = std::move(st->transfer_id);
    next.file_started = Clock::now();
    next.index = st->index + 1;
    const TransferMsg start = records::FileStart{next.files[next.index].name, next.files[next.index].size, std::nullopt};
    const std::string path = next.file_paths[next.index];
    const uint64_t size = next.files[next.index].size;
    s.state.v = std::move(next);
    (void)co_await write_message_line(s.writer, start);
    co_await prepare_file(s, path, size);
    co_return Flow::Continue;
  }

  // The last file: the history first, then `complete`. The last file's 100 %
  // stays as the current progress until the next report or clear.
  std::vector<storage::SentFile> offered;
  offered.reserve(st->files.size());
  for (size_t i = 0; i < st->files.size(); ++i) {
    std::optional<std::string> duration;
    if (i < s.durations.size()) duration = s.durations[i];
    offered.push_back({st->files[i].name, static_cast<int64_t>(st->files[i].size), st->file_paths[i], duration});
  }
  s.state.reset();
  co_await record_sent_history(s, std::move(offered));
  const std::string complete = records::transfer_msg_line(records::Complete{});
  (void)co_await write_line(s, complete);
  emit_empty(s.app, "transfer_complete");
  co_return Flow::Continue;
}

}  // namespace quillet::transfer::tcp
