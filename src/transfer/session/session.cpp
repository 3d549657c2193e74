#include "transfer/session/session.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <random>

#include "json/json.h"
#include "platform/log.h"
#include "transfer/wire/framing.h"
#include "transfer/files/progress.h"
#include "transfer/session/receiving.h"
#include "transfer/session/registry.h"
#include "transfer/session/sending.h"

namespace quillet::transfer::tcp {

namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

constexpr auto kTickPeriod = 5s;
constexpr std::chrono::seconds::rep kPingAfterSeconds = 5;
constexpr std::chrono::seconds::rep kInactivityLimitSeconds = 60;

std::chrono::seconds::rep whole_seconds_since(Instant since) {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - since).count();
}

// The keep-alive tick: a ping when both directions are idle and the peer has
// been silent for 5 s; the end after 60 s without any message, in every state.
asio::awaitable<Flow> on_tick(PeerSession& s) {
  if (s.state.is_idle() && s.recv_name.empty() &&
      whole_seconds_since(s.last_inbound) >= kPingAfterSeconds) {
    Status written = co_await write_fixed_line(s.writer, FixedLine::Ping);
    if (!written) co_return Flow::End;
  }
  if (whole_seconds_since(s.last_inbound) >= kInactivityLimitSeconds) {
    log::get(log::TCP)->error("TCP session with {} timed out after 60s of inactivity", s.ip);
    co_return Flow::End;
  }
  co_return Flow::Continue;
}

asio::awaitable<Flow> on_command(PeerSession& s, SessionCmd cmd) {
  if (auto* send = std::get_if<SessionCmd::Send>(&cmd.v)) {
    Status written = co_await write_message_line(s.writer, send->msg);
    if (!written) co_return Flow::End;
    on_own_message_written(s, send->msg);
    co_return Flow::Continue;
  }
  if (auto* files = std::get_if<SessionCmd::SendFiles>(&cmd.v)) {
    co_return co_await start_offer(s, std::move(*files));
  }
  if (std::holds_alternative<SessionCmd::Cancel>(cmd.v)) {
    clear_current_progress();
    if (!s.recv_name.empty()) co_await abandon_incoming_file(s);
    s.incoming_accepted = false;
    (void)co_await write_fixed_line(s.writer, FixedLine::Cancel);
    emit_empty(s.app, "transfer_cancelled");
    stop_outgoing(s);
    co_return Flow::Continue;
  }
  // Disconnect.
  clear_current_progress();
  (void)co_await write_fixed_line(s.writer, FixedLine::Disconnect);
  co_return Flow::End;
}

// Position of a variant in TransferMsg, for switching on a message's kind.
template <class T, std::size_t I = 0>
constexpr std::size_t kind_of() {
  if constexpr (std::is_same_v<std::variant_alternative_t<I, TransferMsg>, T>)
    return I;
  else
    return kind_of<T, I + 1>();
}

asio::awaitable<Flow> on_message(PeerSession& s, TransferMsg msg) {
  namespace K = records;
  switch (msg.index()) {
    case kind_of<K::TransferRequest>():
      co_await on_transfer_request(s, std::move(msg));
      break;
    case kind_of<K::TransferResponse>():
      if (s.state.is<SessionState::AwaitingResponse>())
        co_return co_await on_transfer_response(s, std::move(msg));
      break;
    case kind_of<K::FileStart>():
      co_await on_file_start(s, std::move(msg));
      break;
    case kind_of<K::FileStartAck>():
      if (s.state.is<SessionState::AwaitingFileStartAck>()) co_return co_await on_file_start_ack(s);
      break;
    case kind_of<K::Chunk>():
      co_await on_chunk(s, std::move(msg));
      break;
    case kind_of<K::ChunkAck>():
      if (s.state.is<SessionState::Sending>()) co_return co_await on_chunk_ack(s);
      break;
    case kind_of<K::FileEnd>():
      co_await on_file_end(s, std::move(msg));
      break;
    case kind_of<K::FileEndAck>():
      if (s.state.is<SessionState::AwaitingFileEndAck>()) co_return co_await on_file_end_ack(s);
      break;
    case kind_of<K::Complete>():
      // Ends the peer's incoming transfer only: an outgoing transfer of this
      // side in the same session keeps going.
      co_await on_complete(s);
      break;
    case kind_of<K::Cancel>():
      co_await on_peer_cancel(s);
      stop_outgoing(s);
      break;
    case kind_of<K::Disconnect>():
      co_return Flow::End;
    case kind_of<K::Ping>():
      (void)co_await write_fixed_line(s.writer, FixedLine::Pong);
      break;
    default:  // connection_request, connection_response, pong, discovery_*: nothing to do
      break;
  }
  co_return Flow::Continue;
}

// One item of the reader task: a message, or the data of a chunk line read
// ahead of its end.
asio::awaitable<Flow> on_inbound(PeerSession& s, Inbound in) {
  switch (in.kind) {
    case Inbound::Kind::Message:
      co_return co_await on_message(s, std::move(in.msg));
    case Inbound::Kind::ChunkBytes:
      co_await on_chunk_bytes(s, std::move(in.bytes));
      break;
    case Inbound::Kind::ChunkEnd:
      co_await on_chunk_end(s);
      break;
    case Inbound::Kind::ChunkDropped:
      co_await on_chunk_dropped(s);
      break;
  }
  co_return Flow::Continue;
}

