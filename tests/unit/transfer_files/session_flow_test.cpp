// The sending and receiving sides of a session, driven message by message over
// a loopback connection whose other end is read by the test.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/base64.h"
#include "common/sha256.h"
#include "common/uuid.h"
#include "support/fake_shell.h"
#include "records/transfer_msg.h"
#include "storage/db/history_db.h"
#include "support/env_guard.h"
#include "support/file_size_limit.h"
#include "support/log_capture.h"
#include "support/random_bytes.h"
#include "support/thread_gate.h"
#include "transfer/files/partial_files.h"
#include "transfer/files/progress.h"
#include "transfer/files/send_pipeline.h"
#include "transfer/session/receiving.h"
#include "transfer/session/sending.h"
#include "transfer/session/session.h"

namespace quillet::transfer::tcp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

using test::random_bytes;
// The far end of the session's connection: a thread collects its lines.
class FarEnd {
 public:
  void start(int fd) {
    fd_ = fd;
    thread_ = std::thread([this] {
      char buf[1 << 16];
      std::string pending;
      for (;;) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        std::lock_guard lock(m_);
        while ((nl = pending.find('\n')) != std::string::npos) {
          lines_.push_back(pending.substr(0, nl));
          pending.erase(0, nl + 1);
        }
        cv_.notify_all();
      }
    });
  }
  ~FarEnd() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  // Waits for at least n lines in all and takes them all.
  std::vector<std::string> take(size_t n) {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, 30s, [&] { return lines_.size() >= n; });
    return std::exchange(lines_, {});
  }
  // Whatever arrived within a short while.
  std::vector<std::string> take_settled() {
    std::this_thread::sleep_for(50ms);
    std::lock_guard lock(m_);
    return std::exchange(lines_, {});
  }

 private:
  int fd_ = -1;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

// The round trips of outgoing chunks as the tests set them: a chunk's
// acknowledgement comes `ack_delay` after its line, however busy the machine is.
std::atomic<int64_t> fake_round_trip_ms{0};
Instant fake_round_trip_now() { return Instant(std::chrono::milliseconds(fake_round_trip_ms.load())); }

class SessionFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quillet-session-XXXXXX";
    home_ = fs::path(::mkdtemp(tmpl));
    env_.set("HOME", home_.string());
    env_.set("XDG_CONFIG_HOME", (home_ / ".config").string());

    asio::ip::tcp::acceptor acceptor(io_, {asio::ip::address_v4::loopback(), 0});
    asio::ip::tcp::socket near(io_);
    near.connect(acceptor.local_endpoint());
    far_.start(acceptor.accept().release());

    auto signal = std::make_shared<Signal>(io_.get_executor());
    auto commands = std::make_shared<AsyncQueue<SessionCmd>>(io_.get_executor(), 100, signal);
    auto inbound = std::make_shared<AsyncQueue<Inbound>>(io_.get_executor(), 256, signal);
    s_ = std::make_unique<PeerSession>(app_, "10.77.0.2", "session-1", std::move(near), commands, inbound);
    s_->round_trip_clock = &fake_round_trip_now;

    auto db = storage::init_database(home_ / "history.db");
    ASSERT_TRUE(db.ok());
    app_.manage(std::make_shared<storage::DbState>(std::move(db).value()));
    clear_current_progress();
  }
  void TearDown() override {
    // The file work a sending session left on the pool for blocking work ends
    // before the session and its io_context go: it reports back through them.
    if (s_->send_pipeline) run(s_->send_pipeline->finish());
    s_.reset();
    fs::remove_all(home_);
  }

  template <class T>
  T run(asio::awaitable<T> task) {
    std::optional<T> result;
    asio::co_spawn(io_, std::move(task), [&](std::exception_ptr e, T r) {
      if (e) std::rethrow_exception(e);
      result.emplace(std::move(r));
    });
    drive_until([&] { return result.has_value(); });
    return std::move(*result);
  }
  void run(asio::awaitable<void> task) {
    bool done = false;
    asio::co_spawn(io_, std::move(task), [&](std::exception_ptr e) {
      if (e) std::rethrow_exception(e);
      done = true;
    });
    drive_until([&] { return done; });
  }
  // Runs the session's context until `finished`; file work on the blocking
  // pool hands its result back through the context meanwhile.
  template <class Pred>
  void drive_until(Pred finished) {
    io_.restart();  // the context stops whenever it runs out of work
    auto guard = asio::make_work_guard(io_);
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!finished()) {
      io_.run_one_for(100ms);
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "a handler did not finish";
    }
  }

  // Incoming side helpers.
  void accept_offer() { on_own_message_written(*s_, records::TransferResponse{true, 1048576}); }
  void file_start(const std::string& name, uint64_t size) { run(on_file_start(*s_, records::FileStart{name, size, {}})); }
  void chunk(std::string_view bytes) {
    run(on_chunk(*s_, records::Chunk{base64_encode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})}));
  }
  void raw_chunk(std::string data) { run(on_chunk(*s_, records::Chunk{std::move(data)})); }
  void file_end(std::optional<std::string> digest) { run(on_file_end(*s_, records::FileEnd{std::move(digest)})); }
  // A chunk line read ahead of its end: its bytes, then its end or its drop.
  void chunk_bytes(std::string_view bytes) {
    DecodedBytes piece{std::unique_ptr<uint8_t[]>(new uint8_t[bytes.size()]), bytes.size()};
    std::memcpy(piece.data.get(), bytes.data(), bytes.size());
    run(on_chunk_bytes(*s_, std::move(piece)));
  }
  void chunk_end() { run(on_chunk_end(*s_)); }
  void chunk_dropped() { run(on_chunk_dropped(*s_)); }

  std::vector<std::string> events(const std::string& name = {}) {
    std::vector<std::string> out;
    for (auto& e : shell_.emitted())
      if (name.empty() ? e.event != "transfer_progress" : e.event == name) out.push_back(name.empty() ? e.event : e.payload);
    return out;
  }

  // The history as rows of "direction|target|count" and "file|name|size|status".
  std::vector<std::string> history() {
    auto db = app_.state<storage::DbState>();
    auto locked = db->lock();
    std::vector<std::string> rows;
    auto t = locked->prepare("SELECT id, direction, target_device, total_files FROM transfers ORDER BY rowid");
    while (*t->step()) {
      rows.push_back(*t->read_text(1) + "|" + *t->read_text(2) + "|" + std::to_string(*t->read_int64(3)));
      auto f = locked->prepare("SELECT filename, size, status FROM files WHERE transfer_id = ?1 ORDER BY rowid");
      (void)f->bind_text(1, *t->read_text(0));
      while (*f->step())
        rows.push_back("file|" + *f->read_text(0) + "|" + std::to_string(*f->read_int64(1)) + "|" + *f->read_text(2));
    }
    return rows;
  }

  fs::path downloads() const { return home_ / "Downloads" / "Quillet"; }
  // The temporary files of files being received.
  std::vector<std::string> partials() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(downloads()))
      if (is_partial_name(e.path().filename().string())) out.push_back(e.path().filename().string());
    return out;
  }

  fs::path home_;
  test::EnvGuard env_;
  asio::io_context io_;
  quillet::test::FakeShell shell_;
  core::AppHandle app_{shell_};
  FarEnd far_;
  std::unique_ptr<PeerSession> s_;
};

