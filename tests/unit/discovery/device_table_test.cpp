/*
 * Checks DeviceTable, the store of discovered devices, through its upsert, nearby, remove_matching
 * and clear calls, and the process-wide wrappers around one shared table. Helpers build DeviceInfo
 * reports and read back keys or names. Times are passed as explicit seconds, so matching, merging
 * and expiry are checked without a real clock. Each test builds a fresh table, except the
 * DiscoveredDevices test, which clears the shared one first. The last test installs a lock-order
 * violation handler to see it report a connection lock held while the table is cleared.
 */
#include "discovery/device_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::discovery {
namespace {

// Builds a report with only the fields a test needs; last_seen is left as DeviceInfo initialises
// it, and port defaults to 45821 so reports compare equal on port unless a case sets it.
DeviceInfo device(std::string id, std::string name, std::string ip, std::string mac = "",
                  std::string os = "", std::string platform = "", uint16_t port = 45821) {
  DeviceInfo d;
  d.id = std::move(id);
  d.name = std::move(name);
  d.ip = std::move(ip);
  d.mac = std::move(mac);
  d.os = std::move(os);
  d.platform = std::move(platform);
  d.port = port;
  return d;
}

std::vector<std::string> keys(const DeviceTable& table) {
  std::vector<std::string> out;
  for (const auto& [key, entry] : table.entries()) out.push_back(key);
  return out;
}

// Names in list order, so tests can check the order that nearby returns.
std::vector<std::string> names(const std::vector<DeviceInfo>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.name);
  return out;
}

// Connected-peers source that reports no address, so nearby applies plain age expiry to every
// entry.
const DeviceTable::ConnectedPeers kNoneConnected = [] { return std::vector<std::string>{}; };

TEST(DeviceKey, IdOrNameAndAddress) {
  struct Case {
    std::string id, name, ip, key;
  } cases[] = {
      {"abc", "Phone", "10.0.0.1", "abc"},
      {"unknown", "My Phone", "10.0.0.7", "My_Phone_10.0.0.7"},
      {"", "Pixel 7", "192.168.1.23", "Pixel_7_192.168.1.23"},
      {"UNKNOWN", "My Phone", "10.0.0.7", "UNKNOWN"},  // only the lower-case word is a placeholder
      {"Unknown", "x", "1.2.3.4", "Unknown"},
      {"", "Tab S8", "", "Tab_S8_"},
      {"", "Tab\tS8  x", "1.1.1.1", "Tab\tS8__x_1.1.1.1"},  // only U+0020 becomes "_"
      {"", "", "", "_"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(device_key(c.id, c.name, c.ip), c.key) << c.id << "/" << c.name << "/" << c.ip;
  }
}

// A report with a placeholder id is stored under the derived key, and its id field is rewritten to
// that key, so nearby hands out the key as the id.
TEST(DeviceTableUpsert, KeysAReportWithoutIdByNameAndAddress) {
  DeviceTable table;
  table.upsert(device("unknown", "My Phone", "10.0.0.7"), 100);
  auto entries = table.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.begin()->first, "My_Phone_10.0.0.7");
  EXPECT_EQ(entries.begin()->second.id, "My_Phone_10.0.0.7");
  EXPECT_EQ(entries.begin()->second.last_seen, 100u);

  auto list = table.nearby(kNoneConnected, 100);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "My_Phone_10.0.0.7");
}

// upsert's time argument replaces whatever last_seen the report carries: 5 becomes 1000.
TEST(DeviceTableUpsert, StampsTheCurrentTimeWhateverTheCallerSet) {
  DeviceTable table;
  DeviceInfo d = device("a", "A", "10.0.0.1");
  d.last_seen = 5;
  table.upsert(d, 1000);
  EXPECT_EQ(table.entries().at("a").last_seen, 1000u);
}

