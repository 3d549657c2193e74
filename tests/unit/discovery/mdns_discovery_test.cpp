/*
 * Checks the mDNS side of discovery: the names and TXT record this device announces, the turning
 * of a resolved service into a DeviceInfo report, and the lifecycle of the responder and its
 * browse thread. Start, browse and shutdown run against FakeMdnsResponder, which records
 * registrations and browse requests and lets a test push events into browse streams. The fixture
 * shuts mDNS down and clears the shared device table around each test, since both are
 * process-wide. Logging by the MDNS target is checked through LogCapture.
 */
#include "discovery/mdns/mdns_discovery.h"

#include <gtest/gtest.h>

#include <thread>

#include "discovery/mdns/fake_responder.h"
#include "log_capture.h"

namespace quillet::discovery {
namespace {

using mdns::FakeMdnsResponder;
using mdns::ResolvedAddress;
using mdns::TxtProperty;
using mdns::event::ServiceResolved;
using test::LogCapture;
using test::LogRecord;
using spdlog::level::err;
using spdlog::level::info;

// This device's own id: a resolved service carrying it yields no report.
const std::string kOwnId = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";

// Resolved-service event for a fixed instance and host, by default with one IPv4 address and port
// 45821.
ServiceResolved resolved(std::vector<TxtProperty> txt,
                         std::vector<ResolvedAddress> addresses = {{true, "10.0.0.9"}},
                         uint16_t port = 45821) {
  ServiceResolved s;
  s.full_name = "quillet_peer._quillet._tcp.local.";
  s.host_name = "peer.local.";
  s.addresses = std::move(addresses);
  s.port = port;
  s.txt = std::move(txt);
  return s;
}

// The instance name is "quillet_" plus the id with its hyphens removed. The host name lower-cases
// the device name, non-ASCII letters included, turns each space into "-" and appends ".local.".
TEST(MdnsNames, InstanceAndHostNames) {
  EXPECT_EQ(mdns_instance_name(kOwnId), "quillet_1b4e28ba2fa141d2883f0016d3cca427");
  struct Case {
    std::string device_name, host;
  } cases[] = {
      {"Office PC 2", "office-pc-2.local."},
      {"ÉQUIPE", "équipe.local."},
      {"Desktop PC", "desktop-pc.local."},
      {"a\tb", "a\tb.local."},  // only spaces become "-"
  };
  for (const Case& c : cases) EXPECT_EQ(mdns_host_name(c.device_name), c.host);
}

// The announcement has a fixed type and port, a host TTL of 120 and 4500 for the other records,
// and every TXT property carries a value.
TEST(MdnsNames, ServiceDescription) {
  auto service = device_service_description(kOwnId, "Office PC 2", std::string("10.77.0.1"));
  EXPECT_EQ(service.service_type, "_quillet._tcp.local.");
  EXPECT_EQ(service.instance_name, "quillet_1b4e28ba2fa141d2883f0016d3cca427");
  EXPECT_EQ(service.host_name, "office-pc-2.local.");
  EXPECT_EQ(service.address, "10.77.0.1");
  EXPECT_EQ(service.port, 45821);
  EXPECT_EQ(service.host_ttl, 120u);
  EXPECT_EQ(service.other_ttl, 4500u);
  std::map<std::string, std::string> txt;
  for (const auto& p : service.txt) {
    ASSERT_TRUE(p.value.has_value()) << p.key;
    txt[p.key] = *p.value;
  }
  EXPECT_EQ(txt, (std::map<std::string, std::string>{{"device_id", kOwnId},
                                                     {"name", "Office PC 2"},
                                                     {"platform", "Desktop"},
                                                     {"version", "1.1.0"},
                                                     {"os", "windows"},
                                                     {"mac", "Unknown MAC"}}));

  auto without_address = device_service_description(kOwnId, "X", fail("no default route"));
  EXPECT_EQ(without_address.address, "0.0.0.0");
}

TEST(MdnsBrowseRules, ResolvedServiceBecomesAReport) {
  struct Case {
    const char* what;
    ServiceResolved service;
    std::optional<DeviceInfo> expected;  // last_seen aside
  };
  // Fields in DeviceInfo's aggregate order: id, name, platform, ip, port, os, mac, last_seen.
  auto report = [](std::string id, std::string name, std::string platform, std::string ip,
                   uint16_t port, std::string os, std::string mac) {
    return DeviceInfo{id, name, platform, ip, port, os, mac, 0};
  };
  // Rules shown: TXT keys match regardless of case and the first one wins. A missing key gives
  // "Unknown" ("Unknown Device" for the name), but a key without a value, or one whose value is
  // not UTF-8, reads empty. A missing, empty or "unknown" device_id derives the id from name and
  // address. The first IPv4 address is preferred, otherwise the first address's text, otherwise
  // empty.
  std::vector<Case> cases = {
      {"all properties",
       resolved({{"device_id", "peer-id"},
                 {"name", "Pixel"},
                 {"platform", "Mobile"},
                 {"os", "android"},
                 {"mac", "aa:bb"}},
                {{true, "10.0.0.9"}}, 40000),
       report("peer-id", "Pixel", "Mobile", "10.0.0.9", 40000, "android", "aa:bb")},
      {"no TXT at all: every default",
       resolved({}, {{true, "192.168.1.40"}}),
       report("Unknown_Device_192.168.1.40", "Unknown Device", "Unknown", "192.168.1.40", 45821,
              "Unknown", "Unknown")},
      {"keys without regard to case", resolved({{"NAME", "Pixel"}, {"Device_ID", "p"}}),
       report("p", "Pixel", "Unknown", "10.0.0.9", 45821, "Unknown", "Unknown")},
      {"the first of two keys that differ in case counts",
       resolved({{"name", "First"}, {"NAME", "Second"}, {"device_id", "p"}}),
       report("p", "First", "Unknown", "10.0.0.9", 45821, "Unknown", "Unknown")},
      {"a key without a value reads empty, not the default",
       resolved({{"name", std::nullopt}, {"os", ""}, {"device_id", "p"}}),
       report("p", "", "Unknown", "10.0.0.9", 45821, "", "Unknown")},
      {"a value that is not UTF-8 reads empty",
       resolved({{"name", std::string("Pi\xff")}, {"device_id", "p"}}),
       report("p", "", "Unknown", "10.0.0.9", 45821, "Unknown", "Unknown")},
      {"device_id unknown: id from name and address",
       resolved({{"device_id", "unknown"}, {"name", "Tab S8"}}),
       report("Tab_S8_10.0.0.9", "Tab S8", "Unknown", "10.0.0.9", 45821, "Unknown", "Unknown")},
      {"empty device_id: id from name and address",
       resolved({{"device_id", ""}, {"name", "Tab S8"}}),
       report("Tab_S8_10.0.0.9", "Tab S8", "Unknown", "10.0.0.9", 45821, "Unknown", "Unknown")},
      {"the first IPv4 address wins over an earlier IPv6 one",
       resolved({{"device_id", "p"}}, {{false, "fe80::1"}, {true, "10.0.0.7"}, {true, "10.0.0.8"}}),
       report("p", "Unknown Device", "Unknown", "10.0.0.7", 45821, "Unknown", "Unknown")},
      {"only IPv6: its text", resolved({{"device_id", "p"}}, {{false, "fd00::5"}}),
       report("p", "Unknown Device", "Unknown", "fd00::5", 45821, "Unknown", "Unknown")},
      {"no address: empty", resolved({{"device_id", "unknown"}, {"name", "Tab"}}, {}),
       report("Tab_", "Tab", "Unknown", "", 45821, "Unknown", "Unknown")},
      {"own announcement", resolved({{"device_id", kOwnId}, {"name", "Me"}}), std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = report_from_resolved(c.service, kOwnId);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
    if (!got) continue;
    // The report is stamped with some nonzero time, which is then zeroed so the rest compares
    // exactly.
    EXPECT_GT(got->last_seen, 0u) << c.what;
    got->last_seen = 0;
    EXPECT_EQ(*got, *c.expected) << c.what;
  }
}

class MdnsDiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_discovered_devices();
    // Running both before the test as well keeps leftovers from earlier tests out.
    shutdown_mdns();
  }
  void TearDown() override {
    shutdown_mdns();
    clear_discovered_devices();
  }
  // The responder currently held in the process-wide MDNS_DAEMON slot, or nullptr.
  std::shared_ptr<mdns::MdnsResponder> slot() {
    return MDNS_DAEMON.with([](auto& r) { return r; });
  }
};

// Feeds the browse thread every kind of event over a stream it owns. Since the thread exits when
// its stream closes, join marks the point where all events have been handled.
TEST_F(MdnsDiscoveryTest, BrowseThreadHandlesEachEventKind) {
  LogCapture logs(log::MDNS);
  auto fake = std::make_shared<FakeMdnsResponder>();
  auto receiver = fake->browse(kServiceType);
  ASSERT_TRUE(receiver);
  std::thread browse(mdns_browse_thread, std::move(*receiver), kOwnId);

  fake->deliver(mdns::event::SearchStarted{kServiceType});
  fake->deliver(mdns::event::ServiceFound{kServiceType, "quillet_peer._quillet._tcp.local."});
  fake->deliver(resolved({{"device_id", kOwnId}, {"name", "Me"}}, {{true, "10.0.0.1"}}));
  fake->deliver(resolved({{"device_id", "peer-id"}, {"name", "Peer"}}, {{true, "10.0.0.9"}}));
  fake->deliver(mdns::event::ServiceRemoved{kServiceType, "quillet_peer._quillet._tcp.local."});
  fake->deliver(mdns::event::SearchStopped{kServiceType});
  fake->close_streams();
  browse.join();  // the thread ends when its stream closes

  auto list = get_nearby_devices();
  ASSERT_EQ(list.size(), 1u);  // never itself; the removal leaves the peer listed
  EXPECT_EQ(list[0].id, "peer-id");
  EXPECT_EQ(list[0].ip, "10.0.0.9");
  // Search start and stop produce no record, and the own announcement is dropped without one;
  // found, resolved-peer and removed events each log one info line.
  EXPECT_EQ(logs.records(),
            (std::vector<LogRecord>{
                {info, "mDNS service found: quillet_peer._quillet._tcp.local."},
                {info, "Discovered device: quillet_peer._quillet._tcp.local."},
                {info, "Service event removed: _quillet._tcp.local. - "
                       "quillet_peer._quillet._tcp.local."},
            }));
}

TEST_F(MdnsDiscoveryTest, StartRegistersBrowsesAndKeepsTheResponder) {
  LogCapture logs(log::MDNS);
  auto fake = std::make_shared<FakeMdnsResponder>();
  // Start stores the responder in the slot, registers the announcement, opens one browse stream
  // and logs the instance name.
  register_device_service_with(fake, kOwnId, "Office PC 2", std::string("10.77.0.4"));

  EXPECT_EQ(slot(), fake);
  ASSERT_EQ(fake->registered().size(), 1u);
  EXPECT_EQ(fake->registered()[0].instance_name, "quillet_1b4e28ba2fa141d2883f0016d3cca427");
  EXPECT_EQ(fake->registered()[0].address, "10.77.0.4");
  EXPECT_EQ(fake->browse_requests(), std::vector<std::string>{"_quillet._tcp.local."});
  EXPECT_EQ(fake->live_streams(), 1u);
  EXPECT_EQ(logs.records(),
            (std::vector<LogRecord>{
                {info, "Registered mDNS service as quillet_1b4e28ba2fa141d2883f0016d3cca427"}}));

  // The browse thread feeds the table.
  fake->deliver(resolved({{"device_id", "peer-id"}, {"name", "Peer"}}));
  // The browse thread applies events on its own schedule, so the test polls in 5 ms steps.
  for (int i = 0; i < 6000 && get_nearby_devices().empty(); ++i) {  // up to 30 s
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(get_nearby_devices().size(), 1u);

  shutdown_mdns();
  EXPECT_EQ(slot(), nullptr);
  EXPECT_TRUE(fake->is_shut_down());
  EXPECT_EQ(fake->open_receivers(), 0u);  // the browse thread has ended
  shutdown_mdns();  // a second call finds nothing to do
}

// The browse thread ends within the stop, never after it: a thread that runs
// on while the process takes down the logger or the table races with that.
TEST_F(MdnsDiscoveryTest, ShutdownReturnsOnceTheBrowseThreadHasHandledItsEventsAndEnded) {
  auto fake = std::make_shared<FakeMdnsResponder>();
  register_device_service_with(fake, kOwnId, "Office PC 2", std::string("10.77.0.4"));
  fake->deliver(resolved({{"device_id", "peer-a"}, {"name", "A"}}, {{true, "10.0.0.7"}}));
  fake->deliver(resolved({{"device_id", "peer-b"}, {"name", "B"}}, {{true, "10.0.0.8"}}));

  shutdown_mdns();  // no waiting beyond it
  EXPECT_EQ(fake->open_receivers(), 0u);
  // Both peers are in the table, so events queued before shutdown were handled, not dropped.
  EXPECT_EQ(get_nearby_devices().size(), 2u);
}

// A second start shuts down the first responder and ends its browse thread before keeping the
// second.
TEST_F(MdnsDiscoveryTest, StartingAgainStopsWhatTheFirstStartStarted) {
  auto first = std::make_shared<FakeMdnsResponder>();
  auto second = std::make_shared<FakeMdnsResponder>();
  register_device_service_with(first, kOwnId, "Office PC 2", std::string("10.77.0.4"));
  register_device_service_with(second, kOwnId, "Office PC 2", std::string("10.77.0.4"));

  EXPECT_TRUE(first->is_shut_down());
  EXPECT_EQ(first->open_receivers(), 0u);
  EXPECT_EQ(slot(), second);
  EXPECT_EQ(second->live_streams(), 1u);

  shutdown_mdns();
  EXPECT_EQ(second->open_receivers(), 0u);
}

// A refused registration and a failed address lookup still leave the responder in the slot with
// one browse stream open; only the error is logged.
TEST_F(MdnsDiscoveryTest, RefusedRegistrationStillBrowses) {
  LogCapture logs(log::MDNS);
  auto fake = std::make_shared<FakeMdnsResponder>();
  fake->fail_registration("Local name collision");
  register_device_service_with(fake, kOwnId, "Office PC 2", fail("no route"));

  EXPECT_EQ(slot(), fake);
  EXPECT_EQ(fake->live_streams(), 1u);
  EXPECT_EQ(logs.records(), (std::vector<LogRecord>{
                                {err, "Failed to register mDNS service: Local name collision"}}));
}

// When creating the responder fails, the slot stays empty and a later shutdown_mdns has nothing to
// stop.
TEST_F(MdnsDiscoveryTest, FailedCreationLeavesNoResponder) {
  LogCapture logs(log::MDNS);
  register_device_service_with(fail("Daemon not running"), kOwnId, "X", std::string("10.0.0.1"));
  EXPECT_EQ(slot(), nullptr);
  EXPECT_EQ(logs.records(), (std::vector<LogRecord>{
                                {err, "Failed to create mDNS daemon: Daemon not running"}}));
  shutdown_mdns();  // nothing to shut down
  EXPECT_EQ(slot(), nullptr);
}

// Each browse call gets its own stream, and deliver returns 1 because only the standing stream is
// still open.
TEST(BrowseStreams, DroppingOneStreamLeavesTheOthers) {
  auto fake = std::make_shared<FakeMdnsResponder>();
  auto standing = fake->browse(kServiceType);
  ASSERT_TRUE(standing);
  { auto extra = fake->browse(kServiceType); }  // dropped at once
  EXPECT_EQ(fake->deliver(mdns::event::ServiceFound{kServiceType, "a"}), 1u);
  bool closed = false;
  // recv_for waits up to 100 ms for an event and sets closed once the stream has ended.
  auto event = standing->recv_for(std::chrono::milliseconds(100), &closed);
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(std::get<mdns::event::ServiceFound>(*event).full_name, "a");
  fake->close_streams();
  // After close_streams the wait yields no event and reports the stream closed.
  EXPECT_FALSE(standing->recv_for(std::chrono::milliseconds(100), &closed).has_value());
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace quillet::discovery
