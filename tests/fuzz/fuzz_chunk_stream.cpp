// Chunk lines read ahead of their end, against whole lines: the input scripts
// lines (chunks, near-chunks, other messages, junk) and the points where the
// stream is cut into pieces. The lines go through the session's reader over a
// socket, piece by piece, and what it hands on goes through the session's
// receiving side into a destination file. The reference is the whole-line
// reader on each line. After every line: the same messages, the same lines
// refused (with the same record), the same bytes in the file and the same
// digest, however many lines were written ahead and taken back.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/base64.h"
#include "common/path_text.h"
#include "common/sha256.h"
#include "fuzz_check.h"
#include "records/transfer_msg.h"
#include "support/fake_shell.h"
#include "support/log_capture.h"
#include "transfer/files/partial_files.h"
#include "transfer/session/receiving.h"
#include "transfer/session/session.h"
#include "transfer/wire/framing.h"

using namespace quillet;
using namespace quillet::transfer::tcp;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPeer = "10.77.0.9";
constexpr const char* kFile = "stream.bin";

// The script: bytes taken from the front, zero once it is used up.
class Script {
 public:
  Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t number() { return byte() | (byte() << 8) | (byte() << 16); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

std::string bytes_of(std::size_t n, std::uint8_t seed) {
  std::string out(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

// File data sizes around the points that matter: none, a few bytes, the
// 64 KiB of work done in place, the 256 KiB pieces handed on ahead.
std::size_t data_size(Script& in) {
  static constexpr std::size_t kSizes[] = {0, 1, 2, 3, 4, 57, 65536, 262143, 262144, 262145, 300000, 524289};
  const std::size_t base = kSizes[in.byte() % std::size(kSizes)];
  const std::size_t jitter = in.byte() % 8;
  return base > jitter ? base - jitter : base;
}

std::string chunk_line(const std::string& text) { return "{\"type\":\"chunk\",\"data\":\"" + text + "\"}"; }

std::string encoded(const std::string& bytes) {
  return base64_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// One line of the script, without its line feed (none of them holds one).
std::string next_line(Script& in) {
  const std::uint8_t kind = in.byte() % 6;
  switch (kind) {
    case 0: {  // a chunk as every sender writes it, maybe with trailing white space
      std::string line = chunk_line(encoded(bytes_of(data_size(in), in.byte())));
      static constexpr const char* kTails[] = {"", "", " ", "\r", " \t ", "\r\r"};
      return line + kTails[in.byte() % std::size(kTails)];
    }
    case 1: {  // a near-chunk: one change to a chunk line
      std::string text = encoded(bytes_of(data_size(in), in.byte()));
      std::string line = chunk_line(text);
      const std::size_t data_at = line.find("\"data\":\"") + 8;
      const std::size_t at = text.empty() ? data_at : data_at + in.number() % text.size();
      static constexpr const char* kInserts[] = {"=", "\\\"", "\\/", "!", "A", "\xc3\xa9", " ", "\\u0041", "\t", "\x80"};
      switch (in.byte() % 7) {
        case 0: line.replace(at, 1, kInserts[in.byte() % std::size(kInserts)]); break;
        case 1: line.insert(at, kInserts[in.byte() % std::size(kInserts)]); break;
        case 2: line.erase(data_at, std::min<std::size_t>(in.byte() % 4 + 1, text.size())); break;
        case 3: line.insert(line.size() - 1, ",\"x\":1"); break;
        case 4: line += "x"; break;
        case 5: line.erase(line.size() - 1 - in.byte() % 3); break;
        default: line = "{\"data\":\"" + text + "\",\"type\":\"chunk\"}"; break;
      }
      return line;
    }
    case 2: {  // another message
      static constexpr const char* kOthers[] = {
          "{\"type\":\"ping\"}", "{\"type\":\"pong\",\"pad\":\"AAAA\"}", " {\"type\":\"file_end_ack\"} ",
          "{ \"type\" : \"chunk\" , \"data\" : \"QUJD\" }", "{\"type\":\"chunk\",\"data\":\"\"}",
          "{\"type\":\"chunk\"}", "{\"type\":\"chunk\",\"data\":null}", "{\"type\":\"chunk\",\"data\":\"QUJD\",\"data\":\"QQ==\"}",
          "{\"type\":\"discovery_ping\",\"name\":\"n\",\"os\":\"o\",\"mac\":\"m\"}", "{\"type\":\"chunk\",\"data\":\"QUJD\"}{}"};
      return kOthers[in.byte() % std::size(kOthers)];
    }
    case 3: {  // junk, which may end the stream when it is not UTF-8
      std::string junk = bytes_of(in.byte() % 40, in.byte());
      for (auto& c : junk)
        if (c == '\n') c = ' ';
      return (in.byte() % 2 ? "{\"type\":\"chunk\",\"data\":\"" : "") + junk;
    }
    case 4:
      return in.byte() % 2 ? "" : " \t\r";
    default: {  // the head alone, or cut short
      static constexpr const char* kHeads[] = {"{\"type\":\"chunk\",\"data\":\"", "{\"type\":\"chunk\",\"data\":\"QUJD",
                                               "{\"type\":\"chunk\",\"data\":\"QUJD\"", "{\"type\":\"chunk\",\"dat"};
      return kHeads[in.byte() % std::size(kHeads)];
    }
  }
}

// What the whole-line reader makes of one line.
struct Reference {
  enum class Kind { Message, Blank, Refused, StreamEnds } kind = Kind::Blank;
  std::optional<records::TransferMsg> msg;
  std::string record;  // the refusal's log record
};

Reference whole_line(const std::string& line) {
  Reference ref;
  if (!is_valid_utf8(line)) {
    ref.kind = Reference::Kind::StreamEnds;
    return ref;
  }
  std::string error;
  std::string_view trimmed;
  switch (parse_line(line, ref.msg, error, trimmed)) {
    case LineParse::Blank: ref.kind = Reference::Kind::Blank; break;
    case LineParse::Refused:
      ref.kind = Reference::Kind::Refused;
      ref.record = parse_error_record(kPeer, error, trimmed);
      break;
    case LineParse::Message: ref.kind = Reference::Kind::Message; break;
  }
  return ref;
}

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The records of refused lines in what the log captured since `from`.
std::vector<std::string> refusals(const std::string& log, std::size_t from) {
  std::vector<std::string> out;
  std::istringstream lines(log.substr(from));
  for (std::string record; std::getline(lines, record);) {
    constexpr std::string_view kPrefix = "error TCP JSON parse error";
    if (record.rfind(kPrefix, 0) == 0) out.push_back(record.substr(6));
  }
  return out;
}

class Rig {
 public:
  Rig() {
    int peer[2], answers[2];
    FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, peer) == 0);
    FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, answers) == 0);
    peer_fd_ = peer[0];
    reader_fd_ = peer[1];
    answers_fd_ = answers[1];
    ::fcntl(peer_fd_, F_SETFL, O_NONBLOCK);
    ::fcntl(answers_fd_, F_SETFL, O_NONBLOCK);
    Socket reader(io_), writer(io_);
    reader.assign(asio::ip::tcp::v4(), reader_fd_);
    writer.assign(asio::ip::tcp::v4(), answers[0]);

    auto signal = std::make_shared<Signal>(io_.get_executor());
    auto commands = std::make_shared<AsyncQueue<SessionCmd>>(io_.get_executor(), 100, signal);
    inbound_ = std::make_shared<AsyncQueue<Inbound>>(io_.get_executor(), 1 << 20, signal);
    asio::co_spawn(io_, read_peer_messages(kPeer, std::move(reader), "", QueueSender<Inbound>(inbound_)),
                   asio::detached);
    session_ = std::make_unique<PeerSession>(app_, kPeer, "fuzz", std::move(writer), commands, inbound_);
    on_own_message_written(*session_, records::TransferResponse{true, 1048576});
    run(on_file_start(*session_, records::FileStart{kFile, 0, {}}));
    FUZZ_CHECK(session_->dest_file.is_open());
  }
  ~Rig() {
    session_.reset();
    ::close(peer_fd_);
    ::close(answers_fd_);
    guard_.reset();
    io_.restart();
    io_.run_for(std::chrono::seconds(5));
  }

  // Writes the line's pieces one at a time, each read by the reader before
  // the next is written; the items it handed on for the line.
  std::vector<Inbound> feed(const std::string& bytes, const std::vector<std::size_t>& cuts, bool& closed) {
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
      const std::size_t to = i < cuts.size() ? cuts[i] : bytes.size();
      write_piece(std::string_view(bytes).substr(from, to - from));
      from = to;
    }
    std::vector<Inbound> items;
    std::optional<Inbound> item;
    for (;;) {
      Take took = inbound_->try_pop(item);
      if (took == Take::Item) {
        items.push_back(std::move(*item));
        continue;
      }
      closed = took == Take::Closed;
      break;
    }
    return items;
  }