const std::string EMPTY_DIGEST = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// ---- receiving ----

TEST_F(SessionFlowTest, ReceivesFilesHashesThemAndRecordsTheIntactOnes) {
  accept_offer();
  file_start("hello.txt", 5);
  EXPECT_EQ(far_.take(1), std::vector<std::string>{"{\"type\":\"file_start_ack\"}"});
  chunk("hel");
  chunk("lo");
  EXPECT_EQ(far_.take(2), (std::vector<std::string>{"{\"type\":\"chunk_ack\"}", "{\"type\":\"chunk_ack\"}"}));
  file_end(sha256_hex(std::string_view("hello")));
  EXPECT_EQ(far_.take(1), std::vector<std::string>{"{\"type\":\"file_end_ack\"}"});
  EXPECT_EQ(read_file(downloads() / "hello.txt"), "hello");

  file_start("empty.bin", 0);
  file_end(EMPTY_DIGEST);
  EXPECT_EQ(far_.take(2), (std::vector<std::string>{"{\"type\":\"file_start_ack\"}", "{\"type\":\"file_end_ack\"}"}));
  EXPECT_TRUE(fs::exists(downloads() / "empty.bin"));

  run(on_complete(*s_));
  EXPECT_EQ(history(), (std::vector<std::string>{"Received|10.77.0.2|2", "file|hello.txt|5|Success",
                                                 "file|empty.bin|0|Success"}));
  EXPECT_EQ(events(), (std::vector<std::string>{"transfer_complete"}));
  EXPECT_FALSE(get_current_transfer_progress());
  EXPECT_TRUE(far_.take_settled().empty());  // complete is not answered
}

TEST_F(SessionFlowTest, DigestMismatchRemovesTheFileAndLeavesItOutOfTheHistory) {
  struct Case {
    const char* name;
    std::optional<std::string> digest;
    bool kept;
  };
  const std::string upper = [] {
    std::string d = sha256_hex(std::string_view("data"));
    for (auto& c : d) c = static_cast<char>(std::toupper(c));
    return d;
  }();
  const std::vector<Case> cases = {
      {"corrupt.bin", sha256_hex(std::string_view("other")), false},
      {"upper.bin", upper, false},
      {"nodigest.bin", std::nullopt, true},
      {"right.bin", sha256_hex(std::string_view("data")), true},
  };
  accept_offer();
  for (const auto& c : cases) {
    write_file(downloads() / c.name, "the user's older file");
    file_start(c.name, 4);
    chunk("data");
    file_end(c.digest);
    EXPECT_EQ(read_file(downloads() / c.name), c.kept ? "data" : "the user's older file") << c.name;
  }
  EXPECT_TRUE(partials().empty());
  // Every file is acknowledged and reported at 100 %, kept or not.
  EXPECT_EQ(far_.take(12).size(), 12u);
  run(on_complete(*s_));
  EXPECT_EQ(history(), (std::vector<std::string>{"Received|10.77.0.2|2", "file|nodigest.bin|4|Success",
                                                 "file|right.bin|4|Success"}));
}

TEST_F(SessionFlowTest, CompleteAfterOnlyMismatchedFilesRecordsNothing) {
  accept_offer();
  file_start("bad.bin", 1);
  chunk("x");
  file_end(EMPTY_DIGEST);
  run(on_complete(*s_));
  EXPECT_TRUE(history().empty());
  EXPECT_EQ(events("transfer_complete").size(), 1u);
}

