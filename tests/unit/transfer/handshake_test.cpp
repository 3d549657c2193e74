// Both single-line exchanges that open a connection: the answering side's
// first-line handler (probe answer, connection decision) and the requesting
// side's request_connection, each against a scripted peer over loopback.

#include <gtest/gtest.h>

#include <asio.hpp>
#include <filesystem>
#include <string>
#include <thread>

#include "discovery/device_table.h"
#include "io_fixture.h"
#include "core/device_identity.h"
#include "support/env_guard.h"
#include "transfer/connection/commands.h"
#include "transfer/connection/server.h"
#include "updater/pending_update.h"

namespace quillet::transfer::tcp {
namespace {

using namespace std::chrono_literals;
using testing::PeerEnd;
using Got = PeerEnd::Got;

// Gives each test a config home of its own and a fixed computer name. It clears the shared
// discovered-device table and the pending update both before and after the test, so no case sees
// another's state through those globals.
class HandshakeTest : public testing::IoFixture {
 protected:
  void SetUp() override {
    IoFixture::SetUp();
    // The process id in the directory name keeps concurrently running test processes apart.
    home_ = std::filesystem::temp_directory_path() /
            ("quillet-handshake-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
    env_.set("XDG_CONFIG_HOME", home_.string());
    // "TestBox" is the name the expected answer in pong_line carries.
    env_.set("COMPUTERNAME", "TestBox");
    discovery::clear_discovered_devices();
    updater::set_pending_update(std::nullopt);
  }
  void TearDown() override {
    updater::set_pending_update(std::nullopt);
    discovery::clear_discovered_devices();
    IoFixture::TearDown();
    // Removed only after IoFixture::TearDown has waited for the sessions to end.
    std::filesystem::remove_all(home_);
  }

  // Starts the first-line handler on this side's end of a new connection from
  // `ip` and gives the test the peer's end.
  PeerEnd incoming(const std::string& ip) {
    // This side's socket goes to the handler as if accepted from `ip`; the address is passed as
    // text and is not the socket's real loopback address.
    auto [ours, theirs] = testing::socket_pair(io_);
    // Detached, so the handler's behaviour is observed only through the peer's socket and the fake
    // shell.
    asio::co_spawn(io_, handle_incoming_connection(std::move(ours), ip, app_), asio::detached);
    return PeerEnd(std::move(theirs));
  }

  // A forced pending update: the tests below show it silences probes, refuses requests and makes
  // accept_connection do nothing.
  static void force_update() {
    records::UpdateInfo info;
    info.version = "9.9.9";
    info.is_force_update = true;
    updater::set_pending_update(info);
  }

  // Scans the discovered-device table and returns a copy of the first entry whose ip matches, or
  // nothing.
  std::optional<records::DeviceInfo> device_at(const std::string& ip) {
    for (auto& [key, d] : discovery::DISCOVERED_DEVICES.entries())
      if (d.ip == ip) return d;
    return std::nullopt;
  }

  // The request id of the next connection_requested event.
  std::string next_request_id() {
    // Empty when no event arrives within wait_for_event's limit, so callers can assert on the
    // empty string.
    auto e = shell_.wait_for_event("connection_requested");
    if (!e) return {};
    auto v = json::parse(e->payload);
    return std::string(v->find("request_id")->as_string());
  }

  std::filesystem::path home_;
  test::EnvGuard env_;
};

// The exact answer a probe gets: this side's name, fixed os and mac texts, its device id and port
// 45821.
std::string pong_line() {
  return R"({"type":"discovery_pong","name":"TestBox","os":"windows","mac":"Unknown MAC",)"
         R"("device_id":")" +
         core::load_or_create_device_id() + R"(","port":45821})";
}