  // Hands one item to the session's receiving side, as its loop does.
  void apply(Inbound in) {
    switch (in.kind) {
      case Inbound::Kind::Message:
        if (std::holds_alternative<records::Chunk>(in.msg)) run(on_chunk(*session_, std::move(in.msg)));
        break;
      case Inbound::Kind::ChunkBytes: run(on_chunk_bytes(*session_, std::move(in.bytes))); break;
      case Inbound::Kind::ChunkEnd: run(on_chunk_end(*session_)); break;
      case Inbound::Kind::ChunkDropped: run(on_chunk_dropped(*session_)); break;
    }
    drain_answers();
  }

  // The digest of everything written so far.
  std::string digest() {
    run(session_->recv_hasher->caught_up());
    return session_->recv_hasher->state().copy().finish_hex();
  }

  // The bytes in the file being received.
  std::string written() const {
    for (const auto& entry : fs::directory_iterator(folder()))
      if (is_partial_name(entry.path().filename().string())) return read_whole(entry.path());
    FUZZ_CHECK(!"no file being received");
    return {};
  }

  // Ends the file with `digest`: whether it was kept.
  bool finish(const std::string& digest) {
    run(on_file_end(*session_, records::FileEnd{digest}));
    const bool kept = fs::exists(folder() / kFile);
    fs::remove(folder() / kFile);
    return kept;
  }

