/*
 * Checks two shared-state helpers. Lazy must build its value once, even when eight threads ask for
 * it at the same moment. Guarded must report locks taken against a fixed rank order through a
 * handler the fixture installs. Ranked values go Database, then DeviceTable, then Connections, and
 * skipping a level is allowed. A value with no rank may only be locked while the thread holds
 * nothing else, and nothing may be locked inside it.
 */
#include "core/shared_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

using quillet::core::Guarded;
using quillet::core::Lazy;
using quillet::core::LockRank;

namespace {

// Counts builder calls. The 50 ms sleep keeps the first build running while the other threads
// reach get.
std::atomic<int> inits{0};
std::vector<int> make_slow_value() {
  ++inits;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return {1, 2, 3};
}
Lazy<std::vector<int>> SLOW_VALUE{make_slow_value};

TEST(Lazy, ConcurrentFirstUsesShareOneValue) {
  constexpr int kThreads = 8;
  std::barrier start(kThreads);
  std::vector<const std::vector<int>*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = &SLOW_VALUE.get();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(inits.load(), 1);
  // The same address from every thread shows they all share the one built value.
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(*seen[0], (std::vector<int>{1, 2, 3}));
}

std::vector<std::string> violations;
// Collects the messages passed to the handler so a test can count reports.
void record_violation(const char* message) { violations.push_back(message); }

class LockOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    violations.clear();
    quillet::core::lock_order::set_violation_handler(record_violation);
  }
  // Passing nullptr removes the collecting handler, so it does not outlive the fixture.
  void TearDown() override { quillet::core::lock_order::set_violation_handler(nullptr); }

 public:
  Guarded<int, LockRank::Database> db{"DbState", 0};
  Guarded<int, LockRank::DeviceTable> devices{"DISCOVERED_DEVICES", 0};
  Guarded<int, LockRank::Connections> connections{"CONNECTIONS", 0};
  // No rank argument: these values must be locked alone.
  Guarded<int> alone{"PENDING_UPDATE", 0};
  Guarded<int> other_alone{"CURRENT_PROGRESS", 0};
};

TEST_F(LockOrderTest, TheChainInOrderIsAllowed) {
  {
    auto a = db.lock();
    auto b = devices.lock();
    auto c = connections.lock();
  }
  {
    auto a = db.lock();
    auto c = connections.lock();  // skipping a level keeps the order
  }
  {
    auto b = devices.lock();
    auto c = connections.lock();
  }
  auto x = alone.lock();  // after everything is released
  EXPECT_TRUE(violations.empty());
}

TEST_F(LockOrderTest, ViolationsAreReported) {
  struct Case {
    const char* name;
    std::function<void(LockOrderTest&)> run;
  };
  const Case cases[] = {
      {"device table after connections",
       [](LockOrderTest& t) { auto c = t.connections.lock(); auto b = t.devices.lock(); }},
      {"database after device table",
       [](LockOrderTest& t) { auto b = t.devices.lock(); auto a = t.db.lock(); }},
      {"another value inside a value locked alone",
       [](LockOrderTest& t) { auto x = t.alone.lock(); auto y = t.other_alone.lock(); }},
      {"a value locked alone inside the chain",
       [](LockOrderTest& t) { auto a = t.db.lock(); auto x = t.alone.lock(); }},
      {"the chain inside a value locked alone",
       [](LockOrderTest& t) { auto x = t.alone.lock(); auto c = t.connections.lock(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    violations.clear();
    // Each guard in a case is released when its lambda returns, so the next case starts with
    // nothing held.
    c.run(*this);
    // Each out-of-order case must report exactly once.
    EXPECT_EQ(violations.size(), 1u);
  }
  // After all that, the thread holds nothing: a clean sequence reports nothing.
  violations.clear();
  { auto a = db.lock(); auto c = connections.lock(); }
  EXPECT_TRUE(violations.empty());
}

TEST_F(LockOrderTest, EarlyUnlockReleasesTheRank) {
  auto c = connections.lock();
  *c = 5;
  // unlock before the guard leaves scope also gives up the rank, so taking devices afterwards is
  // not out of order.
  c.unlock();
  auto b = devices.lock();  // the connection map is no longer held
  EXPECT_TRUE(violations.empty());
  // with runs the function under the lock and returns its result, here the 5 written through the
  // guard.
  EXPECT_EQ(connections.with([](int& v) { return v; }), 5);
}

}  // namespace

// These tests take locks out of order on purpose, to see the process's own
// lock-order check report it; a thread-sanitized build is told to expect that
// there rather than report it as a deadlock to come.
extern "C" const char* __tsan_default_suppressions() {
  // The pattern matches frames of that one test only, so deadlock reports elsewhere are kept.
  return "deadlock:*LockOrderTest_ViolationsAreReported_Test*\n";
}