TEST_F(SessionFlowTest, FileDataWithoutAnAcceptedOfferIsAnsweredWithCancel) {
  write_file(downloads() / "existing.txt", "keep");
  file_start("existing.txt", 3);
  raw_chunk("YWJj");
  EXPECT_EQ(far_.take(2), (std::vector<std::string>{"{\"type\":\"cancel\"}", "{\"type\":\"cancel\"}"}));
  EXPECT_EQ(read_file(downloads() / "existing.txt"), "keep");
  EXPECT_FALSE(fs::exists(downloads() / "abc"));

  // A refusal of the offer does not open it either; after a complete or a
  // cancel the accepted offer is over.
  on_own_message_written(*s_, records::TransferResponse{false, std::nullopt});
  file_start("x", 1);
  accept_offer();
  run(on_complete(*s_));
  file_start("y", 1);
  accept_offer();
  run(on_peer_cancel(*s_));
  file_start("z", 1);
  EXPECT_EQ(far_.take(3).size(), 3u);
  for (auto name : {"x", "y", "z"}) EXPECT_FALSE(fs::exists(downloads() / name)) << name;
}

TEST_F(SessionFlowTest, PeerCancelRemovesThePartialFileKeepsFinishedOnesAndNeverRecordsThem) {
  write_file(downloads() / "older.txt", "the user's");
  accept_offer();
  file_start("done.txt", 2);
  chunk("ok");
  file_end(sha256_hex(std::string_view("ok")));
  file_start("partial.txt", 100);
  chunk("half");
  file_start("older.txt", 100);  // the unfinished partial.txt goes
  chunk("half");
  run(on_peer_cancel(*s_));
  EXPECT_TRUE(fs::exists(downloads() / "done.txt"));
  EXPECT_FALSE(fs::exists(downloads() / "partial.txt"));
  EXPECT_EQ(read_file(downloads() / "older.txt"), "the user's");
  EXPECT_TRUE(partials().empty());
  EXPECT_EQ(events(), (std::vector<std::string>{"transfer_cancelled"}));
  EXPECT_FALSE(get_current_transfer_progress());

  // A later transfer records only its own files.
  accept_offer();
  file_start("next.txt", 2);
  chunk("no");
  file_end(sha256_hex(std::string_view("no")));
  run(on_complete(*s_));
  EXPECT_EQ(history(), (std::vector<std::string>{"Received|10.77.0.2|1", "file|next.txt|2|Success"}));
}

TEST_F(SessionFlowTest, UnfinishedFilesAreRemovedBySecondFileStartAndByComplete) {
  accept_offer();
  file_start("first.txt", 10);
  chunk("12345");
  file_start("second.txt", 10);
  EXPECT_FALSE(fs::exists(downloads() / "first.txt"));
  chunk("67890");
  run(on_complete(*s_));
  EXPECT_FALSE(fs::exists(downloads() / "second.txt"));
  EXPECT_TRUE(history().empty());
}

// The digest trails the bytes written on a thread of its own: bytes of a file
// that ended unfinished must not reach the digest of the file after it, and a
// line dropped while its pieces still wait to be hashed is taken back.
TEST_F(SessionFlowTest, DigestOfAFileHoldsNoBytesOfTheUnfinishedFileBeforeIt) {
  struct Case {
    const char* name;
    std::function<void()> end_first;  // how the first file is left unfinished
  };
  const std::vector<Case> cases = {
      {"a second file_start", [] {}},
      {"the peer's cancel",
       [this] {
         run(on_peer_cancel(*s_));
         accept_offer();
       }},
      {"complete",
       [this] {
         run(on_complete(*s_));
         accept_offer();
       }},
  };
  const std::string first = random_bytes(1200000, 5);
  const std::string second = random_bytes(700000, 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    accept_offer();
    file_start("first.bin", first.size() * 2);
    for (size_t at = 0; at < first.size(); at += 300000) chunk_bytes(std::string_view(first).substr(at, 300000));
    chunk_end();
    chunk_bytes(std::string_view(first).substr(0, 300000));  // half a line when the file ends
    c.end_first();
    chunk_dropped();
    file_start("second.bin", second.size());
    chunk_bytes(std::string_view(second).substr(0, 400000));
    chunk_bytes(random_bytes(300000, 7));
    chunk_dropped();
    chunk_bytes(std::string_view(second).substr(0, 400000));
    chunk_bytes(std::string_view(second).substr(400000));
    chunk_end();
    file_end(sha256_hex(second));
    EXPECT_EQ(read_file(downloads() / "second.bin"), second);
    EXPECT_FALSE(fs::exists(downloads() / "first.bin"));
    run(on_complete(*s_));
    fs::remove(downloads() / "second.bin");
    far_.take_settled();
  }
}

// Holds every write of a received file on the writer's thread, just before
// it is done, until opened: the test decides when the writes run.
using WriteGate = test::ThreadGate<set_write_gate>;