// Each rule on its own: the stored entry and the report differ in everything
// but the field under test.
TEST(DeviceTableUpsert, MatchingRules) {
  // Rules shown by the cases: the same id matches, and so does the same MAC unless it is empty,
  // "Unknown" or "Unknown MAC". Equal addresses match, including two empty ones. Names match after
  // Unicode trimming and case folding, including two that are empty after trimming, but inner
  // white space must agree.
  struct Case {
    const char* what;
    DeviceInfo stored, report;
    bool matches;
  } cases[] = {
      {"same id", device("abc", "One", "10.0.0.1", "m1"), device("abc", "Two", "10.0.0.2", "m2"),
       true},
      {"same real MAC", device("a", "One", "10.0.0.1", "aa:bb:cc"),
       device("b", "Two", "10.0.0.2", "aa:bb:cc"), true},
      {"both MAC Unknown", device("a", "One", "10.0.0.1", "Unknown"),
       device("b", "Two", "10.0.0.2", "Unknown"), false},
      {"both MAC Unknown MAC", device("a", "One", "10.0.0.1", "Unknown MAC"),
       device("b", "Two", "10.0.0.2", "Unknown MAC"), false},
      {"both MAC empty", device("a", "One", "10.0.0.1", ""), device("b", "Two", "10.0.0.2", ""),
       false},
      {"same address", device("a", "One", "10.0.0.1"), device("b", "Two", "10.0.0.1"), true},
      {"both without address", device("a", "One", ""), device("b", "Two", ""), true},
      {"name differs in case and surrounding spaces", device("a", " Office-PC ", "10.0.0.1"),
       device("b", "office-pc", "10.0.0.2"), true},
      {"name with Unicode white space around", device("a", "\u00a0Desk\u2003", "10.0.0.1"),
       device("b", "desk", "10.0.0.2"), true},
      {"non-ASCII capitals", device("a", "ÉQUIPE", "10.0.0.1"), device("b", "équipe", "10.0.0.2"),
       true},
      {"names empty after trimming", device("a", "  ", "10.0.0.1"), device("b", "", "10.0.0.2"),
       true},
      {"inner white space counts", device("a", "Office PC", "10.0.0.1"),
       device("b", "OfficePC", "10.0.0.2"), false},
      {"nothing in common", device("a", "One", "10.0.0.1", "m1"),
       device("b", "Two", "10.0.0.2", "m2"), false},
  };
  // The stored device goes in at time 100 and the report at 101, each case in its own table.
  for (const Case& c : cases) {
    DeviceTable table;
    table.upsert(c.stored, 100);
    table.upsert(c.report, 101);
    // A match updates the stored entry in place; a miss adds a second entry under the report's own
    // key.
    EXPECT_EQ(table.entries().size(), c.matches ? 1u : 2u) << c.what;
    if (c.matches) {
      // The entry keeps the key it was added under and takes the report's key as id.
      EXPECT_EQ(keys(table), std::vector<std::string>{device_key(c.stored)}) << c.what;
      EXPECT_EQ(table.entries().begin()->second.id, device_key(c.report)) << c.what;
    }
  }
}

// After a match by id, an empty or placeholder value ("Unknown", "Unknown MAC", "Unknown OS")
// leaves the stored field. Real values overwrite mac, os, platform and address. A stored non-empty
// name is never replaced. Port and last_seen always come from the report.
TEST(DeviceTableUpsert, MergeRulesPerField) {
  const DeviceInfo stored = device("k", "Known", "10.0.0.1", "aa:aa", "Linux", "Desktop", 45821);
  struct Case {
    const char* what;
    DeviceInfo report;  // always matches by id "k"
    DeviceInfo expected;
  } cases[] = {
      {"placeholders change nothing but port and time",
       device("k", "", "", "Unknown MAC", "Unknown OS", "Unknown", 45821),
       device("k", "Known", "10.0.0.1", "aa:aa", "Linux", "Desktop", 45821)},
      {"other placeholders", device("k", "Other", "", "Unknown", "Unknown", "", 45821),
       device("k", "Known", "10.0.0.1", "aa:aa", "Linux", "Desktop", 45821)},
      {"empty os and mac", device("k", "Known", "", "", "", "", 45821),
       device("k", "Known", "10.0.0.1", "aa:aa", "Linux", "Desktop", 45821)},
      {"real values win, name stays",
       device("k", "Renamed", "10.0.0.9", "bb:bb", "Android 14", "Mobile", 45821),
       device("k", "Known", "10.0.0.9", "bb:bb", "Android 14", "Mobile", 45821)},
      {"port is always taken, even 0", device("k", "Known", "10.0.0.1", "", "", "", 0),
       device("k", "Known", "10.0.0.1", "aa:aa", "Linux", "Desktop", 0)},
  };
  for (const Case& c : cases) {
    DeviceTable table;
    table.upsert(stored, 100);
    table.upsert(c.report, 150);
    auto entries = table.entries();
    ASSERT_EQ(entries.size(), 1u) << c.what;
    DeviceInfo expected = c.expected;
    // last_seen is left out of the cases because it always takes upsert's time, 150 here.
    expected.last_seen = 150;
    EXPECT_EQ(entries.at("k"), expected) << c.what;
  }
}

