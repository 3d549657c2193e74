/*
 * Tests claim_single_instance. The first caller to claim a socket path listens on it and gets a
 * claim whose is_first() is true. A later caller sends its arguments and working folder there and
 * returns once the running instance has passed them to its handler through its poster. Cases cover
 * the 0600 socket mode, a first instance that ends before taking the hand-over, stale sockets, a
 * non-socket file at the path, bad messages, simultaneous starts and a running instance that never
 * confirms. instance_socket_path is also tested, choosing the socket location from XDG_RUNTIME_DIR
 * or the data folder.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/unix_socket.h"
#include "support/env_guard.h"
#include "support/fake_shell.h"

namespace quillet::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Received {
  std::vector<std::string> args;
  std::string cwd;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // socket_ is later copied into the fixed-size sun_path with strcpy, so the folder is kept
    // short under /tmp rather than under a long temp path. counter_ gives each test in the process
    // a new folder.
    dir_ = fs::path("/tmp") / ("qsi-" + std::to_string(::getpid()) + "-" +
                               std::to_string(counter_++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    socket_ = dir_ / "i.sock";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A poster that runs at once, and a handler that records what arrives.
  Poster poster() {
    // Runs each posted task at once on whichever thread posts it.
    return [](std::function<void()> fn) { fn(); };
  }
  SecondInstanceHandler recorder() {
    // Handlers may be called from a thread other than the test's own, so every access to received_
    // holds mu_.
    return [this](std::vector<std::string> args, std::string cwd) {
      std::lock_guard lock(mu_);
      received_.push_back({std::move(args), std::move(cwd)});
    };
  }
  std::vector<Received> received() {
    std::lock_guard lock(mu_);
    // Returns a copy taken under the lock, so callers can inspect it while the listener keeps
    // appending.
    return received_;
  }

  static inline int counter_ = 0;
  fs::path dir_, socket_;
  std::mutex mu_;
  std::vector<Received> received_;
};

TEST_F(SingleInstanceTest, LaterStartHandsOverArgumentsAndWorkingFolder) {
  auto first = claim_single_instance(socket_, {"/usr/bin/quillet"}, "/", poster(), recorder());
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first->is_first());
  EXPECT_EQ(first->listener->socket_path(), socket_);

  struct stat st {};
  ASSERT_EQ(::stat(socket_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // Only the owner may read or write the socket, so other users cannot hand arguments over.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::vector<std::string> args = {"/usr/bin/quillet", "--hidden", "a file.txt", "",
                                   "\xc3\xa9t\xc3\xa9/\"quoted\"\\", "line\nbreak"};
  auto second = claim_single_instance(socket_, args, "/home/me/some dir", poster(), recorder());
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_FALSE(second->is_first());

  // The hand-over is confirmed only after the running instance has read it.
  auto got = received();
  // poster() runs the handler before the confirmation is sent, so the entry is already recorded
  // when the second claim returns.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].args, args);
  EXPECT_EQ(got[0].cwd, "/home/me/some dir");
}

// Whether the shell's main thread has been given a task within LIMIT: a
// running instance still starting holds it there.
bool wait_for_posted(test::FakeShell& shell, std::chrono::seconds limit) {
  // Polls every 10 ms until the shell reports a posted task or the deadline passes.
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (shell.posted_count() == 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST_F(SingleInstanceTest, LaterStartIsConfirmedOnlyOnceTheMainThreadHasTakenItsArguments) {
  test::FakeShell shell;
  // In Queued mode the shell holds posted tasks until run_posted is called, which stands for a
  // main thread that is not yet running its loop.
  shell.set_post_mode(test::FakeShell::PostMode::Queued);
  auto first = claim_single_instance(socket_, {"q"}, "/", shell, recorder());
  ASSERT_TRUE(first.ok() && first->is_first());
  auto later = std::async(std::launch::async, [&] {
    return claim_single_instance(socket_, {"q", "x"}, "/tmp", poster(), recorder());
  });
  ASSERT_TRUE(wait_for_posted(shell, 10s));
  // The later start has to stay blocked for as long as its task sits unrun in the queue.
  EXPECT_EQ(later.wait_for(1s), std::future_status::timeout) << "confirmed before it was taken";
  EXPECT_TRUE(received().empty());

  // Running the one queued task delivers the arguments. Only after that may the later start return
  // with is_first() false.
  EXPECT_EQ(shell.run_posted(), 1u);
  ASSERT_EQ(later.wait_for(30s), std::future_status::ready);
  auto claim = later.get();
  ASSERT_TRUE(claim.ok()) << claim.error();
  EXPECT_FALSE(claim->is_first());
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0].args, (std::vector<std::string>{"q", "x"}));
}

TEST_F(SingleInstanceTest, LaterStartWhoseFirstEndsBeforeTakingItTakesItsPlace) {
  std::optional<test::FakeShell> shell(std::in_place);
  shell->set_post_mode(test::FakeShell::PostMode::Queued);
  auto first = claim_single_instance(socket_, {"q"}, "/", *shell, recorder());
  ASSERT_TRUE(first.ok() && first->is_first());
  auto later = std::async(std::launch::async, [&] {
    return claim_single_instance(socket_, {"q", "mine"}, "/", poster(), recorder());
  });
  ASSERT_TRUE(wait_for_posted(*shell, 10s));
  // The first start fails before its loop runs: it stops listening, and the
  // work given to its main thread goes with it.
  first->listener.reset();
  // Resetting the optional destroys the FakeShell and the task still queued in it, so the handler
  // never runs.
  shell.reset();

  ASSERT_EQ(later.wait_for(30s), std::future_status::ready);
  auto took = later.get();
  ASSERT_TRUE(took.ok()) << took.error();
  // With no listener left, the later start retries the claim and becomes the running instance. The
  // claim held in took keeps it listening for the next start below.
  EXPECT_TRUE(took->is_first());
  EXPECT_TRUE(received().empty());
  // It is the running instance now.
  auto next = claim_single_instance(socket_, {"q", "next"}, "/", poster(), recorder());
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_FALSE(next->is_first());
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0].args.back(), "next");
}

TEST_F(SingleInstanceTest, SocketLeftByADeadInstanceIsReplaced) {
  {
    // A socket file nobody accepts on, as a killed instance leaves it.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket_.c_str());
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  ASSERT_TRUE(fs::exists(socket_));
  auto first = claim_single_instance(socket_, {"q"}, "/", poster(), recorder());
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(first->is_first());
  auto second = claim_single_instance(socket_, {"q", "again"}, "/", poster(), recorder());
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_FALSE(second->is_first());
  EXPECT_EQ(received().size(), 1u);
}

TEST_F(SingleInstanceTest, SomethingElseAtThePathIsNotClobbered) {
  std::ofstream(socket_) << "precious";
  auto claim = claim_single_instance(socket_, {"q"}, "/", poster(), recorder());
  ASSERT_FALSE(claim.ok());
  // A regular file at the path is refused with "not a socket" and left with its content intact.
  EXPECT_NE(claim.error().find("not a socket"), std::string::npos) << claim.error();
  std::ifstream in(socket_);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "precious");
}

TEST_F(SingleInstanceTest, EndingTheFirstInstanceFreesThePlace) {
  {
    auto first = claim_single_instance(socket_, {"q"}, "/", poster(), recorder());
    ASSERT_TRUE(first.ok() && first->is_first());
  }
  // Destroying the first claim removes the socket file, so the next start becomes first without
  // handing anything over.
  EXPECT_FALSE(fs::exists(socket_));
  auto next = claim_single_instance(socket_, {"q"}, "/", poster(), recorder());
  ASSERT_TRUE(next.ok());
  EXPECT_TRUE(next->is_first());
  EXPECT_TRUE(received().empty());
}

TEST_F(SingleInstanceTest, UnreadableMessagesDoNotStopTheListener) {
  auto first = claim_single_instance(socket_, {"q"}, "/", poster(), recorder());
  ASSERT_TRUE(first.ok() && first->is_first());
  // The junk covers text that is not JSON, args that is not an array, an array of numbers, and an
  // empty message.
  for (std::string junk : {"not json\n", "{\"args\":\"x\"}\n", "{\"args\":[1]}\n", ""}) {
    auto fd = connect_unix(socket_);
    ASSERT_TRUE(fd.ok());
    ASSERT_TRUE(write_all(fd->get(), junk, 1s).ok());
    ::shutdown(fd->get(), SHUT_WR);
    // No confirmation for what could not be read.
    EXPECT_FALSE(read_line(fd->get(), 2s, 100).ok()) << junk;
  }
  // A proper hand-over after the junk shows the listener is still accepting.
  auto second = claim_single_instance(socket_, {"q", "ok"}, "/", poster(), recorder());
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_FALSE(second->is_first());
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0].args.back(), "ok");
}

TEST_F(SingleInstanceTest, StartsAtTheSameMomentAgreeOnOneFirst) {
  constexpr int kStarts = 8;
  std::atomic<int> firsts{0}, forwarded{0}, failed{0};
  // The winning claim is moved into keep so its listener outlives its thread. Each thread writes
  // only its own slot, so the threads never touch the same element.
  std::vector<InstanceClaim> keep(kStarts);
  std::vector<std::thread> threads;
  for (int i = 0; i < kStarts; ++i) {
    threads.emplace_back([&, i] {
      auto claim = claim_single_instance(socket_, {"q", std::to_string(i)}, "/", poster(), recorder());
      if (!claim) {
        ++failed;
      } else if (claim->is_first()) {
        ++firsts;
        keep[i] = std::move(*claim);
      } else {
        ++forwarded;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(firsts.load(), 1);
  EXPECT_EQ(forwarded.load(), kStarts - 1);
  // Exactly one of the eight becomes first, and the other seven each deliver their arguments to
  // it.
  EXPECT_EQ(received().size(), static_cast<size_t>(kStarts - 1));
}

TEST_F(SingleInstanceTest, RunningInstanceThatNeverConfirmsIsAnErrorNotAHang) {
  struct Case {
    const char* name;
    bool hangs_up;  // else it accepts and says nothing
    const char* error;
  };
  const Case cases[] = {
      {"silent", false, "did not confirm"},
      // Taken for an instance that is ending: tried again, for a while only.
      {"hangs up on every hand-over", true, "the running instance"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A bare listener stands in for a running instance. In the silent case the peer thread exits
    // at once, so the connection waits unaccepted and nothing is ever read or answered.
    auto listener = listen_unix(socket_);
    ASSERT_TRUE(listener.ok()) << listener.error();
    std::atomic<bool> stop{false};
    std::thread peer([&] {
      while (c.hangs_up && !stop) {
        pollfd p{listener->get(), POLLIN, 0};
        // Each accepted connection is closed as soon as the temporary UniqueFd is destroyed. The
        // 50 ms poll lets the loop notice stop soon after it is set.
        if (::poll(&p, 1, 50) == 1) UniqueFd(::accept4(listener->get(), nullptr, nullptr, 0));
      }
    });
    // The last argument caps the wait at 2 s, turning a running instance that never confirms into
    // an error instead of a hang.
    auto claim = claim_single_instance(socket_, {"q"}, "/", poster(), recorder(), 2s);
    stop = true;
    peer.join();
    ASSERT_FALSE(claim.ok());
    EXPECT_NE(claim.error().find(c.error), std::string::npos) << claim.error();
    EXPECT_TRUE(received().empty());
    ::unlink(socket_.c_str());
  }
}

TEST(InstanceSocketPath, RuntimeFolderElseDataFolder) {
  test::EnvGuard env;
  env.set("XDG_RUNTIME_DIR", "/run/user/1000");
  // An absolute XDG_RUNTIME_DIR holds quillet.sock. An unset or relative one falls back to
  // instance.sock in the data folder.
  EXPECT_EQ(instance_socket_path("/data/Quillet").value(), fs::path("/run/user/1000/quillet.sock"));
  env.set("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_EQ(instance_socket_path("/data/Quillet").value(), fs::path("/data/Quillet/instance.sock"));
  env.set("XDG_RUNTIME_DIR", "relative/run");
  EXPECT_EQ(instance_socket_path("/data/Quillet").value(), fs::path("/data/Quillet/instance.sock"));
  // The resulting path, "/" plus 120 x's plus "/instance.sock", is 135 characters long and is
  // rejected with "too long".
  auto too_long = instance_socket_path("/" + std::string(120, 'x'));
  ASSERT_FALSE(too_long.ok());
  EXPECT_NE(too_long.error().find("too long"), std::string::npos);
}

}  // namespace
}  // namespace quillet::platform