// The user's Cancel may come between the pieces of a chunk line that streams
// into the file: the rest of that line belongs to no file any more. None of it
// may be written once the next file is open, not even by a write the writer's
// thread has not got to yet, and the line's end answers as it did.
TEST_F(SessionFlowTest, TheRestOfALineWhoseFileWasAbandonedReachesNoLaterFile) {
  struct Case {
    const char* name;
    std::function<void()> end_line;
    std::vector<std::string> answered;  // to the line's end
  };
  const std::vector<Case> cases = {
      {"the line ends as a chunk", [this] { chunk_end(); }, {"{\"type\":\"cancel\"}"}},
      {"the line was no chunk", [this] { chunk_dropped(); }, {}},
  };
  const std::string first = random_bytes(700000, 21);
  const std::string second = random_bytes(500000, 22);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    accept_offer();
    file_start("first.bin", first.size());
    chunk_bytes(std::string_view(first).substr(0, 300000));
    chunk_end();
    EXPECT_EQ(far_.take(2).size(), 2u);
    chunk_bytes(std::string_view(first).substr(300000, 200000));
    // What the session's Cancel command does to the incoming direction (it
    // also answers the peer with its own cancel), while the piece before may
    // still be queued or under way.
    run(abandon_incoming_file(*s_));
    s_->incoming_accepted = false;
    {
      // No write runs from here until the next file is open.
      WriteGate gate;
      chunk_bytes(std::string_view(first).substr(500000));  // a piece above the inline size
      c.end_line();
      EXPECT_EQ(far_.take_settled(), c.answered);
      accept_offer();
      file_start("second.bin", second.size());
      gate.open();
    }
    chunk_bytes(std::string_view(second).substr(0, 300000));
    chunk_bytes(std::string_view(second).substr(300000));
    chunk_end();
    file_end(sha256_hex(second));
    EXPECT_EQ(far_.take(3), (std::vector<std::string>{"{\"type\":\"file_start_ack\"}", "{\"type\":\"chunk_ack\"}",
                                                     "{\"type\":\"file_end_ack\"}"}));
    EXPECT_TRUE(read_file(downloads() / "second.bin") == second) << "no byte of the abandoned line in the next file";
    EXPECT_FALSE(fs::exists(downloads() / "first.bin"));
    EXPECT_TRUE(partials().empty());
    run(on_complete(*s_));
    fs::remove(downloads() / "second.bin");
  }
}

using test::FileSizeLimit;

// A chunk arrives whole as a message, or in pieces while its line arrives; the
// pieces are written on the writer's thread, the message in place.
TEST_F(SessionFlowTest, AChunkThatCannotBeWrittenEndsTheTransferInsteadOfPassing) {
  struct Way {
    const char* name;
    std::function<void(std::string_view)> send;
  };
  const std::vector<Way> ways = {
      {"whole", [this](std::string_view bytes) { chunk(bytes); }},
      {"in pieces",
       [this](std::string_view bytes) {
         for (size_t at = 0; at < bytes.size(); at += 262144) chunk_bytes(bytes.substr(at, 262144));
         chunk_end();
       }},
  };
  const std::string data = random_bytes(3 * 1048576);
  std::vector<std::string> recorded, emitted;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const std::string early = std::string("early-") + way.name + ".txt";
    write_file(downloads() / "big.bin", "the user's older big.bin");
    accept_offer();
    file_start(early, 5);
    way.send("early");
    file_end(sha256_hex(std::string_view("early")));
    file_start("big.bin", data.size());
    way.send(std::string_view(data).substr(0, 1048576));
    EXPECT_EQ(far_.take(5).size(), 5u);
    {
      FileSizeLimit limit(1536 * 1024);
      way.send(std::string_view(data).substr(1048576, 1048576));
    }
    // cancel in place of chunk_ack; transfer_cancelled with the progress gone.
    EXPECT_EQ(far_.take(1), std::vector<std::string>{"{\"type\":\"cancel\"}"});
    emitted.push_back("transfer_cancelled");
    EXPECT_EQ(events(), emitted);
    EXPECT_FALSE(get_current_transfer_progress());
    EXPECT_EQ(read_file(downloads() / "big.bin"), "the user's older big.bin");
    EXPECT_EQ(read_file(downloads() / early), "early");
    EXPECT_TRUE(partials().empty());
    // The file that arrived before is recorded at once; the failed one never.
    recorded.push_back("Received|10.77.0.2|1");
    recorded.push_back("file|" + early + "|5|Success");
    EXPECT_EQ(history(), recorded);

    // The transfer is over: what the peer still sends for it is refused, and a
    // late complete records nothing more.
    way.send(std::string_view(data).substr(2 * 1048576));
    file_end(sha256_hex(data));
    EXPECT_EQ(far_.take(2), (std::vector<std::string>{"{\"type\":\"cancel\"}", "{\"type\":\"file_end_ack\"}"}));
    run(on_complete(*s_));
    emitted.push_back("transfer_complete");
    EXPECT_EQ(history(), recorded);
    EXPECT_EQ(read_file(downloads() / "big.bin"), "the user's older big.bin");
    EXPECT_TRUE(far_.take_settled().empty());
  }
}

// Makes the destination file's seeks or truncations fail while it lives.
class DestinationFaultGuard {
 public:
  DestinationFaultGuard(DestinationFault fault, int err) : fault_(fault) { inject_destination_fault(fault, err); }
  ~DestinationFaultGuard() { inject_destination_fault(fault_, 0); }
  DestinationFaultGuard(const DestinationFaultGuard&) = delete;
  DestinationFaultGuard& operator=(const DestinationFaultGuard&) = delete;

 private:
  DestinationFault fault_;
};

