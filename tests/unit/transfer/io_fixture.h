#pragma once
// A fixture with an io_context run by its own thread (the sessions' runtime),
// a fake shell behind an application handle, and helpers to make loopback
// connections and to wait for the registry.

#include <gtest/gtest.h>

#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "support/fake_shell.h"
#include "loopback.h"
#include "peer_end.h"
#include "transfer/session/registry.h"

namespace quillet::transfer::tcp::testing {

using FakeShell = quillet::test::FakeShell;

class IoFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    runner_ = std::thread([this] { io_.run(); });
  }
  void TearDown() override {
    for (const auto& ip : connected_peer_ips()) (void)take_connection(ip);
    pending_requests().lock()->clear();
    guard_.reset();
    io_.stop();
    runner_.join();
  }

  // Registers this side's end of a new loopback connection under `ip` and
  // gives the test the peer's end.
  PeerEnd connect(const std::string& ip) {
    auto [ours, theirs] = socket_pair(io_);
    register_connection(std::move(ours), ip, app_);
    return PeerEnd(std::move(theirs));
  }

  // Runs a coroutine on the io_context and waits for it to finish.
  template <class Fn>
  void run_on_io(Fn fn) {
    std::promise<void> done;
    asio::co_spawn(io_, fn(), [&](std::exception_ptr) { done.set_value(); });
    done.get_future().wait();
  }

  bool is_connected(const std::string& ip) {
    auto ips = connected_peer_ips();
    return std::count(ips.begin(), ips.end(), ip) == 1;
  }

  template <class Pred>
  static bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
  }

  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_{
      io_.get_executor()};
  std::thread runner_;
  FakeShell shell_;
  core::AppHandle app_{shell_};
};

}  // namespace quillet::transfer::tcp::testing