TEST_F(HandshakeTest, ProbesAreAnsweredAndNamedProbersRecorded) {
  struct Case {
    std::string ping;
    std::optional<records::DeviceInfo> recorded;  // id, name, platform, ip, port, os, mac
  } cases[] = {
      {R"({"type":"discovery_ping"})", std::nullopt},
      {R"({"type":"discovery_ping","name":"My Phone"})",
       records::DeviceInfo{"My_Phone_10.2.0.1", "My Phone", "Desktop", "10.2.0.1", 45821,
                           "Unknown", "Unknown MAC"}},
      {R"({"device_id":"d-1","mac":"aa:bb","name":"Pixel","os":"Android 14","port":4000,"type":"discovery_ping"})",
       records::DeviceInfo{"d-1", "Pixel", "Mobile", "10.2.0.1", 4000, "Android 14", "aa:bb"}},
      {R"({"type":"discovery_ping","name":"Pad","os":"iOS 17","device_id":""})",
       records::DeviceInfo{"Pad_10.2.0.1", "Pad", "Mobile", "10.2.0.1", 45821, "iOS 17",
                           "Unknown MAC"}},
      {R"({"type":"discovery_ping","name":"Mac","os":"macOS","device_id":"m-2"})",
       records::DeviceInfo{"m-2", "Mac", "Desktop", "10.2.0.1", 45821, "macOS", "Unknown MAC"}},
      {R"({"type":"discovery_ping","name":"","os":"Windows"})",
       records::DeviceInfo{"_10.2.0.1", "", "Desktop", "10.2.0.1", 45821, "Windows",
                           "Unknown MAC"}},
  };
  for (const auto& c : cases) {
    // Cleared per case so device_at sees only this case's record.
    discovery::clear_discovered_devices();
    PeerEnd peer = incoming("10.2.0.1");
    peer.send(c.ping + "\n");
    auto answer = peer.read_line();
    EXPECT_EQ(answer.line, pong_line()) << c.ping;
    EXPECT_TRUE(peer.wait_eof()) << "the probe's socket is closed after the answer";
    auto recorded = device_at("10.2.0.1");
    ASSERT_EQ(recorded.has_value(), c.recorded.has_value()) << c.ping;
    if (recorded) {
      // last_seen is set when the device is recorded and cannot be predicted, so it is zeroed
      // before comparing.
      recorded->last_seen = 0;
      EXPECT_EQ(*recorded, *c.recorded) << c.ping;
    }
  }
}

TEST_F(HandshakeTest, FirstLinesThatAreNoProbeOrRequestCloseSilently) {
  const std::string lines[] = {
      "hello there\n",
      "\n",
      "{\"type\":\"ping\"}\n",
      "{\"type\":\"connection_request\",\"name\":\"n\",\"os\":\"o\"}\n",  // no mac
      "{\"type\":\"discovery_ping\",\"port\":65536}\n",
      std::string("{\"type\":\"discovery_ping\",\"name\":\"\xC3\"}\n"),   // not UTF-8
      std::string(70 * 1024, 'x'),  // longer than a handshake line may be, never ended
  };
  // Covers a request without mac, a port above 65535, invalid UTF-8 and 70 KiB with no line feed,
  // which must be refused for its length alone because no line end ever comes.
  for (const auto& line : lines) {
    PeerEnd peer = incoming("10.2.1.1");
    peer.send(line);
    // Closed for the line itself: before the 10 s first-line limit, which
    // runs from the accept, before `start`.
    auto start = std::chrono::steady_clock::now();
    auto got = peer.read_line(9s);
    // The substring keeps the failure message short for the 70 KiB case.
    EXPECT_EQ(got.got, Got::Eof) << line.substr(0, 60);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 9s);
  }
  // No line may raise a request event or record a device.
  EXPECT_TRUE(shell_.emitted_named("connection_requested").empty());
  EXPECT_FALSE(device_at("10.2.1.1"));
}

// With an update forced, a probe is closed without a pong and not recorded, while a request still
// gets a rejected answer before the close.
TEST_F(HandshakeTest, ForcedUpdateSilencesProbesAndRefusesRequests) {
  force_update();
  PeerEnd probe = incoming("10.2.2.1");
  probe.send("{\"type\":\"discovery_ping\",\"name\":\"X\"}\n");
  EXPECT_EQ(probe.read_line().got, Got::Eof);
  EXPECT_FALSE(device_at("10.2.2.1"));

  PeerEnd request = incoming("10.2.2.2");
  request.send("{\"type\":\"connection_request\",\"name\":\"n\",\"os\":\"o\",\"mac\":\"m\"}\n");
  EXPECT_EQ(request.read_line().line,
            R"({"type":"connection_response","accept":false,"status":"rejected"})");
  EXPECT_EQ(request.read_line().got, Got::Eof);
  EXPECT_TRUE(shell_.emitted_named("connection_requested").empty());
}