// A line whose bytes were written ahead and that then cannot be taken back
// out of the file (its size before it unknown, or the cut failing) would leave
// stale bytes that the digest of the stream does not see: the file ends as
// for a failed write, and the user's older file of that name stays.
TEST_F(SessionFlowTest, ALineThatCannotBeUndoneEndsTheFileWithoutReplacingTheOlderOne) {
  struct Case {
    const char* name;
    DestinationFault fault;
    bool line_is_chunk;  // the line ends as a chunk; else it turns out to be none
  };
  const Case cases[] = {
      {"cut fails, no chunk", DestinationFault::Truncate, false},
      {"size unknown, no chunk", DestinationFault::Seek, false},
      {"size unknown, a chunk", DestinationFault::Seek, true},
  };
  const std::string good = random_bytes(300000, 11);
  const std::string line = random_bytes(300000, 12);
  size_t cancelled = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(downloads() / "kept.bin", "the user's older kept.bin");
    accept_offer();
    file_start("kept.bin", good.size() + line.size());
    chunk_bytes(good);
    chunk_end();
    EXPECT_EQ(far_.take(2), (std::vector<std::string>{"{\"type\":\"file_start_ack\"}", "{\"type\":\"chunk_ack\"}"}));
    {
      DestinationFaultGuard failing(c.fault, EIO);
      chunk_bytes(line);
      if (c.line_is_chunk) {
        chunk_end();
      } else {
        chunk_dropped();
      }
    }
    EXPECT_EQ(far_.take(1), std::vector<std::string>{"{\"type\":\"cancel\"}"});
    EXPECT_EQ(events("transfer_cancelled").size(), ++cancelled);
    EXPECT_TRUE(partials().empty());
    EXPECT_FALSE(get_current_transfer_progress());
    // The peer goes on as if nothing happened: nothing of it is taken.
    raw_chunk(base64_encode({reinterpret_cast<const uint8_t*>(line.data()), line.size()}));
    file_end(sha256_hex(good + line));
    EXPECT_EQ(far_.take(2), (std::vector<std::string>{"{\"type\":\"cancel\"}", "{\"type\":\"file_end_ack\"}"}));
    EXPECT_EQ(read_file(downloads() / "kept.bin"), "the user's older kept.bin");
    run(on_complete(*s_));
    EXPECT_TRUE(history().empty());
    far_.take_settled();
  }
}

TEST_F(SessionFlowTest, StrictBase64RefusalsAreAcknowledgedAndFailTheDigest) {
  accept_offer();
  file_start("b64.bin", 3);
  const std::vector<std::string> refused = {"AAE", "AA=A", "AB==", " AAA", "AA\nA", "AAA=AAAA", "QUJD\r\n", "QUJ-"};
  for (const auto& data : refused) raw_chunk(data);
  raw_chunk("");  // decodes to nothing: logged and acknowledged
  EXPECT_EQ(far_.take(refused.size() + 2).size(), refused.size() + 2);
  file_end(sha256_hex(std::string_view("ABC")));
  EXPECT_FALSE(fs::exists(downloads() / "b64.bin"));
}

TEST_F(SessionFlowTest, LargeChunksDecodeInPlaceByteForByte) {
  accept_offer();
  const std::string data = random_bytes(3 * 1048576 + 17);
  file_start("big.bin", data.size());
  for (size_t at = 0; at < data.size(); at += 1048576) chunk(std::string_view(data).substr(at, 1048576));
  file_end(sha256_hex(data));
  EXPECT_EQ(far_.take(6).size(), 6u);
  EXPECT_EQ(read_file(downloads() / "big.bin"), data);
}

TEST_F(SessionFlowTest, ChunkBytesReadAheadCountAtTheLineEndAndAreTakenBackWhenItIsNoChunk) {
  accept_offer();
  const std::string first = random_bytes(600000, 1);
  const std::string last = random_bytes(70000, 2);
  file_start("ahead.bin", first.size() + last.size());
  far_.take(1);
  // A chunk in three pieces: written as they come, acknowledged at its end.
  chunk_bytes(std::string_view(first).substr(0, 200000));
  chunk_bytes(std::string_view(first).substr(200000, 300000));
  EXPECT_TRUE(far_.take_settled().empty()) << "no acknowledgement before the line's end";
  chunk_bytes(std::string_view(first).substr(500000));
  chunk_end();
  EXPECT_EQ(far_.take(1), std::vector<std::string>{"{\"type\":\"chunk_ack\"}"});
  // A line whose first pieces were out before it turned out to be no chunk:
  // out of the file and the digest again. What it really was comes next.
  chunk_bytes(random_bytes(300000, 3));
  chunk_bytes(random_bytes(100, 4));
  chunk_dropped();
  raw_chunk("QUJ-");
  EXPECT_EQ(far_.take(1), std::vector<std::string>{"{\"type\":\"chunk_ack\"}"}) << "a refused chunk is acknowledged";
  chunk_bytes(last);
  chunk_end();
  file_end(sha256_hex(first + last));
  EXPECT_EQ(far_.take(2).size(), 2u);
  EXPECT_TRUE(read_file(downloads() / "ahead.bin") == first + last);
  run(on_complete(*s_));
  EXPECT_EQ(history(), (std::vector<std::string>{"Received|10.77.0.2|1", "file|ahead.bin|670000|Success"}));
}

TEST_F(SessionFlowTest, ChunkBytesReadAheadWithoutAnAcceptedOfferOrAFileAreAnsweredWithCancel) {
  // Not accepted: nothing reaches the disk.
  chunk_bytes("abc");
  chunk_end();
  EXPECT_EQ(far_.take(1), std::vector<std::string>{"{\"type\":\"cancel\"}"});
  // Accepted, but no file announced.
  accept_offer();
  chunk_bytes("abc");
  chunk_end();
  EXPECT_EQ(far_.take(1), std::vector<std::string>{"{\"type\":\"cancel\"}"});
  EXPECT_FALSE(fs::exists(downloads()) && !fs::is_empty(downloads()));
}