  static fs::path folder() { return download_folder(); }

 private:
  template <class T>
  void run(asio::awaitable<T> task) {
    bool done = false;
    asio::co_spawn(io_, std::move(task), [&](std::exception_ptr e, auto...) {
      FUZZ_CHECK(!e);
      done = true;
    });
    drive([&] { return done; });
  }
  void run(asio::awaitable<void> task) {
    bool done = false;
    asio::co_spawn(io_, std::move(task), [&](std::exception_ptr e) {
      FUZZ_CHECK(!e);
      done = true;
    });
    drive([&] { return done; });
  }
  template <class Pred>
  void drive(Pred finished) {
    io_.restart();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!finished()) {
      io_.run_one_for(std::chrono::milliseconds(10));
      drain_answers();
      FUZZ_CHECK(std::chrono::steady_clock::now() < deadline);
    }
  }

  int unread() const {
    int n = 0;
    ::ioctl(reader_fd_, FIONREAD, &n);
    return n;
  }

  // The piece goes into the socket (in parts when the socket is full), then
  // the reader runs until it has taken all of it and waits for more.
  void write_piece(std::string_view piece) {
    while (!piece.empty()) {
      ssize_t n = ::send(peer_fd_, piece.data(), piece.size(), MSG_NOSIGNAL);
      if (n > 0) piece.remove_prefix(static_cast<std::size_t>(n));
      if (n < 0 && errno != EAGAIN) return;  // the reader has gone
      settle();
    }
    settle();
  }
  void settle() {
    io_.restart();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      const std::size_t ran = io_.poll();
      if (ran == 0 && unread() == 0) break;
      if (ran == 0) io_.run_one_for(std::chrono::milliseconds(1));
      FUZZ_CHECK(std::chrono::steady_clock::now() < deadline);
    }
  }
  void drain_answers() {
    char sink[65536];
    while (::read(answers_fd_, sink, sizeof sink) > 0) {
    }
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_{io_.get_executor()};
  quillet::test::FakeShell shell_;
  core::AppHandle app_{shell_};
  int peer_fd_ = -1, reader_fd_ = -1, answers_fd_ = -1;
  std::shared_ptr<AsyncQueue<Inbound>> inbound_;
  std::unique_ptr<PeerSession> session_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char home[] = "/tmp/quillet-fuzz-stream-XXXXXX";
  FUZZ_CHECK(::mkdtemp(home) != nullptr);
  ::setenv("HOME", home, 1);
  ::setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), 1);
  fs::create_directories(Rig::folder());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Script in(data, size);
  test::LogCapture log(log::TCP);
  Rig rig;
  std::string expected;
  Sha256 expected_digest;
  bool closed = false;
  for (int lines = 0; lines < 12 && !in.done() && !closed; ++lines) {
    const std::string line = next_line(in);
    const std::string bytes = line + "\n";
    std::vector<std::size_t> cuts;
    for (std::uint8_t n = in.byte() % 5; n > 0; --n) cuts.push_back(in.number() % bytes.size());
    std::sort(cuts.begin(), cuts.end());

    const Reference ref = whole_line(line);
    const std::size_t logged = log.text().size();
    std::vector<Inbound> items = rig.feed(bytes, cuts, closed);

    // The items of one line: bytes read ahead, then their end or their drop,
    // then what the line was when it was no chunk after all.
    std::string ahead;
    std::size_t at = 0;
    while (at < items.size() && items[at].kind == Inbound::Kind::ChunkBytes) {
      ahead.append(reinterpret_cast<const char*>(items[at].bytes.data.get()), items[at].bytes.size);
      ++at;
    }
    const bool ended = at < items.size() && items[at].kind == Inbound::Kind::ChunkEnd;
    const bool dropped = at < items.size() && items[at].kind == Inbound::Kind::ChunkDropped;
    if (ended || dropped) ++at;
    FUZZ_CHECK(!ended || at == items.size());
    FUZZ_CHECK(ended || dropped || ahead.empty());
    const Inbound* message = at < items.size() ? &items[at++] : nullptr;
    FUZZ_CHECK(at == items.size());
    FUZZ_CHECK(!message || message->kind == Inbound::Kind::Message);

    std::string accepted;  // the file data this line carries, by the whole-line reader
    if (ref.kind == Reference::Kind::Message) {
      if (const auto* chunk = std::get_if<records::Chunk>(&*ref.msg)) {
        if (auto decoded = base64_decode(chunk->data); decoded.ok())
          accepted.assign(reinterpret_cast<const char*>(decoded->data()), decoded->size());
      }
    }
    if (ended) {
      // Accepted ahead: exactly a chunk whose data decodes to those bytes.
      FUZZ_CHECK(ref.kind == Reference::Kind::Message);
      FUZZ_CHECK(std::holds_alternative<records::Chunk>(*ref.msg));
      FUZZ_CHECK(!ahead.empty() && ahead == accepted);
    } else if (ref.kind == Reference::Kind::Message) {
      FUZZ_CHECK(message != nullptr);
      FUZZ_CHECK(message->msg == *ref.msg);
    } else {
      FUZZ_CHECK(message == nullptr);
    }
    const std::vector<std::string> refused = refusals(log.text(), logged);
    if (ref.kind == Reference::Kind::Refused) {
      FUZZ_CHECK(refused == std::vector<std::string>{ref.record});
    } else {
      FUZZ_CHECK(refused.empty());
    }
    FUZZ_CHECK(closed == (ref.kind == Reference::Kind::StreamEnds));

    for (auto& item : items) rig.apply(std::move(item));
    expected += accepted;
    expected_digest.update(accepted);
    FUZZ_CHECK(rig.written() == expected);
    FUZZ_CHECK(rig.digest() == expected_digest.copy().finish_hex());
  }
  FUZZ_CHECK(rig.finish(sha256_hex(expected)));
  return 0;
}
