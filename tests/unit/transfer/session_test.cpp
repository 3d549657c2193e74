// The transfer session and the connection registry, driven over loopback
// socket pairs: this side's session on one end, a scripted peer on the other.

#include <gtest/gtest.h>

#include <algorithm>
#include <asio.hpp>
#include <functional>
#include <thread>

#include "io_fixture.h"
#include "records/transfer_msg.h"
#include "transfer/connection/commands.h"
#include "transfer/files/progress.h"
#include "transfer/session/registry.h"

namespace quillet::transfer::tcp {
namespace {

using namespace std::chrono_literals;
using testing::FakeShell;
using testing::PeerEnd;
using Got = PeerEnd::Got;

class SessionTest : public testing::IoFixture {
 protected:
  // Waits until `ip` leaves the map (the session's own end removes it).
  bool wait_disconnected(const std::string& ip) {
    return eventually([&] { return !is_connected(ip); });
  }
};

TEST_F(SessionTest, RegistrationAnnouncesAndAnswersPingSkippingBadLines) {
  PeerEnd peer = connect("10.1.0.1");
  auto connected = shell_.wait_for_event("device_connected");
  ASSERT_TRUE(connected);
  EXPECT_EQ(connected->payload, R"({"ip":"10.1.0.1"})");
  EXPECT_TRUE(is_connected("10.1.0.1"));

  // Blank lines, a refused line, two objects on one line and a line with a
  // carriage return: none of them ends the reader, each valid ping is answered.
  peer.send("\n   \t\r\n{\"type\":\"nope\"}\n{\"type\":\"ping\"}{\"type\":\"ping\"}\n");
  peer.send("{\"type\":\"ping\"}\r\n");
  auto pong = peer.read_line();
  ASSERT_EQ(pong.got, Got::Line);
  EXPECT_EQ(pong.line, R"({"type":"pong"})");
  peer.send("  {\"mac\":1,\"type\":\"ping\"}  \n");
  EXPECT_EQ(peer.read_line().line, R"({"type":"pong"})");
  EXPECT_EQ(peer.read_line(300ms).got, Got::Timeout) << "one pong per valid ping only";
  EXPECT_TRUE(is_connected("10.1.0.1"));
}

TEST_F(SessionTest, PeerDisconnectOrEndOfStreamEndsTheSessionWithConnectionLost) {
  struct Case {
    const char* ip;
    bool send_disconnect;
  } cases[] = {{"10.1.1.1", true}, {"10.1.1.2", false}};
  for (const auto& c : cases) {
    PeerEnd peer = connect(c.ip);
    ASSERT_TRUE(shell_.wait_for_event("device_connected"));
    if (c.send_disconnect)
      peer.send("{\"type\":\"disconnect\"}\n");
    else
      peer.shutdown_send();
    auto lost = shell_.wait_for_event("connection_lost");
    ASSERT_TRUE(lost) << c.ip;
    EXPECT_EQ(lost->payload, std::string(R"({"ip":")") + c.ip + "\"}");
    EXPECT_FALSE(is_connected(c.ip));
    EXPECT_TRUE(peer.wait_eof()) << "this side shuts its sending direction down";
  }
}

TEST_F(SessionTest, DisconnectDeviceWritesDisconnectAndEmitsNoConnectionLost) {
  PeerEnd peer = connect("10.1.2.1");
  ASSERT_TRUE(shell_.wait_for_event("device_connected"));
  run_on_io([] { return disconnect_device("10.1.2.1"); });
  EXPECT_FALSE(is_connected("10.1.2.1")) << "the entry is gone before the session ends";
  auto line = peer.read_line();
  EXPECT_EQ(line.line, R"({"type":"disconnect"})");
  EXPECT_TRUE(peer.wait_eof());
  EXPECT_FALSE(shell_.wait_for_event("connection_lost", 300ms));

  // A later send finds no connection.
  Status sent{};
  run_on_io([&]() -> asio::awaitable<void> {
    std::vector<std::string> paths{"/tmp/x"};
    sent = co_await send_files("10.1.2.1", 45821, "me", std::move(paths), "t1");
  });
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "No active connection to device");
}

// However the session ends, it lets the whole connection go at once (its
// reader and the reader's socket too), while the peer keeps its end open and
// says nothing more: a vanished peer never closes it.
TEST_F(SessionTest, AnEndedSessionHoldsNoDescriptorOfItsConnection) {
  struct Case {
    const char* ip;
    std::function<void(PeerEnd&)> end;
  };
  const Case cases[] = {
      {"10.1.2.5", [this](PeerEnd&) { run_on_io([] { return disconnect_device("10.1.2.5"); }); }},
      {"10.1.2.6", [](PeerEnd& peer) { peer.send("{\"type\":\"disconnect\"}\n"); }},
      {"10.1.2.7", [](PeerEnd&) { (void)take_connection("10.1.2.7"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ip);
    ino_t ours = 0;
    PeerEnd peer = connect(c.ip, &ours);
    ASSERT_TRUE(shell_.wait_for_event("device_connected"));
    ASSERT_EQ(descriptors_of_socket(ours), 2) << "the session's writer and its reader";
    c.end(peer);
    EXPECT_TRUE(peer.wait_eof());
    EXPECT_TRUE(eventually([&] { return descriptors_of_socket(ours) == 0; }))
        << descriptors_of_socket(ours) << " still open";
  }
}

TEST_F(SessionTest, ReplacedConnectionEndsTheOldSessionQuietly) {
  PeerEnd old_peer = connect("10.1.3.1");
  ASSERT_TRUE(shell_.wait_for_event("device_connected"));
  PeerEnd new_peer = connect("10.1.3.1");
  ASSERT_TRUE(shell_.wait_for_event("device_connected"));

  EXPECT_TRUE(old_peer.wait_eof()) << "the replaced session ends";
  EXPECT_FALSE(shell_.wait_for_event("connection_lost", 300ms));
  EXPECT_EQ(connected_peer_ips(), std::vector<std::string>{"10.1.3.1"});

  new_peer.send("{\"type\":\"ping\"}\n");
  EXPECT_EQ(new_peer.read_line().line, R"({"type":"pong"})");

  // The new session's own end does emit connection_lost.
  new_peer.send("{\"type\":\"disconnect\"}\n");
  EXPECT_TRUE(shell_.wait_for_event("connection_lost"));
}

TEST_F(SessionTest, CommandsReachTheSessionInOrder) {
  PeerEnd peer = connect("10.1.4.1");
  ASSERT_TRUE(shell_.wait_for_event("device_connected"));
  run_on_io([]() -> asio::awaitable<void> {
    EXPECT_TRUE((co_await accept_transfer("10.1.4.1")).ok());
    co_await reject_transfer("10.1.4.1");
    EXPECT_TRUE((co_await cancel_transfer("10.1.4.1")).ok());
    // No entry: nothing is sent. A refusal needs nobody; an acceptance or a
    // cancel that reaches no session says so.
    co_await reject_transfer("10.9.9.9");
  });
  Status accepted_nowhere{}, cancelled_nowhere{};
  run_on_io([&]() -> asio::awaitable<void> {
    accepted_nowhere = co_await accept_transfer("10.9.9.9");
    cancelled_nowhere = co_await cancel_transfer("10.9.9.9");
  });
  for (const Status* answer : {&accepted_nowhere, &cancelled_nowhere}) {
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error(), "No active connection to device");
  }
  EXPECT_EQ(peer.read_line().line,
            R"({"type":"transfer_response","accept":true,"chunk_size":1048576})");
  EXPECT_EQ(peer.read_line().line,
            R"({"type":"transfer_response","accept":false,"chunk_size":null})");
  EXPECT_EQ(peer.read_line().line, R"({"type":"cancel"})");
  auto cancelled = shell_.wait_for_event("transfer_cancelled");
  ASSERT_TRUE(cancelled) << "Cancel without a transfer still tells the pages";
  EXPECT_EQ(cancelled->payload, "{}");
  EXPECT_TRUE(is_connected("10.1.4.1"));
}

TEST_F(SessionTest, WindowCloseSendsEveryPeerDisconnectAndKeepsTheEntries) {
  PeerEnd a = connect("10.1.5.1");
  PeerEnd b = connect("10.1.5.2");
  ASSERT_TRUE(shell_.wait_for_event("device_connected"));
  ASSERT_TRUE(shell_.wait_for_event("device_connected"));

  // The real hook spawns on the program's runtime; drive the same sends here.
  std::vector<CmdSender> senders{*session_sender("10.1.5.1"), *session_sender("10.1.5.2")};
  auto released = std::make_shared<std::atomic<int>>(0);
  for (auto& tx : senders) {
    std::shared_ptr<void> done(nullptr, [released](void*) { ++*released; });
    asio::co_spawn(io_, send_disconnect_to_session(tx, done), asio::detached);
  }
  EXPECT_EQ(a.read_line().line, R"({"type":"disconnect"})");
  EXPECT_EQ(b.read_line().line, R"({"type":"disconnect"})");
  for (int i = 0; i < 100 && *released < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(*released, 2) << "each sender learns that its line went out";
  EXPECT_TRUE(is_connected("10.1.5.1"));
  EXPECT_TRUE(is_connected("10.1.5.2"));

  // The peers answer by ending their side; the sessions then end.
  a.send("{\"type\":\"disconnect\"}\n");
  b.shutdown_send();
  EXPECT_TRUE(wait_disconnected("10.1.5.1"));
  EXPECT_TRUE(wait_disconnected("10.1.5.2"));
}

TEST_F(SessionTest, BrokenLinesEndTheSession) {
  struct Case {
    const char* ip;
    std::string bytes;
  } cases[] = {
      {"10.1.6.1", "{\"type\":\"ping\",\"x\":\"\xFF\"}\n"},          // not UTF-8
      {"10.1.6.2", std::string(16 * 1024 * 1024 + 1, ' ') + "x\n"},  // longer than 16 MiB
  };
  for (const auto& c : cases) {
    PeerEnd peer = connect(c.ip);
    ASSERT_TRUE(shell_.wait_for_event("device_connected"));
    std::thread writer([&] {
      asio::error_code ignored;
      try {
        peer.send(c.bytes);
      } catch (...) {
        // The session may close before the whole line went out.
      }
    });
    EXPECT_TRUE(shell_.wait_for_event("connection_lost", 10s)) << c.ip;
    EXPECT_FALSE(is_connected(c.ip));
    writer.join();
  }
}

TEST_F(SessionTest, LongestHonestLineIsDelivered) {
  PeerEnd peer = connect("10.1.7.1");
  ASSERT_TRUE(shell_.wait_for_event("device_connected"));
  // A 1.4 MB line of a kind the session drops, then a ping: the pong shows the
  // big line neither ended the reader nor was merged with the next one.
  std::string big = "{\"type\":\"pong\",\"pad\":\"" + std::string(1'400'000, 'A') + "\"}\n";
  peer.send(big + "{\"type\":\"ping\"}\n");
  EXPECT_EQ(peer.read_line().line, R"({"type":"pong"})");
  EXPECT_TRUE(is_connected("10.1.7.1"));
}

TEST_F(SessionTest, IdleSessionPingsAfterFiveSilentSeconds) {
  // Counted from before the session exists, so an early ping shows however
  // slowly the connection is made; the upper bound leaves a loaded machine
  // room to run the tick late, but not to wait for a later one.
  auto start = std::chrono::steady_clock::now();
  PeerEnd peer = connect("10.1.8.1");
  ASSERT_TRUE(shell_.wait_for_event("device_connected"));
  auto connected = std::chrono::steady_clock::now() - start;
  auto ping = peer.read_line(20s);
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(ping.got, Got::Line);
  EXPECT_EQ(ping.line, R"({"type":"ping"})");
  EXPECT_GE(waited, 4500ms) << "no ping before 5 silent seconds";
  EXPECT_LE(waited, connected + 8s);
}

TEST_F(SessionTest, CancelAndDisconnectClearTheCurrentProgress) {
  PeerEnd peer = connect("10.1.9.1");
  ASSERT_TRUE(shell_.wait_for_event("device_connected"));
  set_current_progress(TransferProgress{"f", 40, "receiving", 4, 10, "1 B/s", "6s"});
  ASSERT_TRUE(transfer_active());
  // No such peer: the cancel fails, and the progress is cleared all the same.
  Status cancelled{};
  run_on_io([&]() -> asio::awaitable<void> { cancelled = co_await cancel_transfer("10.1.9.9"); });
  EXPECT_FALSE(cancelled.ok());
  EXPECT_FALSE(get_current_transfer_progress());
  EXPECT_FALSE(transfer_active());

  set_current_progress(TransferProgress{"f", 40, "receiving", 4, 10, "1 B/s", "6s"});
  run_on_io([] { return disconnect_device("10.1.9.1"); });
  EXPECT_FALSE(get_current_transfer_progress());
  EXPECT_EQ(peer.read_line().line, R"({"type":"disconnect"})");
}

}  // namespace
}  // namespace quillet::transfer::tcp
