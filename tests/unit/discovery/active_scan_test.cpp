// The scan against scripted peers on loopback addresses (127.0.0.x, each on
// one test port): nothing here leaves the machine's loopback interface.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "discovery/mdns/fake_responder.h"
#include "discovery/mdns/mdns_discovery.h"
#include "discovery/scan_internal.h"
#include "log_capture.h"
#include "updater/pending_update.h"

namespace quillet::discovery::scan {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The scanning device's own id, the same value kProbeLine carries.
const std::string kOwnId = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";

// A scripted peer on one loopback address: it records every connection's
// first bytes and answers as told.
class FakePeer {
 public:
  // How the peer answers each connection: the answer string after the delay, or nothing at all
  // when silent.
  struct Script {
    std::string answer;              // written after the probe line arrived
    std::chrono::milliseconds delay{0};
    bool silent = false;             // accept, read, never answer, keep open
  };

  // Port 0 asks the system for any free port, and getsockname reads back the one given. The
  // serving thread starts only when bind and listen both succeed.
  FakePeer(const std::string& address, uint16_t port, Script script)
      : script_(std::move(script)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // SO_REUSEADDR lets a port be bound again right after an earlier FakePeer on it has closed.
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd_, 16) == 0;
    socklen_t len = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    if (bound_) thread_ = std::thread([this] { serve(); });
  }
  // Shutting down the listening socket makes the blocked accept fail, which ends serve. Held
  // connections are closed only after the thread has joined, since only the serving thread adds to
  // them.
  ~FakePeer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
    for (int c : held_) ::close(c);
  }
  bool bound() const { return bound_; }
  uint16_t port() const { return port_; }
  // Returns a copy taken under the lock, because the serving thread appends concurrently.
  std::vector<std::string> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  // Handles one connection at a time. It reads up to the first line feed and records every byte
  // read, which may run past that line, then answers or holds the socket.
  void serve() {
    while (!stop_) {
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      // Long beside a loaded machine's delays: the probe is read however late
      // the scan gets to write it.
      timeval timeout{10, 0};
      ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      std::string got;
      char buffer[4096];
      while (got.find('\n') == std::string::npos) {
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        // A zero or negative result ends reading with whatever has arrived: a close, an error or
        // the 10 s receive timeout.
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        received_.push_back(got);
      }
      // A silent peer keeps the socket open until the peer is destroyed, so only the scan's own
      // read limit can end the exchange.
      if (script_.silent) {
        held_.push_back(client);
        continue;
      }
      // MSG_NOSIGNAL keeps a send to a scan that has already hung up from raising SIGPIPE in the
      // test process.
      std::this_thread::sleep_for(script_.delay);
      ::send(client, script_.answer.data(), script_.answer.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }

  Script script_;
  int fd_ = -1;
  bool bound_ = false;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> received_;
  std::vector<int> held_;
};

// A port that is free on the loopback addresses the tests use.
uint16_t free_test_port() {
  // The temporary peer takes a free port and releases it on return. The caller then binds that
  // number on other loopback addresses.
  FakePeer probe("127.0.0.2", 0, {});
  return probe.port();
}

ScanSettings loopback_settings(uint16_t port, std::string own = "127.0.0.5") {
  ScanSettings s;
  s.local_address = [own] { return Result<std::string>(own); };
  s.device_id = [] { return kOwnId; };
  s.device_name = [] { return std::string("Office PC"); };
  s.transfer_active = [] { return false; };
  s.port = port;
  // Limits a loaded machine's scheduling cannot outrun (a sanitizer build
  // beside a busy worker per core misses the program's own few hundred
  // milliseconds): the scripted peers' threads get to every probe in time.
  // A test of a limit itself sets a short one.
  s.connect_limit = s.write_limit = s.read_limit = 3s;
  return s;
}

// Runs one coroutine to completion on a fresh io_context. io.run returns once nothing is left to
// do.
void run(asio::awaitable<void> task) {
  asio::io_context io;
  asio::co_spawn(io, std::move(task), asio::detached);
  io.run();
}

// A valid pong whose os value makes the platform Mobile. extra is spliced in before the closing
// brace, for example a port field.
std::string pong(const std::string& extra = "") {
  return R"({"type":"discovery_pong","name":"Peer","os":"android","mac":"aa:bb","device_id":"peer-id")" +
         extra + "}\n";
}

// The exact probe the scan must send: compact JSON with sorted keys, port 45821, and a closing
// line feed.
const std::string kProbeLine =
    R"({"device_id":"1b4e28ba-2fa1-41d2-883f-0016d3cca427","mac":"Unknown MAC","name":"Office PC","os":"windows","port":45821,"type":"discovery_ping"})"
    "\n";

class ScanTest : public ::testing::Test {
 protected:
  // Discovered devices and the mDNS state are process-wide, so each test starts and ends with both
  // cleared.
  void SetUp() override {
    clear_discovered_devices();
    shutdown_mdns();
  }
  void TearDown() override {
    shutdown_mdns();
    clear_discovered_devices();
  }
};

TEST(ProbeLine, CompactSortedKeysAndLineFeed) {
  EXPECT_EQ(build_probe_line(kOwnId, "Office PC"), kProbeLine);
  // Quote and backslash in the name are escaped. The non-ASCII letter is written as it stands.
  EXPECT_EQ(build_probe_line("id", "Bü\"ro\\"),
            R"({"device_id":"id","mac":"Unknown MAC","name":"Bü\"ro\\","os":"windows","port":45821,"type":"discovery_ping"})"
            "\n");
}