// The ordered end: a partial incoming file removed (transfer_cancelled), the
// session's own map entry removed, and only then connection_lost.
asio::awaitable<void> end_session(PeerSession& s) {
  if (!s.recv_name.empty()) {
    clear_current_progress();
    co_await abandon_incoming_file(s);
    emit_empty(s.app, "transfer_cancelled");
  }
  std::optional<ConnHandle> removed;
  {
    auto map = connections().lock();
    auto it = map->find(s.ip);
    if (it != map->end() && it->second.session_id == s.session_id) {
      removed.emplace(std::move(it->second));
      map->erase(it);
    }
  }
  if (removed) {
    removed.reset();
    clear_current_progress();
    s.app.shell().emit("connection_lost",
                       json::to_string_sorted(json::Value::object({{"ip", s.ip}})));
  }
  // Release: queued commands and messages are dropped (a waiting sender fails),
  // the outgoing transfer and its source file go, and the peer reads the end
  // of its stream. The connection is shut down both ways: the reader task,
  // which holds the other descriptor of the socket and its buffers, sees the
  // end of the stream at once and lets them go, instead of waiting for a peer
  // that may never close (one that vanished is the very case of the
  // inactivity limit).
  s.cmd_rx->close_consumer();
  s.inbound_rx->close_consumer();
  s.incoming_chunk = IncomingChunk{};
  stop_outgoing(s);
  asio::error_code ignored;
  s.writer.shutdown(Socket::shutdown_both, ignored);
  s.writer.close(ignored);
}

enum class Source { None, Tick, Command, CommandsClosed, Message, MessagesClosed };
struct Ready {
  Source source = Source::None;
  std::optional<SessionCmd> cmd;
  std::optional<Inbound> msg;
};

// Takes one ready source, looking at the three in turn from `first` so that
// none starves while several are ready. Plain function: the coroutine only
// awaits the handler of what it returns.
Ready take_ready(PeerSession& s, Instant next_tick, unsigned first) {
  Ready r;
  for (unsigned k = 0; k < 3; ++k) {
    switch ((first + k) % 3) {
      case 0:
        if (Clock::now() >= next_tick) r.source = Source::Tick;
        break;
      case 1:
        switch (s.cmd_rx->try_pop(r.cmd)) {
          case Take::Item: r.source = Source::Command; break;
          case Take::Closed: r.source = Source::CommandsClosed; break;
          case Take::Empty: break;
        }
        break;
      case 2:
        switch (s.inbound_rx->try_pop(r.msg)) {
          case Take::Item: r.source = Source::Message; break;
          case Take::Closed: r.source = Source::MessagesClosed; break;
          case Take::Empty: break;
        }
        break;
    }
    if (r.source != Source::None) break;
  }
  return r;
}

}  // namespace

PeerSession::PeerSession(core::AppHandle app_handle, std::string peer_ip, std::string id,
                         Socket socket_writer, std::shared_ptr<AsyncQueue<SessionCmd>> commands,
                         std::shared_ptr<AsyncQueue<Inbound>> inbound)
    : app(std::move(app_handle)),
      ip(std::move(peer_ip)),
      session_id(std::move(id)),
      writer(std::move(socket_writer)),
      cmd_rx(std::move(commands)),
      inbound_rx(std::move(inbound)),
      read_buffer(new unsigned char[kMaxChunkSize]) {
  auto now = Clock::now();
  recv_started = last_send_emit = last_recv_emit = sample_time = now;
  last_inbound = now;
}

void emit_empty(const core::AppHandle& app, const char* event) { app.shell().emit(event, "{}"); }

asio::awaitable<void> run_transfer_session(core::AppHandle app, std::string ip,
                                           std::string session_id, Socket writer, Socket reader,
                                           std::string prefix,
                                           std::shared_ptr<AsyncQueue<SessionCmd>> cmd_rx) {
  auto executor = co_await asio::this_coro::executor;
  // The session waits on one signal for its two queues and its timer.
  std::shared_ptr<Signal> wake = cmd_rx->consumer_signal();
  auto inbound = std::make_shared<AsyncQueue<Inbound>>(executor, kInboundQueueCapacity, wake,
                                                      kInboundQueueBytes);
  asio::co_spawn(executor,
                 read_peer_messages(ip, std::move(reader), std::move(prefix),
                                    QueueSender<Inbound>(inbound)),
                 asio::detached);

  PeerSession s(std::move(app), std::move(ip), std::move(session_id), std::move(writer),
                std::move(cmd_rx), std::move(inbound));

  std::minstd_rand rng(std::random_device{}());
  asio::steady_timer timer(executor);
  Instant next_tick = Clock::now();  // the first tick comes at once
  Flow flow = Flow::Continue;
  while (flow == Flow::Continue) {
    Ready ready = take_ready(s, next_tick, static_cast<unsigned>(rng() % 3));
    if (ready.source == Source::Tick) {
      next_tick += kTickPeriod;
      flow = co_await on_tick(s);
    } else if (ready.source == Source::Command) {
      flow = co_await on_command(s, std::move(*ready.cmd));
    } else if (ready.source == Source::CommandsClosed) {
      flow = Flow::End;  // every sending end is gone (entry removed or replaced)
    } else if (ready.source == Source::Message) {
      s.last_inbound = Clock::now();
      flow = co_await on_inbound(s, std::move(*ready.msg));
    } else if (ready.source == Source::MessagesClosed) {
      log::get(log::TCP)->info("TCP incoming channel closed for {}, terminating session", s.ip);
      flow = Flow::End;
    } else {
      timer.expires_at(next_tick);
      co_await (wake->wait() ||
                timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
    }
  }
  co_await end_session(s);
}

}  // namespace quillet::transfer::tcp