TEST_F(SessionFlowTest, NamesLeadingOutsideOrIntoMissingFoldersAreRefusedWithCancel) {
  write_file(home_ / "Downloads" / "victim.txt", "safe");
  accept_offer();
  for (std::string name : {"../victim.txt", "/tmp/quillet-escape.txt", "missing/sub.txt", "", ".."}) {
    SCOPED_TRACE(name);
    file_start(name, 4);
    EXPECT_EQ(far_.take(1), std::vector<std::string>{"{\"type\":\"cancel\"}"});
    chunk("evil");  // no destination file: cancel again, nothing written
    EXPECT_EQ(far_.take(1), std::vector<std::string>{"{\"type\":\"cancel\"}"});
    file_end(sha256_hex(std::string_view("evil")));
    EXPECT_EQ(far_.take(1), std::vector<std::string>{"{\"type\":\"file_end_ack\"}"});
  }
  EXPECT_EQ(read_file(home_ / "Downloads" / "victim.txt"), "safe");
  EXPECT_FALSE(fs::exists("/tmp/quillet-escape.txt"));
  EXPECT_EQ(events("transfer_cancelled").size(), 5u);
  run(on_complete(*s_));
  EXPECT_TRUE(history().empty());
}

// A peer's file name (and digest text) may hold line breaks and control
// characters: the log records show them escaped, one record a line, while the
// names themselves are used as they are.
TEST_F(SessionFlowTest, PeerTextsReachTheLogEscaped) {
  test::LogCapture log(log::TCP);
  accept_offer();
  file_start("missing/evil\nERROR forged.txt", 4);
  EXPECT_EQ(far_.take(1), std::vector<std::string>{"{\"type\":\"cancel\"}"});
  file_start("esc\x1b[2J.txt", 1);
  chunk("x");
  file_end("bad\rdigest");
  EXPECT_EQ(far_.take(3).size(), 3u);
  const std::string text = log.text();
  EXPECT_NE(text.find("error Failed to create destination file " + downloads().string() +
                      "/missing/evil\\nERROR forged.txt: "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("error Checksum mismatch for esc\\u001b[2J.txt: expected bad\\rdigest, got "),
            std::string::npos)
      << text;
  for (const char* raw : {"\nERROR forged", "\x1b", "\r"}) EXPECT_EQ(text.find(raw), std::string::npos) << raw;
}

TEST_F(SessionFlowTest, OfferIsAnnouncedWithSortedKeys) {
  run(on_transfer_request(*s_, records::TransferRequest{"Phone", {{"a.jpg", 10}, {"b \"c\".txt", 0}}, std::nullopt}));
  auto offered = events("transfer_requested");
  ASSERT_EQ(offered.size(), 1u);
  const std::string& p = offered[0];
  const std::string head =
      "{\"chunk_size\":null,\"device_name\":\"Phone\",\"files\":[{\"name\":\"a.jpg\",\"size\":10},"
      "{\"name\":\"b \\\"c\\\".txt\",\"size\":0}],\"ip\":\"10.77.0.2\",\"request_id\":\"";
  ASSERT_EQ(p.substr(0, head.size()), head);
  ASSERT_EQ(p.size(), head.size() + 36 + 2);
  EXPECT_TRUE(is_uuid_text(p.substr(head.size(), 36)));
  EXPECT_EQ(p.substr(head.size() + 36), "\"}");
  EXPECT_TRUE(far_.take_settled().empty());  // nothing is written back
}

TEST_F(SessionFlowTest, ReceivingProgressIsThrottledAndAlwaysReportsTheEnd) {
  accept_offer();
  auto started = std::chrono::steady_clock::now();
  file_start("p.bin", 8);
  for (int i = 0; i < 7; ++i) chunk("x");  // quick chunks: held back by the throttle
  chunk("x");                              // 100 %: always reported
  file_end(std::nullopt);
  auto took = std::chrono::steady_clock::now() - started;
  std::vector<std::string> progress;
  for (auto& e : shell_.emitted())
    if (e.event == "transfer_progress") progress.push_back(e.payload);
  ASSERT_GE(progress.size(), 3u);
  EXPECT_NE(progress.front().find("\"pct\":0,"), std::string::npos);
  EXPECT_NE(progress[progress.size() - 2].find("\"pct\":100,"), std::string::npos);
  EXPECT_NE(progress.back().find("\"pct\":100,"), std::string::npos);
  // Before the two at 100 %: the 0 % of the file's start, then chunk events at
  // least 100 ms apart over the time the chunks actually took (a loaded machine
  // takes longer, and may show more). The first of those may come at once: the
  // throttle counts from the session's start, which a slow set-up leaves behind.
  auto throttled = progress.size() - 2;
  EXPECT_LE(throttled, 2u + static_cast<size_t>(took / std::chrono::milliseconds(100)));
  EXPECT_FALSE(transfer_active());
}

// ---- sending ----

class SendingTest : public SessionFlowTest {
 protected:
  Flow offer(std::vector<std::string> paths) {
    return run(start_offer(*s_, SessionCmd::SendFiles{"Desk", std::move(paths), "tid-1"}));
  }
  Flow answer(bool accept, std::optional<uint64_t> size) {
    return run(on_transfer_response(*s_, records::TransferResponse{accept, size}));
  }
  // Acknowledges everything until the transfer is over, each chunk `ack_delay`
  // after its line; returns the chunk sizes of each file and the lines other
  // than chunks.
  std::vector<std::string> drive(std::vector<std::vector<size_t>>& chunk_sizes, std::vector<std::string>& files,
                                 std::chrono::milliseconds ack_delay = 0ms) {
    std::vector<std::string> lines;
    files.clear();
    chunk_sizes.clear();
    while (!s_->state.is_idle()) {
      auto got = far_.take(1);
      for (auto& line : got) {
        auto msg = records::parse_transfer_msg(line);
        EXPECT_TRUE(msg.ok()) << line.substr(0, 100);
        if (auto* c = std::get_if<records::Chunk>(&*msg)) {
          auto bytes = base64_decode(c->data);
          chunk_sizes.back().push_back(bytes->size());
          files.back().append(bytes->begin(), bytes->end());
          fake_round_trip_ms += ack_delay.count();
          run(on_chunk_ack(*s_));
          continue;
        }
        lines.push_back(line);
        if (std::holds_alternative<records::FileStart>(*msg)) {
          chunk_sizes.emplace_back();
          files.emplace_back();
          run(on_file_start_ack(*s_));
        } else if (std::holds_alternative<records::FileEnd>(*msg)) {
          run(on_file_end_ack(*s_));
        }
      }
    }
    // The line that ends the transfer (complete or cancel) is written as the
    // state turns idle: wait for it, then for anything that follows it.
    for (auto& line : far_.take(1)) lines.push_back(line);
    for (auto& line : far_.take_settled()) lines.push_back(line);
    return lines;
  }
  fs::path src(const char* name) const { return home_ / "src" / name; }
};

TEST_F(SendingTest, OneFileLineByLine) {
  write_file(src("a.txt"), "hello");
  EXPECT_EQ(offer({src("a.txt").string()}), Flow::Continue);
  EXPECT_EQ(far_.take(1), std::vector<std::string>{"{\"type\":\"transfer_request\",\"name\":\"Desk\",\"files\":"
                                                  "[{\"name\":\"a.txt\",\"size\":5}],\"chunk_size\":1048576}"});
  EXPECT_EQ(answer(true, 1048576), Flow::Continue);
  std::vector<std::vector<size_t>> sizes;
  std::vector<std::string> data;
  auto lines = drive(sizes, data);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "{\"type\":\"file_start\",\"filename\":\"a.txt\",\"filesize\":5,\"sha256\":null}",
                       "{\"type\":\"file_end\",\"sha256\":\"" + sha256_hex(std::string_view("hello")) + "\"}",
                       "{\"type\":\"complete\"}"}));
  EXPECT_EQ(data, std::vector<std::string>{"hello"});
  EXPECT_EQ(events(), (std::vector<std::string>{"transfer_accepted", "transfer_complete"}));
  EXPECT_EQ(events("transfer_accepted"), std::vector<std::string>{"{\"transfer_id\":\"tid-1\"}"});
  EXPECT_EQ(history(), (std::vector<std::string>{"Sent|10.77.0.2|1", "file|a.txt|5|Success"}));
  // The last file's 100 % stays as the current progress.
  auto held = get_current_transfer_progress();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->pct, 100);
  EXPECT_EQ(held->direction, "sending");
}