TEST(SweepAddresses, EveryOtherHostOfTheSlash24) {
  auto from_10 = sweep_addresses("192.168.1.10");
  ASSERT_EQ(from_10.size(), 253u);
  EXPECT_EQ(from_10.front(), "192.168.1.1");
  EXPECT_EQ(from_10[8], "192.168.1.9");
  EXPECT_EQ(from_10[9], "192.168.1.11");
  EXPECT_EQ(from_10.back(), "192.168.1.254");
  for (const char* never : {"192.168.1.0", "192.168.1.10", "192.168.1.255"}) {
    EXPECT_EQ(std::count(from_10.begin(), from_10.end(), never), 0) << never;
  }
  for (const char* edge : {"10.77.0.0", "10.77.0.255"}) {
    // When the own address is the network or broadcast address, no host is left out, so all 254
    // remain.
    auto all = sweep_addresses(edge);
    ASSERT_EQ(all.size(), 254u) << edge;
    EXPECT_EQ(all.front(), "10.77.0.1");
    EXPECT_EQ(all.back(), "10.77.0.254");
  }
  for (const char* bad : {"", "fe80::1", "10.0.0", "10.0.0.256", "10.0.0.1.2", "a.b.c.d"}) {
    // Anything other than a dotted IPv4 address with four parts, each in range, gives an empty
    // sweep.
    EXPECT_TRUE(sweep_addresses(bad).empty()) << bad;
  }
}

