// The rows a transfer session writes at the end of a transfer, in both
// directions, with and without the peer in the device list.

#include "storage/db/history_rows.h"

#include <gtest/gtest.h>

#include <thread>

#include "storage/db/history_queries.h"
#include "support/temp_dir.h"

namespace quillet::storage {
namespace {

using quillet::test::TempDir;

class HistoryRows : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = init_history_db(dir_.path());
    ASSERT_TRUE(opened.ok());
    db_ = std::make_unique<DbState>(std::move(opened).value());
  }
  std::vector<records::TransferSession> sessions() {
    auto list = get_history_sessions(*db_);
    EXPECT_TRUE(list.ok());
    return list.ok() ? *list : std::vector<records::TransferSession>{};
  }
  std::vector<records::FileRecord> files(const std::string& id) {
    auto list = get_session_files(*db_, id);
    EXPECT_TRUE(list.ok());
    return list.ok() ? *list : std::vector<records::FileRecord>{};
  }

  TempDir dir_;
  std::unique_ptr<DbState> db_;
  PeerLookup nobody = [](const std::string&) { return std::nullopt; };
};

TEST_F(HistoryRows, SentToUnlistedPeerUsesItsAddress) {
  record_sent_transfer(*db_, "10.77.0.3", nobody,
                       {{"a.txt", 1, "/src/a.txt", "45s"}, {"b.bin", 2, "/src/b.bin", std::nullopt},
                        {"c", 3, "/src/c", "1h 30m"}});
  auto list = sessions();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].target_device, "10.77.0.3");
  EXPECT_EQ(list[0].device_ip, "10.77.0.3");
  EXPECT_EQ(list[0].device_name, "10.77.0.3");
  EXPECT_EQ(list[0].device_mac, std::nullopt);
  EXPECT_EQ(list[0].direction, "Sent");
  EXPECT_EQ(list[0].status, "Completed");
  EXPECT_EQ(list[0].total_files, 3);
  auto rows = files(list[0].id);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].filename, "a.txt");
  EXPECT_EQ(rows[0].path, "/src/a.txt");
  EXPECT_EQ(rows[0].duration, "45s");
  EXPECT_EQ(rows[1].duration, std::nullopt);
  EXPECT_EQ(rows[2].size, 3);
  for (const auto& r : rows) EXPECT_EQ(r.status, "Success");
}

TEST_F(HistoryRows, ListedPeerGivesNameAddressAndMac) {
  std::string asked;
  PeerLookup lookup = [&](const std::string& ip) -> std::optional<KnownPeer> {
    asked = ip;
    return KnownPeer{"Pixel 8", "10.77.0.4", "Unknown MAC"};
  };
  record_sent_transfer(*db_, "10.77.0.4", lookup, {{"a", 1, "/a", "1m 5s"}});
  EXPECT_EQ(asked, "10.77.0.4");
  auto list = sessions();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].target_device, "Pixel 8");
  EXPECT_EQ(list[0].device_name, "Pixel 8");
  EXPECT_EQ(list[0].device_mac, "Unknown MAC");
  EXPECT_EQ(list[0].device_ip, "10.77.0.4");
}

TEST_F(HistoryRows, ReceivedNameFallsBackToRequesterThenAddress) {
  struct Case {
    std::optional<KnownPeer> listed;
    std::optional<std::string> requester;
    std::string target, mac;
  };
  const Case cases[] = {
      {KnownPeer{"Listed", "10.77.0.9", "aa"}, "Requester", "Listed", "aa"},
      {std::nullopt, "Requester", "Requester", "<null>"},
      {std::nullopt, std::nullopt, "10.77.0.9", "<null>"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(clear_history_sessions(*db_).ok());
    record_received_transfer(
        *db_, "10.77.0.9", [&](const std::string&) { return c.listed; }, c.requester,
        {{"x.png", 5, "/dl/Quillet/x.png", "2m"}});
    auto list = sessions();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].target_device, c.target);
    EXPECT_EQ(list[0].device_name, c.target);
    EXPECT_EQ(list[0].device_ip, "10.77.0.9");
    EXPECT_EQ(list[0].device_mac.value_or("<null>"), c.mac);
    EXPECT_EQ(list[0].direction, "Received");
  }
}

TEST_F(HistoryRows, ReceivedWritesOnlyIntactFilesAndNothingWithoutThem) {
  record_received_transfer(*db_, "10.77.0.9", nobody, "Phone", {});
  EXPECT_TRUE(sessions().empty());

  record_received_transfer(*db_, "10.77.0.9", nobody, "Phone",
                           {{"one", 1, "/dl/one", "1s"}, {"two", 2, std::string("/dl/t\xff"), "2s"},
                            {"three", 3, "/dl/three", "3s"}});
  auto list = sessions();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].total_files, 3);
  auto rows = files(list[0].id);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].filename, "one");
  EXPECT_EQ(rows[1].path, "");  // a saved path that is not valid UTF-8 is stored empty
  EXPECT_EQ(rows[2].duration, "3s");
}

// The device lookup runs under the database lock, and the lock is held until
// the last file row: a reader that starts during the lookup sees the whole
// transfer or nothing, never part of it.
TEST_F(HistoryRows, ReaderNeverSeesHalfATransfer) {
  std::thread reader;
  std::vector<records::TransferSession> seen;
  PeerLookup lookup = [&](const std::string&) -> std::optional<KnownPeer> {
    reader = std::thread([&] { seen = sessions(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return std::nullopt;
  };
  std::vector<SentFile> offered;
  for (int i = 0; i < 20; ++i) offered.push_back({"f" + std::to_string(i), i, "/p", std::nullopt});
  record_sent_transfer(*db_, "10.77.0.2", lookup, offered);
  reader.join();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].total_size, 190);
}

// The lookup takes the device table and, within it, the connection map while
// the database lock is held: the order the process-wide values require.
TEST_F(HistoryRows, LookupUnderTheDatabaseLockKeepsTheLockOrder) {
  static std::vector<std::string> violations;
  violations.clear();
  core::lock_order::set_violation_handler([](const char* message) { violations.emplace_back(message); });
  core::Guarded<int, core::LockRank::DeviceTable> devices("DISCOVERED_DEVICES", 0);
  core::Guarded<int, core::LockRank::Connections> connections("CONNECTIONS", 0);
  PeerLookup lookup = [&](const std::string&) -> std::optional<KnownPeer> {
    auto table = devices.lock();
    auto map = connections.lock();
    return std::nullopt;
  };
  record_sent_transfer(*db_, "10.77.0.2", lookup, {{"a", 1, "/a", std::nullopt}});
  record_received_transfer(*db_, "10.77.0.2", lookup, std::nullopt, {{"b", 1, "/b", "1s"}});
  EXPECT_TRUE(violations.empty()) << violations.front();
  // And the check is live: the reverse order is reported.
  {
    auto table = devices.lock();
    auto db = db_->lock();
  }
  EXPECT_EQ(violations.size(), 1u);
  core::lock_order::set_violation_handler(nullptr);
  EXPECT_EQ(sessions().size(), 2u);
}

}  // namespace
}  // namespace quillet::storage

// These tests take locks out of order on purpose, to see the process's own
// lock-order check report it; a thread-sanitized build is told to expect that
// there rather than report it as a deadlock to come.
extern "C" const char* __tsan_default_suppressions() {
  return "deadlock:*HistoryRows_LookupUnderTheDatabaseLockKeepsTheLockOrder_Test*\n";
}
