#include "transfer/wire/async_queue.h"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"

namespace quillet::transfer::tcp {
namespace {

using testing::run_task;

struct QueueFixture : ::testing::Test {
  asio::io_context io;
  std::shared_ptr<Signal> signal = std::make_shared<Signal>(io.get_executor());
  std::shared_ptr<AsyncQueue<int>> queue =
      std::make_shared<AsyncQueue<int>>(io.get_executor(), 2, signal);

  std::vector<int> drain() {
    std::vector<int> out;
    std::optional<int> item;
    while (queue->try_pop(item) == Take::Item) out.push_back(*item);
    return out;
  }
};

TEST_F(QueueFixture, ClosedForTheConsumerOnlyAfterTheLastSenderAndTheLastItem) {
  {
    QueueSender<int> tx(queue);
    QueueSender<int> copy = tx;
    EXPECT_TRUE(tx.try_send(1));
    EXPECT_TRUE(copy.try_send(2));
    EXPECT_FALSE(tx.try_send(3)) << "full at capacity";
  }  // every copy gone
  std::optional<int> item;
  EXPECT_EQ(queue->try_pop(item), Take::Item);
  EXPECT_EQ(*item, 1);
  EXPECT_EQ(queue->try_pop(item), Take::Item);
  EXPECT_EQ(*item, 2);
  EXPECT_EQ(queue->try_pop(item), Take::Closed);
}

TEST_F(QueueFixture, SenderWaitsForRoomAndKeepsOrder) {
  QueueSender<int> tx(queue);
  std::vector<bool> results;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    for (int i = 1; i <= 5; ++i) results.push_back(co_await tx.send(i));
  }, asio::detached);
  io.run_for(std::chrono::milliseconds(50));
  io.restart();
  EXPECT_EQ(results.size(), 2u) << "the third send waits while the queue is full";
  std::vector<int> seen;
  for (int round = 0; round < 10 && seen.size() < 5; ++round) {
    for (int v : drain()) seen.push_back(v);
    io.run_for(std::chrono::milliseconds(20));
    io.restart();
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(results, std::vector<bool>(5, true));
}

TEST_F(QueueFixture, ConsumerGoneFailsWaitingAndLaterSenders) {
  QueueSender<int> tx(queue);
  ASSERT_TRUE(tx.try_send(1));
  ASSERT_TRUE(tx.try_send(2));
  std::optional<bool> waiting_result;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    waiting_result = co_await tx.send(3);
  }, asio::detached);
  io.run_for(std::chrono::milliseconds(30));
  io.restart();
  EXPECT_FALSE(waiting_result.has_value());
  queue->close_consumer();
  io.run_for(std::chrono::milliseconds(30));
  ASSERT_TRUE(waiting_result.has_value()) << "a sender waiting for room must wake up";
  EXPECT_FALSE(*waiting_result);
  EXPECT_FALSE(tx.try_send(4));
}

TEST_F(QueueFixture, PopWaitsAndSeesDroppedSenderAsNone) {
  auto sender = std::make_optional<QueueSender<int>>(queue);
  std::vector<std::optional<int>> got;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    got.push_back(co_await queue->pop());
    got.push_back(co_await queue->pop());
  }, asio::detached);
  io.run_for(std::chrono::milliseconds(20));
  io.restart();
  EXPECT_TRUE(got.empty());
  sender->try_send(7);
  io.run_for(std::chrono::milliseconds(20));
  io.restart();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], 7);
  sender.reset();
  io.run_for(std::chrono::milliseconds(20));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[1].has_value());
}

}  // namespace
}  // namespace quillet::transfer::tcp

namespace quillet::transfer::tcp {
namespace {

TEST(WeightedQueue, HeavyItemsWaitForRoomButOneAlwaysFits) {
  asio::io_context io;
  auto signal = std::make_shared<Signal>(io.get_executor());
  auto queue = std::make_shared<AsyncQueue<int>>(io.get_executor(), 256, signal, 100);
  QueueSender<int> tx(queue);
  EXPECT_TRUE(tx.try_send(1, 500)) << "an empty queue takes one item of any weight";
  EXPECT_FALSE(tx.try_send(2, 1)) << "over the weight bound";
  std::optional<int> item;
  ASSERT_EQ(queue->try_pop(item), Take::Item);
  EXPECT_TRUE(tx.try_send(2, 60));
  EXPECT_TRUE(tx.try_send(3, 40));
  EXPECT_FALSE(tx.try_send(4, 1));
  ASSERT_EQ(queue->try_pop(item), Take::Item);
  EXPECT_EQ(*item, 2);
  EXPECT_TRUE(tx.try_send(4, 60));
}

}  // namespace
}  // namespace quillet::transfer::tcp

namespace quillet::transfer::tcp {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

// Races one wait of `signal` against a timer of `limit`: true when the signal
// woke it.
asio::awaitable<bool> woken_within(Signal& signal, std::chrono::milliseconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto first = co_await (signal.wait() || timer.async_wait(asio::use_awaitable));
  co_return first.index() == 0;
}

// A wait that a timer won (the session's keep-alive tick) is cancelled; what
// is notified after it must still wake the next wait, whether it comes
// before that wait begins or while it waits, from this thread or another.
TEST(SignalTest, NotifyAfterACancelledWaitIsNotLost) {
  asio::io_context io;
  Signal signal(io.get_executor());
  struct Case {
    const char* name;
    bool from_other_thread;
    bool while_waiting;
  };
  const Case cases[] = {
      {"before the next wait, same thread", false, false},
      {"before the next wait, other thread", true, false},
      {"during the next wait, other thread", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 20; ++round) {
      // A wait that the timer wins (after at most one spurious return for
      // the notify of the round before).
      bool cancelled = false;
      for (int tries = 0; tries < 3 && !cancelled; ++tries) cancelled = !run_task(io, woken_within(signal, 1ms));
      ASSERT_TRUE(cancelled) << "spurious returns do not go on";
      std::thread notifier;
      if (!c.while_waiting) {
        if (c.from_other_thread) {
          std::thread([&] { signal.notify(); }).join();
        } else {
          signal.notify();
        }
      } else {
        notifier = std::thread([&] {
          std::this_thread::sleep_for(2ms);
          signal.notify();
        });
      }
      // Far longer than any wake-up takes, far shorter than the test's limit.
      const bool woken = run_task(io, woken_within(signal, 10s));
      if (notifier.joinable()) notifier.join();
      ASSERT_TRUE(woken) << "round " << round << ": the notify went nowhere";
    }
  }
}

TEST(SignalTest, WaitReturnsOnceForNotifiesBeforeIt) {
  asio::io_context io;
  Signal signal(io.get_executor());
  signal.notify();
  signal.notify();
  EXPECT_TRUE(run_task(io, woken_within(signal, 10s)));
  // The two coalesce into that one return: the next wait is not woken again
  // for them (each such return costs the session a pass of its loop).
  EXPECT_FALSE(run_task(io, woken_within(signal, 20ms)));
}

}  // namespace
}  // namespace quillet::transfer::tcp