// A name is taken from a report only while the stored name is empty: "First" fills it, and
// "Second" then leaves it alone.
TEST(DeviceTableUpsert, AnEmptyNameTakesTheFirstReportedName) {
  DeviceTable table;
  table.upsert(device("k", "", "10.0.0.1"), 100);
  table.upsert(device("k", "First", "10.0.0.1"), 101);
  table.upsert(device("k", "Second", "10.0.0.1"), 102);
  EXPECT_EQ(table.entries().at("k").name, "First");
}

// The second report matches by address, so the entry stays under key "abc" while its id moves to
// "xyz". remove_matching must then find it by the old key, the new id, the address or the kept
// name, each on its own.
TEST(DeviceTableUpsert, IdMovesButKeyStaysAndEveryNameRemovesIt) {
  // A probe answer with id abc, then an mDNS report with id xyz from the same address.
  for (const char* target : {"abc", "xyz", "192.168.1.5", "Phone"}) {
    DeviceTable table;
    table.upsert(device("abc", "Phone", "192.168.1.5", "Unknown MAC", "android", "Mobile"), 100);
    table.upsert(device("xyz", "Phone mDNS", "192.168.1.5", "Unknown", "Unknown", "Unknown"), 101);
    auto entries = table.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->first, "abc");
    EXPECT_EQ(entries.begin()->second.id, "xyz");
    table.remove_matching(target);
    EXPECT_TRUE(table.entries().empty()) << target;
  }
}

TEST(DeviceTableUpsert, OnlyTheFirstMatchingEntryChanges) {
  DeviceTable table;
  table.upsert(device("a", "Alpha", "10.0.0.1"), 100);
  table.upsert(device("b", "Beta", "10.0.0.2"), 100);
  // Matches "a" by address and "b" by name; the table's first entry wins.
  table.upsert(device("c", "beta", "10.0.0.1", "", "Linux"), 120);
  auto entries = table.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.at("a").id, "c");
  EXPECT_EQ(entries.at("a").os, "Linux");
  EXPECT_EQ(entries.at("a").last_seen, 120u);
  // Entry b keeps its id and time 100, so one report updated only one entry.
  EXPECT_EQ(entries.at("b").id, "b");
  EXPECT_EQ(entries.at("b").last_seen, 100u);
}

TEST(DeviceTableUpsert, ANewReportReplacesAnEntryWhoseIdMovedAwayFromItsKey) {
  DeviceTable table;
  table.upsert(device("abc", "Phone", "192.168.1.5"), 100);
  table.upsert(device("xyz", "Phone", "192.168.1.5"), 101);  // entry "abc" now has id xyz
  // Matches nothing (id xyz != abc, other address, other name) but keys to "abc".
  table.upsert(device("abc", "Tablet", "192.168.1.6"), 102);
  // The third report matches no entry, yet its derived key "abc" is already taken. The table still
  // holds one entry afterwards.
  auto entries = table.entries();
  ASSERT_EQ(entries.size(), 1u);
  // "Tablet" and id "abc" show that the entry was overwritten, not merged: a merge would have kept
  // the stored name "Phone".
  EXPECT_EQ(entries.at("abc").name, "Tablet");
  EXPECT_EQ(entries.at("abc").id, "abc");
}

// The clock reads 1000. Age 25 stays and age 26 expires. An entry an hour old survives because its
// address is in the connected list, and a last_seen in the future counts as age 0.
TEST(DeviceTableNearby, ExpiresAtTwentySixSecondsUnlessConnected) {
  DeviceTable table;
  table.upsert(device("fresh", "Fresh", "10.0.0.1"), 1000 - 25);
  table.upsert(device("stale", "Stale", "10.0.0.2"), 1000 - 26);
  table.upsert(device("old-connected", "Connected", "10.0.0.3"), 1000 - 3600);
  table.upsert(device("future", "Future", "10.0.0.4"), 5000);  // clock went back: age 0

  std::vector<std::string> asked;
  auto list = table.nearby(
      [&] {
        asked.push_back("called");
        return std::vector<std::string>{"10.0.0.3"};
      },
      1000);
  // The connected-peers source is asked once per nearby call, not once per entry.
  EXPECT_EQ(asked.size(), 1u);
  // The expired entry is missing, and the rest come sorted by name, not by key.
  EXPECT_EQ(names(list), (std::vector<std::string>{"Connected", "Fresh", "Future"}));
  // The stale entry left the table itself.
  EXPECT_EQ(keys(table), (std::vector<std::string>{"fresh", "future", "old-connected"}));
}

// Connected addresses are compared as whole strings. Neither a longer address with the same prefix
// nor one with a leading space keeps the 100-second-old entry alive.
TEST(DeviceTableNearby, ConnectedAddressMustMatchExactly) {
  DeviceTable table;
  table.upsert(device("a", "A", "10.0.0.3"), 0);
  auto list = table.nearby([] { return std::vector<std::string>{"10.0.0.30", " 10.0.0.3"}; }, 100);
  EXPECT_TRUE(list.empty());
}