// Each case takes a request through one kind of decision and checks the line written back and
// whether the socket becomes a registered session.
TEST_F(HandshakeTest, UserDecisionIsWrittenAndAnAcceptedSocketRegistered) {
  struct Case {
    const char* ip;
    // Receives the request id taken from the connection_requested event.
    std::function<void(const std::string&)> decide;
    std::string answer;
    bool registered;
  } cases[] = {
      {"10.2.3.1", accept_connection, R"({"type":"connection_response","accept":true,"status":null})", true},
      {"10.2.3.2", reject_connection, R"({"type":"connection_response","accept":false,"status":"rejected"})", false},
      {"10.2.3.3", busy_connection, R"({"type":"connection_response","accept":false,"status":"busy"})", false},
      {"10.2.3.4",
       [](const std::string& id) {
         // A decision text that is not exactly "accept" refuses.
         auto sender = pending_requests().lock()->at(id);
         // The sender is copied out and its entry erased, then "ACCEPT" is sent straight to it, so
         // that raw text reaches the waiting handler as the decision.
         pending_requests().lock()->erase(id);
         (void)sender.try_send("ACCEPT");
       },
       R"({"type":"connection_response","accept":false,"status":"rejected"})", false},
      {"10.2.3.5",
       [](const std::string& id) { pending_requests().lock()->erase(id); },  // dropped unanswered
       R"({"type":"connection_response","accept":false,"status":"rejected"})", false},
  };
  for (const auto& c : cases) {
    // Ends any session left by an earlier accepted case; otherwise this request would be answered
    // busy.
    for (const auto& ip : connected_peer_ips()) (void)take_connection(ip);
    PeerEnd peer = incoming(c.ip);
    peer.send(R"({"mac":"Desktop MAC","name":"Other PC","os":"Windows","type":"connection_request"})"
              "\n");
    auto event = shell_.wait_for_event("connection_requested");
    ASSERT_TRUE(event) << c.ip;
    auto payload = json::parse(event->payload);
    std::string id(payload->find("request_id")->as_string());
    // The event carries the name, the ip given to the handler, mac, os and the generated request
    // id.
    EXPECT_EQ(event->payload, R"({"device_name":"Other PC","ip":")" + std::string(c.ip) +
                                  R"(","mac":"Desktop MAC","os":"Windows","request_id":")" + id +
                                  R"("})");
    // The handler must hold its answer until a decision arrives: 200 ms of silence is expected.
    EXPECT_EQ(peer.read_line(200ms).got, Got::Timeout) << "no answer before the decision";
    c.decide(id);
    EXPECT_EQ(peer.read_line().line, c.answer) << c.ip;
    if (c.registered) {
      // On accept, the socket is registered and then answers ping with pong, so the session took
      // over the same socket.
      EXPECT_TRUE(shell_.wait_for_event("device_connected"));
      EXPECT_TRUE(is_connected(c.ip));
      peer.send("{\"type\":\"ping\"}\n");
      EXPECT_EQ(peer.read_line().line, R"({"type":"pong"})") << "the session runs on the socket";
    } else {
      // A refused socket is closed right after its answer and nothing is registered.
      EXPECT_EQ(peer.read_line().got, Got::Eof);
      EXPECT_FALSE(is_connected(c.ip));
    }
  }
}

// Under a forced update accept leaves the request pending and writes nothing; a later busy still
// answers, and a second busy finds no sender because the first removed it.
TEST_F(HandshakeTest, DecisionsAnswerOnceAndAcceptWaitsOutAForcedUpdate) {
  PeerEnd peer = incoming("10.2.4.1");
  peer.send(R"({"type":"connection_request","name":"n","os":"o","mac":"m"})" "\n");
  std::string id = next_request_id();
  ASSERT_FALSE(id.empty());

  force_update();
  ::testing::internal::CaptureStdout();
  accept_connection(id);  // does nothing while the update is forced
  // Nothing is printed, unlike the busy calls below.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(peer.read_line(200ms).got, Got::Timeout);
  // The request stays pending for a later decision.
  EXPECT_EQ(pending_requests().lock()->count(id), 1u);

  ::testing::internal::CaptureStdout();
  busy_connection(id);
  busy_connection(id);
  // The trace shows the first busy found and took the sender and the second found none, so each
  // request is answered at most once.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "busy_connection invoked in main for req_id: " + id +
                "\nFound sender in main, sending busy!\n"
                "busy_connection invoked in main for req_id: " + id +
                "\nSENDER NOT FOUND in main for req_id: " + id + "\n");
  // Exactly one busy line reaches the peer.
  EXPECT_EQ(peer.read_line().line,
            R"({"type":"connection_response","accept":false,"status":"busy"})");
}