TEST_F(SendingTest, WithoutASizeInTheAnswerChunksStayAt256KiB) {
  const std::string big = random_bytes(4 * 1048576 + 5);
  write_file(src("big.bin"), big);
  write_file(src("empty.bin"), "");
  write_file(src("one.bin"), random_bytes(1000, 3));
  offer({src("big.bin").string(), src("empty.bin").string(), src("one.bin").string()});
  far_.take(1);
  answer(true, std::nullopt);  // no size in the answer: 256 KiB at most
  std::vector<std::vector<size_t>> sizes;
  std::vector<std::string> data;
  auto lines = drive(sizes, data);
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[0], big);
  EXPECT_EQ(data[1], "");
  EXPECT_EQ(sizes[1].size(), 0u);  // an empty file has no chunk
  EXPECT_EQ(sizes[2], std::vector<size_t>{1000});
  for (size_t i = 0; i + 1 < sizes[0].size(); ++i) EXPECT_EQ(sizes[0][i], 262144u);
  EXPECT_EQ(lines[3], "{\"type\":\"file_end\",\"sha256\":\"" + EMPTY_DIGEST + "\"}");
  EXPECT_EQ(history().size(), 4u);
}

// The chunk size starts at 256 KiB (or the answer's smaller size), grows by
// 64 KiB after every acknowledgement faster than 40 ms up to the answer's size
// (clamped to 64 KiB .. 1 MiB), shrinks to three quarters after one slower than
// 150 ms down to 64 KiB, and stays between the two.
TEST_F(SendingTest, ChunkSizesFollowTheAnswerAndTheRoundTrips) {
  constexpr size_t K = 1024;
  struct Case {
    std::optional<uint64_t> answered;
    std::chrono::milliseconds ack_delay;
    std::vector<size_t> first;
  };
  const std::vector<size_t> to_1mib = {256 * K, 320 * K, 384 * K, 448 * K, 512 * K, 576 * K, 640 * K,
                                       704 * K, 768 * K, 832 * K, 896 * K, 960 * K, 1024 * K};
  const Case cases[] = {
      {1048576, 10ms, to_1mib},
      {4194304, 10ms, to_1mib},  // clamped to 1 MiB
      {524288, 10ms, {256 * K, 320 * K, 384 * K, 448 * K, 512 * K, 512 * K}},
      {1048576, 200ms, {256 * K, 192 * K, 144 * K, 108 * K, 81 * K, 64 * K, 64 * K}},
      {1048576, 100ms, {256 * K, 256 * K, 256 * K}},
      {1000, 10ms, {64 * K, 64 * K, 64 * K}},  // clamped to 64 KiB, which is also below the start
  };
  const std::string data = random_bytes(12 * 1048576, 7);
  write_file(src("sized.bin"), data);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "answered " << c.answered.value_or(0) << ", acks after " << c.ack_delay.count()
                                    << " ms");
    offer({src("sized.bin").string()});
    far_.take(1);
    answer(true, c.answered);
    std::vector<std::vector<size_t>> sizes;
    std::vector<std::string> got;
    drive(sizes, got, c.ack_delay);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], data);
    ASSERT_GE(sizes[0].size(), c.first.size());
    EXPECT_EQ(std::vector<size_t>(sizes[0].begin(), sizes[0].begin() + static_cast<long>(c.first.size())), c.first);
    // Then the size holds (the file's last chunk takes what is left).
    for (size_t i = c.first.size(); i + 1 < sizes[0].size(); ++i) EXPECT_EQ(sizes[0][i], c.first.back()) << i;
  }
}