// Two entries that describe one device (same address, different keys) come
// back as one item: the earlier one in table order keeps its identity, the
// later one brings its contact details when it is newer.
TEST(DeviceTableNearby, FoldsEntriesOfOneDevice) {
  struct Case {
    const char* what;
    std::string later_os, later_mac;  // what the later entry holds
    uint64_t later_seen;
    DeviceInfo expected;
    uint64_t expected_seen;
  } cases[] = {
      {"newer later entry brings os, mac, address and port", "Android", "m9", 105,
       device("k1", "Alpha", "10.0.0.2", "m9", "Android", "Desktop", 9), 105},
      {"its placeholders are not taken", "Unknown OS", "Unknown MAC", 105,
       device("k1", "Alpha", "10.0.0.2", "m1", "Linux", "Desktop", 9), 105},
      {"other placeholders", "Unknown", "Unknown", 105,
       device("k1", "Alpha", "10.0.0.2", "m1", "Linux", "Desktop", 9), 105},
      {"equal time changes nothing", "Android", "m9", 101,
       device("k1", "Alpha", "10.0.0.2", "m1", "Linux", "Desktop", 1), 101},
  };
  for (const Case& c : cases) {
    DeviceTable table;
    table.upsert(device("k1", "Alpha", "10.0.0.1", "m1", "Linux", "Desktop", 1), 100);
    table.upsert(device("k2", "Beta", "10.0.0.2", c.later_mac, c.later_os, "Mobile", 2), 100);
    // k1 moves to k2's address (matched by its id, visited first).
    table.upsert(device("k1", "Alpha", "10.0.0.2", "Unknown", "Unknown", "", 1), 101);
    // k2 alone is refreshed: no address, so it matches k1 by nothing.
    table.upsert(device("k2", "Beta", "", "Unknown MAC", "Unknown OS", "", 9), c.later_seen);
    // Each of the later upserts updated its own entry by id, so neither entry was merged into the
    // other.
    ASSERT_EQ(table.entries().size(), 2u) << c.what;

    // Folded by address: k1 keeps id, name and platform. With k2 newer (105 after 101) its real os
    // and mac, address, port 9 and time 105 are taken. At an equal 101 nothing is taken and port
    // stays 1.
    auto list = table.nearby(kNoneConnected, 110);
    ASSERT_EQ(list.size(), 1u) << c.what;
    DeviceInfo expected = c.expected;
    expected.last_seen = c.expected_seen;
    EXPECT_EQ(list[0], expected) << c.what;
    EXPECT_EQ(table.entries().size(), 2u) << "folding leaves the table alone: " << c.what;
  }
}

// Names sort by raw bytes, not by locale or case, so upper-case "Zed" precedes every lower-case
// name.
TEST(DeviceTableNearby, SortsNamesByteWise) {
  DeviceTable table;
  table.upsert(device("1", "bob", "10.0.0.1"), 100);
  table.upsert(device("2", "Zed", "10.0.0.2"), 100);
  table.upsert(device("3", "alice", "10.0.0.3"), 100);
  table.upsert(device("4", "Émile", "10.0.0.4"), 100);  // bytes C3 89: after every ASCII letter
  table.upsert(device("5", "al", "10.0.0.5"), 100);     // a prefix before its extensions
  EXPECT_EQ(names(table.nearby(kNoneConnected, 100)),
            (std::vector<std::string>{"Zed", "al", "alice", "bob", "Émile"}));
}

TEST(DeviceTableNearby, NamesDifferingOnlyInCaseFoldToTheFirst) {
  DeviceTable table;
  table.upsert(device("1", "", "10.0.0.1"), 100);
  table.upsert(device("2", "alice", "10.0.0.2"), 100);
  // Entry 1 got its name later than entry 2 was added, so both stay apart in
  // the table; the list folds them.
  table.upsert(device("1", "Alice", ""), 100);
  ASSERT_EQ(table.entries().size(), 2u);
  auto list = table.nearby(kNoneConnected, 100);
  // Folding by name ignores case, and the entry earlier in table order, key "1" before "2",
  // supplies the name and id.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "Alice");
  EXPECT_EQ(list[0].id, "1");
}