TEST_F(HandshakeTest, RequestsWhileConnectedAreBusyOrAlreadyConnected) {
  PeerEnd existing = connect("10.2.5.1");
  ASSERT_TRUE(shell_.wait_for_event("device_connected"));

  PeerEnd other = incoming("10.2.5.2");
  other.send(R"({"type":"connection_request","name":"n","os":"o","mac":"m"})" "\n");
  EXPECT_EQ(other.read_line().line,
            R"({"type":"connection_response","accept":false,"status":"busy"})");
  EXPECT_EQ(other.read_line().got, Got::Eof);

  PeerEnd same = incoming("10.2.5.1");
  same.send(R"({"type":"connection_request","name":"n","os":"o","mac":"m"})" "\n");
  EXPECT_EQ(same.read_line().line,
            R"({"type":"connection_response","accept":true,"status":"already_connected"})");
  EXPECT_EQ(same.read_line().got, Got::Eof) << "nothing is registered for the second socket";

  EXPECT_TRUE(shell_.emitted_named("connection_requested").empty());
  existing.send("{\"type\":\"ping\"}\n");
  EXPECT_EQ(existing.read_line().line, R"({"type":"pong"})") << "the running session is untouched";
  // The registry still holds exactly the original ip.
  EXPECT_EQ(connected_peer_ips(), std::vector<std::string>{"10.2.5.1"});
}

// ---- request_connection ----

// A scripted listener: accepts one connection, reads the request line, then
// writes `answer` (if any) and closes, or keeps the socket open.
class FakeListener {
 public:
  // Port 0 lets the system pick a free port, read back through port(). The thread uses only
  // blocking calls, so io_ never needs to run.
  explicit FakeListener(std::string answer, bool close_after = true)
      : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this, answer = std::move(answer), close_after] {
      asio::ip::tcp::socket s(io_);
      acceptor_.accept(s);
      asio::streambuf buf;
      asio::error_code ec;
      // Errors are ignored: on an early close request_ keeps whatever arrived.
      asio::read_until(s, buf, '\n', ec);
      // Stored with its line feed, plus any bytes that came after it in the same read.
      request_ = std::string(asio::buffers_begin(buf.data()), asio::buffers_end(buf.data()));
      // An empty answer writes nothing, so the socket closes unanswered.
      if (!answer.empty()) asio::write(s, asio::buffer(answer), ec);
      if (close_after) return;
      // Hold the socket until the other side closes it.
      char c;
      // A one-byte read blocks until the other side closes or sends, keeping an accepted session's
      // socket up.
      s.read_some(asio::buffer(&c, 1), ec);
    });
  }
  // Joins so the thread never outlives the members it uses.
  ~FakeListener() { finish(); }
  // Waits for the script to end; the request line it read.
  const std::string& finish() {
    // Safe to call again: the joinable check skips a second join.
    if (thread_.joinable()) thread_.join();
    return request_;
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  // Declared before acceptor_, which is built from it, because members are initialised in
  // declaration order.
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  std::string request_;
};

class RequestConnectionTest : public HandshakeTest {
 protected:
  // Runs request_connection on the fixture's io thread and blocks until it finishes.
  Result<std::string> request(std::uint16_t port) {
    std::optional<Result<std::string>> result;
    run_on_io([&]() -> asio::awaitable<void> {
      // These texts are the ones RequestLineCarriesThePagesTexts expects in the request line.
      result.emplace(co_await request_connection("127.0.0.1", port, "Me", "Windows",
                                                 "Desktop MAC", app_));
    });
    return std::move(*result);
  }
  static void put_loopback_device() {
    discovery::upsert_discovered_device(
        records::DeviceInfo{"peer-1", "Peer", "Desktop", "127.0.0.1", 45821, "windows", "x"});
  }
};

