#include "core/lifecycle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using quillet::core::CloseStep;
using quillet::core::Lifecycle;

namespace {

TEST(Lifecycle, CloseStepsRunMdnsFirstThenPeers) {
  Lifecycle lc;
  std::vector<std::string> order;
  lc.on_main_window_close(CloseStep::DisconnectPeers, [&] { order.push_back("peers-1"); });
  lc.on_main_window_close(CloseStep::StopMdns, [&] { order.push_back("mdns"); });
  lc.on_main_window_close(CloseStep::DisconnectPeers, [&] { order.push_back("peers-2"); });
  lc.run_main_window_close();
  EXPECT_EQ(order, (std::vector<std::string>{"mdns", "peers-1", "peers-2"}));
  // Every close request runs them again (a second main window close is harmless).
  lc.run_main_window_close();
  EXPECT_EQ(order.size(), 6u);
}

TEST(Lifecycle, ExitWaitsForHoldsThenRunsHooksOnce) {
  Lifecycle lc;
  std::atomic<bool> work_done{false};
  std::atomic<int> hooks{0};
  bool work_done_when_hook_ran = false;
  lc.on_exit([&] {
    work_done_when_hook_ran = work_done.load();
    ++hooks;
  });
  auto hold = lc.hold_exit();
  // Before the worker starts: its 150 ms are all inside the measured wait.
  auto start = std::chrono::steady_clock::now();
  std::thread worker([&, hold]() mutable {
    std::this_thread::sleep_for(150ms);
    work_done = true;
    hold.reset();
  });
  hold.reset();  // only the worker's copy remains
  lc.run_exit(5s);
  auto waited = std::chrono::steady_clock::now() - start;
  worker.join();
  EXPECT_TRUE(work_done_when_hook_ran);
  EXPECT_GE(waited, 100ms);
  EXPECT_LT(waited, 4s);
  lc.run_exit(5s);
  EXPECT_EQ(hooks.load(), 1);
}

TEST(Lifecycle, ExitWaitIsBounded) {
  Lifecycle lc;
  bool hook_ran = false;
  lc.on_exit([&] { hook_ran = true; });
  auto stuck = lc.hold_exit();  // never released before the exit
  auto start = std::chrono::steady_clock::now();
  lc.run_exit(200ms);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(hook_ran);
  EXPECT_GE(waited, 190ms);
  EXPECT_LT(waited, 3s);
}

TEST(Lifecycle, NoHoldsMeansNoWait) {
  Lifecycle lc;
  auto start = std::chrono::steady_clock::now();
  lc.run_exit(5s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);  // not the 5 s a hold could take
}

TEST(Lifecycle, HoldMayOutliveItsLifecycle) {
  quillet::core::ExitHold hold;
  {
    Lifecycle lc;
    hold = lc.hold_exit();
  }
  hold.reset();  // must not touch freed memory (checked under the sanitizers)
}

}  // namespace