TEST(PongReading, Variants) {
  struct Case {
    std::string line;
    std::optional<DeviceInfo> expected;  // last_seen aside
  };
  auto report = [](std::string id, std::string name, std::string platform, uint16_t port,
                   std::string os, std::string mac) {
    // Builds the expected report. Fields follow DeviceInfo's order, the address is the pong's
    // sender, and last_seen is zero.
    return DeviceInfo{id, name, platform, "192.168.1.7", port, os, mac, 0};
  };
  // The cases fix the fallbacks. A port that is negative, fractional, written with an exponent, or
  // a string gives 45821, while 70000 gives 4464, which is 70000 minus 65536. An id that is
  // missing, empty or not a string becomes the name with spaces turned into underscores, plus an
  // underscore and the address. Fields of the wrong type take their defaults. The os text decides
  // Mobile when it contains android or ios in any case, so Bios-Box counts and iPadOS does not.
  std::vector<Case> cases = {
      {R"({"type":"discovery_pong","name":"Desk","os":"windows","mac":"Unknown MAC","device_id":"d1","port":45821})",
       report("d1", "Desk", "Desktop", 45821, "windows", "Unknown MAC")},
      {R"(  {"port":70000,"type":"discovery_pong","device_id":"d"}  )",
       report("d", "Nearby Device", "Desktop", 4464, "Unknown", "Unknown MAC")},
      {R"({"type":"discovery_pong","device_id":"d","port":-1})",
       report("d", "Nearby Device", "Desktop", 45821, "Unknown", "Unknown MAC")},
      {R"({"type":"discovery_pong","device_id":"d","port":45821.5})",
       report("d", "Nearby Device", "Desktop", 45821, "Unknown", "Unknown MAC")},
      {R"({"type":"discovery_pong","device_id":"d","port":"45821"})",
       report("d", "Nearby Device", "Desktop", 45821, "Unknown", "Unknown MAC")},
      {R"({"type":"discovery_pong","device_id":"d","port":0})",
       report("d", "Nearby Device", "Desktop", 0, "Unknown", "Unknown MAC")},
      {R"({"type":"discovery_pong","device_id":"d","port":1e3})",
       report("d", "Nearby Device", "Desktop", 45821, "Unknown", "Unknown MAC")},
      {R"({"type":"discovery_pong","name":"Tab S8","os":"Android 14"})",
       report("Tab_S8_192.168.1.7", "Tab S8", "Mobile", 45821, "Android 14", "Unknown MAC")},
      {R"({"type":"discovery_pong","name":"Tab S8","device_id":""})",
       report("Tab_S8_192.168.1.7", "Tab S8", "Desktop", 45821, "Unknown", "Unknown MAC")},
      {R"({"type":"discovery_pong","name":5,"os":null,"mac":[],"device_id":7})",
       report("Nearby_Device_192.168.1.7", "Nearby Device", "Desktop", 45821, "Unknown",
              "Unknown MAC")},
      {R"({"type":"discovery_pong","device_id":"d","os":"iOS"})",
       report("d", "Nearby Device", "Mobile", 45821, "iOS", "Unknown MAC")},
      {R"({"type":"discovery_pong","device_id":"d","os":"Bios-Box"})",
       report("d", "Nearby Device", "Mobile", 45821, "Bios-Box", "Unknown MAC")},
      {R"({"type":"discovery_pong","device_id":"d","os":"iPadOS"})",
       report("d", "Nearby Device", "Desktop", 45821, "iPadOS", "Unknown MAC")},
      {R"({"type":"discovery_pong","device_id":"d","os":"macOS"})",
       report("d", "Nearby Device", "Desktop", 45821, "macOS", "Unknown MAC")},
      {R"({"type":"pong"})", std::nullopt},
      {R"({"name":"x"})", std::nullopt},
      {R"({"type":["discovery_pong"]})", std::nullopt},
      {R"(["discovery_pong"])", std::nullopt},
      {R"("discovery_pong")", std::nullopt},
      {"not json", std::nullopt},
      {R"({"type":"discovery_pong"} trailing)", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // The second argument is the sender's address. It is copied into the report and used in
    // fallback ids.
    auto got = report_from_pong(c.line, "192.168.1.7");
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.line;
    if (!got) continue;
    // last_seen is a time stamp, so it is zeroed before the comparison.
    got->last_seen = 0;
    EXPECT_EQ(*got, *c.expected) << c.line;
  }
}

// One probe against one scripted peer: what arrives there and what the table
// gets.
TEST_F(ScanTest, ProbeAgainstScriptedPeers) {
  // Per case: the peer's script, whether a device should be recorded, the port the record should
  // carry, and the read limit to use.
  struct Case {
    const char* what;
    FakePeer::Script script;
    bool recorded;
    uint16_t port = 45821;
    std::chrono::milliseconds read_limit = 3s;
  } cases[] = {
      {"answer at once", {pong(R"(,"port":40000)")}, true, 40000},
      {"answer with CRLF", {pong().substr(0, pong().size() - 1) + "\r\n"}, true},
      {"answer without line feed, then closed", {pong().substr(0, pong().size() - 1)}, true},
      {"the first of two lines counts", {pong() + "{\"type\":\"pong\"}\n"}, true},
      {"answer long after the read limit", {pong(), 1500ms}, false, 45821, 400ms},
      {"another message", {"{\"type\":\"pong\"}\n"}, false},
      {"not JSON", {"hello\n"}, false},
      {"not UTF-8", {"{\"type\":\"discovery_pong\",\"name\":\"\xff\"}\n"}, false},
      {"empty line", {"\n" + pong()}, false},
      {"closed without a byte", {""}, false},
      {"first line longer than 64 KiB", {std::string(70 * 1024, ' ') + pong()}, false},
  };
  // Only the first line counts. It may end in CRLF, or in a close without a line feed. An empty
  // first line records nothing even though a pong follows. Reading gives up past the read limit
  // (1500 ms against 400 ms) or after 64 KiB without a line end.
  for (const Case& c : cases) {
    clear_discovered_devices();
    // A fresh port per case keeps one case's peer away from another case's connections.
    uint16_t port = free_test_port();
    FakePeer peer("127.0.0.2", port, c.script);
    ASSERT_TRUE(peer.bound()) << c.what;
    ScanSettings settings = loopback_settings(port);
    settings.read_limit = c.read_limit;
    run(probe_discovery_peer("127.0.0.2", kProbeLine, settings));

    // Whatever the answer, the peer must have received exactly the one probe line.
    EXPECT_EQ(peer.received(), std::vector<std::string>{kProbeLine}) << c.what;
    auto list = get_nearby_devices();
    ASSERT_EQ(list.size(), c.recorded ? 1u : 0u) << c.what;
    if (c.recorded) {
      EXPECT_EQ(list[0].id, "peer-id") << c.what;
      EXPECT_EQ(list[0].ip, "127.0.0.2") << c.what;
      EXPECT_EQ(list[0].platform, "Mobile") << c.what;
      EXPECT_EQ(list[0].port, c.port) << c.what;
    }
  }
}

TEST_F(ScanTest, ProbeToAnAddressWithoutListenerEndsQuietly) {
  // Nothing listens on the fresh port, so the connect is refused. The probe must end with nothing
  // recorded.
  uint16_t port = free_test_port();
  run(probe_discovery_peer("127.0.0.2", kProbeLine, loopback_settings(port)));
  EXPECT_TRUE(get_nearby_devices().empty());
}

TEST_F(ScanTest, SweepProbesEveryOtherHostAndASilentPeerDoesNotHoldItUp) {
  uint16_t port = free_test_port();
  // Four peers share one port on different loopback addresses. .5 is the own address and must not
  // be probed, .7 holds its connection open, and .254 is the last address swept.
  FakePeer answering("127.0.0.2", port, {pong()});
  FakePeer own("127.0.0.5", port, {R"({"type":"discovery_pong","device_id":"self"})" "\n"});
  FakePeer silent("127.0.0.7", port, {"", 0ms, true});
  FakePeer late("127.0.0.254", port, {R"({"type":"discovery_pong","name":"Edge","device_id":"e"})" "\n"});
  ASSERT_TRUE(answering.bound() && own.bound() && silent.bound() && late.bound());

  // The silent peer keeps its connection open for as long as it lives: the
  // sweep returning at all shows that the read limit, not the peer, ended it.
  run(active_scan(loopback_settings(port)));

  EXPECT_EQ(answering.received(), std::vector<std::string>{kProbeLine});
  EXPECT_EQ(silent.received(), std::vector<std::string>{kProbeLine});
  EXPECT_EQ(late.received(), std::vector<std::string>{kProbeLine});
  EXPECT_TRUE(own.received().empty());

  auto list = get_nearby_devices();
  // The own address is never probed and the silent peer never answers, so only two devices are
  // recorded.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Edge");
  EXPECT_EQ(list[0].ip, "127.0.0.254");
  EXPECT_EQ(list[1].name, "Peer");
}

TEST_F(ScanTest, MdnsStepLogsAndBrowsesAgainWithoutEndingTheStandingStream) {
  // Captures records on the MDNS channel so the scan's log line can be counted.
  test::LogCapture logs(log::MDNS);
  auto fake = std::make_shared<mdns::FakeMdnsResponder>();
  // Registering opens the standing browse stream on the fake, which counts as the first browse
  // request.
  register_device_service_with(fake, kOwnId, "Office PC", std::string("127.0.0.5"));
  ASSERT_EQ(fake->live_streams(), 1u);
  auto before = logs.records().size();

  uint16_t port = free_test_port();
  run(active_scan(loopback_settings(port)));

  auto records = logs.records();
  ASSERT_EQ(records.size(), before + 1);
  EXPECT_EQ(records.back(), (test::LogRecord{spdlog::level::info,
                                             "Active mDNS scan requested: browsing for "
                                             "_quillet._tcp.local."}));
  // One browse from registration and one from the scan.
  EXPECT_EQ(fake->browse_requests().size(), 2u);
  EXPECT_EQ(fake->live_streams(), 1u);  // the extra stream is gone, the browse thread's stays

  // After shutdown the scan neither logs nor browses.
  shutdown_mdns();
  run(active_scan(loopback_settings(port)));
  EXPECT_EQ(logs.records().size(), before + 1);
  EXPECT_EQ(fake->browse_requests().size(), 2u);
}

TEST_F(ScanTest, NothingWhileATransferRuns) {
  test::LogCapture logs(log::MDNS);
  auto fake = std::make_shared<mdns::FakeMdnsResponder>();
  register_device_service_with(fake, kOwnId, "Office PC", std::string("127.0.0.5"));
  auto records_before = logs.records().size();

  uint16_t port = free_test_port();
  FakePeer peer("127.0.0.2", port, {pong()});
  ASSERT_TRUE(peer.bound());

  // Active from the start: no log record, no browse, no connection.
  ScanSettings busy = loopback_settings(port);
  // transfer_active is checked before the mDNS step, so the scan does nothing at all.
  busy.transfer_active = [] { return true; };
  run(active_scan(busy));
  EXPECT_EQ(logs.records().size(), records_before);
  EXPECT_EQ(fake->browse_requests().size(), 1u);

  // Becomes active after the mDNS step: the browse happens, the sweep does not.
  ScanSettings starts_midway = loopback_settings(port);
  auto checks = std::make_shared<int>(0);
  // Returns false on its first call and true after that. Exactly two calls show one check before
  // the mDNS step and one before the sweep.
  starts_midway.transfer_active = [checks] { return ++*checks > 1; };
  run(active_scan(starts_midway));
  EXPECT_EQ(*checks, 2);
  EXPECT_EQ(fake->browse_requests().size(), 2u);

  EXPECT_TRUE(peer.received().empty());
  EXPECT_TRUE(get_nearby_devices().empty());
}

TEST_F(ScanTest, NoProbesWithoutAnIpv4Address) {
  uint16_t port = free_test_port();
  FakePeer peer("127.0.0.2", port, {pong()});
  ScanSettings no_address = loopback_settings(port);
  // A failed address lookup and an IPv6 address both end the scan before any probe.
  no_address.local_address = [] { return Result<std::string>(fail("no default route")); };
  run(active_scan(no_address));
  ScanSettings ipv6 = loopback_settings(port, "::1");
  run(active_scan(ipv6));
  EXPECT_TRUE(peer.received().empty());
}

TEST_F(ScanTest, ScanDevicesDoesNothingWhileAForcedUpdateIsPending) {
  uint16_t port = free_test_port();
  FakePeer peer("127.0.0.2", port, {pong()});
  ASSERT_TRUE(peer.bound());
  records::UpdateInfo forced;
  forced.version = "2.0.0";
  forced.download_url = "https://updates.invalid/q.msi";
  forced.is_force_update = true;

  // A forced pending update must make scan_devices return before the sweep.
  updater::set_pending_update(forced);
  run(scan_devices(loopback_settings(port)));
  EXPECT_TRUE(peer.received().empty());  // not one probe went out

  forced.is_force_update = false;  // a pending update that is not forced stops nothing
  updater::set_pending_update(forced);
  run(scan_devices(loopback_settings(port)));
  EXPECT_EQ(peer.received(), std::vector<std::string>{kProbeLine});
  // The pending update is process-wide, so it is cleared before later tests run.
  updater::set_pending_update(std::nullopt);
}

TEST(PeriodicScan, FirstTickAtOnceAndMissedTicksCatchUp) {
  // A period long beside a loaded machine's scheduling delays (a sanitizer
  // build beside a busy worker per core was seen 250 ms late): "at once" and
  // "catches up" leave half a period of room, the schedule's ticks none early.
  constexpr auto period = 1200ms;
  std::vector<Clock::time_point> starts;
  asio::io_context io;
  // Each call records its start time. The first call waits 2.5 periods (3000 ms), overrunning the
  // ticks due at 1200 and 2400 ms. The fifth call stops the context.
  auto scan = [&]() -> asio::awaitable<void> {
    starts.push_back(Clock::now());
    if (starts.size() == 1) {  // the first scan overruns two ticks
      asio::steady_timer slow(io, period * 5 / 2);
      co_await slow.async_wait(asio::use_awaitable);
    }
    if (starts.size() == 5) io.stop();
  };
  auto begun = Clock::now();
  asio::co_spawn(io, periodic_scan(period, scan), asio::detached);
  // run_for caps the test at 30 periods in case the fifth scan never comes.
  io.run_for(period * 30);
  ASSERT_EQ(starts.size(), 5u);
  // With a 1200 ms period, start 1 must come no earlier than 3000 ms and start 2 right after it.
  // Start 3 must come no earlier than 3595 ms, and start 4 no earlier than 4795 ms.
  auto at = [&](size_t i) { return starts[i] - begun; };
  EXPECT_LT(at(0), period / 2);                 // at once
  EXPECT_GE(at(1), period * 5 / 2);             // the tick due at 1 period waited for the scan
  EXPECT_LT(at(2) - at(1), period / 2);         // the one due at 2 periods follows at once
  EXPECT_GE(at(3), period * 3 - 5ms);           // then back on the schedule: 3 periods
  EXPECT_GE(at(4), period * 4 - 5ms);           // and 4
}

}  // namespace
}  // namespace quillet::discovery::scan