// Each answer must map to a result or an error, decide whether a session gets registered, and
// decide whether the loopback device stays.
TEST_F(RequestConnectionTest, AnswersGiveTheirResults) {
  struct Case {
    std::string answer;
    std::optional<std::string> result;  // none: an error
    std::string error;
    bool registered;
    // A refusal without status reads as "rejected"; leading spaces, CRLF and key order do not
    // matter; a wrong type or non-JSON gives "Invalid response"; a close with no answer gives
    // "timeout" and removes the device.
    bool device_kept;
  } cases[] = {
      {"{\"type\":\"connection_response\",\"accept\":false,\"status\":\"busy\"}\n", "busy", "", false, true},
      {"{\"type\":\"connection_response\",\"accept\":false}\n", "rejected", "", false, true},
      {"  {\"status\":\"rejected\",\"type\":\"connection_response\",\"accept\":false}\r\n", "rejected", "", false, true},
      {"{\"type\":\"connection_response\",\"accept\":true,\"status\":null}\n", "accepted", "", true, true},
      {"{\"type\":\"discovery_pong\",\"name\":\"a\",\"os\":\"b\",\"mac\":\"c\",\"device_id\":\"d\"}\n",
       std::nullopt, "Invalid response", false, true},
      {"not json\n", std::nullopt, "Invalid response", false, true},
      {"", std::nullopt, "timeout", false, false},  // closed without an answer
  };
  for (const auto& c : cases) {
    for (const auto& ip : connected_peer_ips()) (void)take_connection(ip);
    put_loopback_device();
    // Replaced by every run; the placeholder only makes the variable constructible.
    Result<std::string> got = fail("not run");
    std::string request_line;
    {
      // For an accepted answer the listener keeps its socket open so the new session is not closed
      // under the test.
      FakeListener listener(c.answer, /*close_after=*/!c.registered);
      got = request(listener.port());
      // Ending the session closes this side's socket, which ends the listener's one-byte read;
      // otherwise the join in its destructor at the end of the block would hang.
      if (c.registered) {
        // Let the listener's socket go: end the session this side started.
        ASSERT_TRUE(is_connected("127.0.0.1")) << c.answer;
        (void)take_connection("127.0.0.1");
      }
    }
    if (c.result) {
      ASSERT_TRUE(got.ok()) << c.answer << " -> " << got.error();
      EXPECT_EQ(*got, *c.result);
    } else {
      ASSERT_FALSE(got.ok()) << c.answer;
      EXPECT_EQ(got.error(), c.error);
    }
    // Only the unanswered close removes the device.
    EXPECT_EQ(device_at("127.0.0.1").has_value(), c.device_kept) << c.answer;
  }
}

// The request line must be exactly these bytes, line feed included.
TEST_F(RequestConnectionTest, RequestLineCarriesThePagesTexts) {
  FakeListener listener("{\"type\":\"connection_response\",\"accept\":false,\"status\":\"busy\"}\n");
  ASSERT_TRUE(request(listener.port()).ok());
  EXPECT_EQ(listener.finish(),
            "{\"type\":\"connection_request\",\"name\":\"Me\",\"os\":\"Windows\","
            "\"mac\":\"Desktop MAC\"}\n");
}

TEST_F(RequestConnectionTest, NothingListeningIsOfflineWithTheConnectErrorPrinted) {
  std::uint16_t port;
  {
    // The acceptor closes at the end of the block, leaving a port that was just free and now has
    // no listener.
    asio::ip::tcp::acceptor probe(io_, {asio::ip::make_address("127.0.0.1"), 0});
    port = probe.local_endpoint().port();
  }
  put_loopback_device();
  ::testing::internal::CaptureStdout();
  auto got = request(port);
  std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "offline");
  // rfind from position 0 tests only for the prefix.
  EXPECT_EQ(printed.rfind("TCP connect failed: ", 0), 0u) << printed;
  EXPECT_FALSE(device_at("127.0.0.1")) << "an unreachable peer leaves the device list";
}

// A forced update answers "rejected" before any connect, so the device stays even though port 1
// would fail.
TEST_F(RequestConnectionTest, ForcedUpdateRejectsWithoutConnecting) {
  force_update();
  put_loopback_device();
  auto got = request(1);  // nothing listens on port 1; it is never tried
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "rejected");
  EXPECT_TRUE(device_at("127.0.0.1"));
}

// already_connected registers nothing; with no session to the address it is reported as such, and
// with one it is reported as accepted.
TEST_F(RequestConnectionTest, AlreadyConnectedNeverReplacesTheLiveConnection) {
  const std::string already =
      "{\"type\":\"connection_response\",\"accept\":true,\"status\":\"already_connected\"}\n";
  {
    // No connection on this side: not reported as accepted, nothing registered.
    FakeListener listener(already);
    auto got = request(listener.port());
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, "already_connected");
    EXPECT_FALSE(is_connected("127.0.0.1"));
  }
  // This side holds a connection to the address: "accepted", and the live
  // session is the one that stays.
  PeerEnd live = connect("127.0.0.1");
  ASSERT_TRUE(shell_.wait_for_event("device_connected"));
  {
    FakeListener listener(already);
    auto got = request(listener.port());
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, "accepted");
  }
  // The original session still answers, so it was not replaced.
  live.send("{\"type\":\"ping\"}\n");
  EXPECT_EQ(live.read_line().line, R"({"type":"pong"})");
  // No second device_connected within 200 ms.
  EXPECT_FALSE(shell_.wait_for_event("device_connected", 200ms)) << "no second registration";
}

}  // namespace
}  // namespace quillet::transfer::tcp