TEST_F(SendingTest, AnUnreadableFileCancelsTheTransferInsteadOfPassingAsEmpty) {
  write_file(src("gone.txt"), "soon gone");
  write_file(src("fine.txt"), "fine");
  offer({src("fine.txt").string(), src("gone.txt").string()});
  far_.take(1);
  answer(true, 1048576);
  fs::remove(src("gone.txt"));
  std::vector<std::vector<size_t>> sizes;
  std::vector<std::string> data;
  auto lines = drive(sizes, data);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "{\"type\":\"file_start\",\"filename\":\"gone.txt\",\"filesize\":9,\"sha256\":null}");
  EXPECT_EQ(lines[3], "{\"type\":\"cancel\"}");
  EXPECT_EQ(events(), (std::vector<std::string>{"transfer_accepted", "transfer_cancelled"}));
  EXPECT_TRUE(history().empty());
  EXPECT_FALSE(get_current_transfer_progress());
}

// A regular file whose every read fails would pass for a shortened file; a
// named pipe nobody writes to would hold the opening (and the session that
// waits for it) for good; a device is no file to send either. Each ends its
// transfer as a file that cannot be read does, at once.
TEST_F(SendingTest, AReadErrorOrASpecialFileCancelsTheTransferAtOnce) {
  fs::create_directories(home_ / "src");
  ASSERT_EQ(::mkfifo(src("pipe").c_str(), 0600), 0);
  const std::string paths[] = {"/proc/self/mem", src("pipe").string(), "/dev/null", src("pipe").string()};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    offer({path});
    far_.take(1);
    answer(true, 1048576);
    std::vector<std::vector<size_t>> sizes;
    std::vector<std::string> data;
    auto lines = drive(sizes, data);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "{\"type\":\"cancel\"}");
  }
  EXPECT_EQ(events("transfer_cancelled").size(), std::size(paths));
  EXPECT_EQ(events("transfer_complete").size(), 0u);
  EXPECT_TRUE(history().empty());
}

TEST_F(SendingTest, RefusalAndEmptyOffers) {
  EXPECT_EQ(offer({}), Flow::Continue);
  EXPECT_TRUE(s_->state.is_idle());
  write_file(src("a"), "a");
  offer({src("a").string(), (home_ / "missing").string()});
  EXPECT_EQ(far_.take(1), std::vector<std::string>{"{\"type\":\"transfer_request\",\"name\":\"Desk\",\"files\":"
                                                  "[{\"name\":\"a\",\"size\":1},{\"name\":\"missing\",\"size\":0}],"
                                                  "\"chunk_size\":1048576}"});
  answer(false, std::nullopt);
  EXPECT_TRUE(s_->state.is_idle());
  EXPECT_EQ(events(), std::vector<std::string>{"transfer_rejected"});
  EXPECT_TRUE(far_.take_settled().empty());
}

TEST_F(SendingTest, SendingProgressFirstChunkAlwaysThenThrottled) {
  write_file(src("p.bin"), random_bytes(3 * 65536));
  offer({src("p.bin").string()});
  far_.take(1);
  answer(true, 1000);  // 64 KiB chunks
  std::vector<std::vector<size_t>> sizes;
  std::vector<std::string> data;
  drive(sizes, data);
  EXPECT_EQ(sizes[0], (std::vector<size_t>{65536, 65536, 65536}));
  std::vector<std::string> progress;
  for (auto& e : shell_.emitted())
    if (e.event == "transfer_progress") progress.push_back(e.payload);
  // The first chunk (33 %) and the acknowledged end (100 %); the quick chunks
  // between them are held back by the throttle, except a final 100 %.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_NE(progress.front().find("\"pct\":33,"), std::string::npos);
  EXPECT_NE(progress.back().find("\"pct\":100,"), std::string::npos);
  EXPECT_NE(progress.back().find("\"eta\":\"0s\""), std::string::npos);
  EXPECT_LE(progress.size(), 4u);
}

}  // namespace
}  // namespace quillet::transfer::tcp
