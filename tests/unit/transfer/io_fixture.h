#pragma once
// A fixture with an io_context run by its own thread (the sessions' runtime),
// a fake shell behind an application handle, and helpers to make loopback
// connections and to wait for the registry.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <filesystem>
#include <string>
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
    runner_done_ = runner_finished_.get_future();
    runner_ = std::thread([this] {
      io_.run();
      runner_finished_.set_value();
    });
  }
  // The sessions end before their io_context goes: with their entries gone
  // they end by themselves, and the context's thread returns once nothing is
  // left to run. Stopping it at once would leave a session's file work on the
  // pool for blocking work to hand its result to a context that is gone.
  void TearDown() override {
    for (const auto& ip : connected_peer_ips()) (void)take_connection(ip);
    pending_requests().lock()->clear();
    guard_.reset();
    if (runner_done_.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the sessions did not end";
      io_.stop();
    }
    runner_.join();
  }

  // Registers this side's end of a new loopback connection under `ip` and
  // gives the test the peer's end; `ours` gets the inode of this side's socket.
  PeerEnd connect(const std::string& ip, ino_t* ours_inode = nullptr) {
    auto [ours, theirs] = socket_pair(io_);
    if (ours_inode) {
      struct stat st {};
      ::fstat(ours.native_handle(), &st);
      *ours_inode = st.st_ino;
    }
    register_connection(std::move(ours), ip, app_);
    return PeerEnd(std::move(theirs));
  }

  // How many descriptors of this process refer to the socket `inode`.
  static int descriptors_of_socket(ino_t inode) {
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      auto target = std::filesystem::read_symlink(entry.path(), ec);
      if (!ec && target.string() == wanted) ++count;
    }
    return count;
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
  std::promise<void> runner_finished_;
  std::future<void> runner_done_;
  FakeShell shell_;
  core::AppHandle app_{shell_};
};

}  // namespace quillet::transfer::tcp::testing