// remove_matching drops each entry whose key, address, id or name equals the target byte for byte.
// Case, surrounding spaces and a partial address do not count.
TEST(DeviceTableRemove, TargetsKeyAddressIdOrNameExactly) {
  struct Case {
    std::string target;
    std::vector<std::string> left;
  } cases[] = {
      {"abc", {"Other_10.0.0.9"}},
      {"10.0.0.1", {"Other_10.0.0.9"}},
      {"Phone", {"Other_10.0.0.9"}},
      {"phone", {"Other_10.0.0.9", "abc"}},   // case counts
      {" Phone", {"Other_10.0.0.9", "abc"}},  // no trimming
      {"10.0.0", {"Other_10.0.0.9", "abc"}},
  };
  for (const Case& c : cases) {
    DeviceTable table;
    table.upsert(device("abc", "Phone", "10.0.0.1"), 100);
    table.upsert(device("", "Other", "10.0.0.9"), 100);
    table.remove_matching(c.target);
    EXPECT_EQ(keys(table), c.left) << c.target;
  }
}

// An empty target equals any empty field, so entry a goes for its empty name and entry b for its
// empty address.
TEST(DeviceTableRemove, EmptyTargetRemovesEntriesWithAnEmptyField) {
  DeviceTable table;
  table.upsert(device("a", "", "10.0.0.1"), 100);   // empty name
  table.upsert(device("b", "B", ""), 100);          // empty address
  table.upsert(device("c", "C", "10.0.0.3"), 100);  // nothing empty
  table.remove_matching("");
  EXPECT_EQ(keys(table), std::vector<std::string>{"c"});
}

TEST(DeviceTableClear, EmptiesTheTable) {
  DeviceTable table;
  table.upsert(device("a", "A", "10.0.0.1"), 100);
  table.upsert(device("b", "B", "10.0.0.2"), 100);
  table.clear();
  EXPECT_TRUE(table.entries().empty());
  EXPECT_TRUE(table.nearby(kNoneConnected, 100).empty());
}

TEST(DiscoveredDevices, ProcessWideOperationsUseTheConnectedPeersSource) {
  // The table is process-wide, so entries from earlier tests are cleared first.
  clear_discovered_devices();
  DeviceInfo old = device("peer", "Peer", "10.0.0.5");
  DISCOVERED_DEVICES.upsert(old, current_time_seconds() - 3600);
  set_connected_peers_source([] { return std::vector<std::string>{"10.0.0.5"}; });
  EXPECT_EQ(get_nearby_devices().size(), 1u);
  set_connected_peers_source(nullptr);
  EXPECT_TRUE(get_nearby_devices().empty());

  // No time argument here, yet the device is listed at once, so the wrapper stamps a recent time
  // itself.
  upsert_discovered_device(device("x", "X", "10.0.0.6"));
  EXPECT_EQ(get_nearby_devices().size(), 1u);
  remove_discovered_device("X");
  EXPECT_TRUE(get_nearby_devices().empty());
}

}  // namespace
}  // namespace quillet::discovery

namespace quillet::discovery {
namespace {

// Messages from the lock-order check, collected by record_violation; the test clears them before
// use.
std::vector<std::string> violations;
void record_violation(const char* message) { violations.emplace_back(message); }

// The list asks the connection map while it holds the table: that nesting is
// the allowed order; the reverse is reported.
TEST(DeviceTableLockOrder, TableThenConnectionMap) {
  violations.clear();
  core::lock_order::set_violation_handler(record_violation);
  // Address list guarded at the Connections rank. nearby's callback locks it while the table lock
  // is held.
  core::Guarded<std::vector<std::string>, core::LockRank::Connections> connections{
      "CONNECTIONS", std::vector<std::string>{"10.0.0.5"}};
  DeviceTable table;
  table.upsert(device("a", "A", "10.0.0.5"), 0);
  auto list = table.nearby([&] { return *connections.lock(); }, 1000);
  EXPECT_EQ(list.size(), 1u);
  // Table first, then connections, is the permitted nesting, so nothing is recorded.
  EXPECT_TRUE(violations.empty());

  {
    auto held = connections.lock();
    // clear takes the table lock while the connections lock is held, which is the reverse order,
    // and the check reports it once.
    table.clear();
  }
  EXPECT_EQ(violations.size(), 1u);
  // Resets the handler so later code does not write into this test's vector.
  core::lock_order::set_violation_handler(nullptr);
}

}  // namespace
}  // namespace quillet::discovery

// These tests take locks out of order on purpose, to see the process's own
// lock-order check report it; a thread-sanitized build is told to expect that
// there rather than report it as a deadlock to come.
extern "C" const char* __tsan_default_suppressions() {
  // The pattern names the class that gtest's TEST macro generates for the lock-order test, so only
  // that test's out-of-order locking is exempted.
  return "deadlock:*DeviceTableLockOrder_TableThenConnectionMap_Test*\n";
}
