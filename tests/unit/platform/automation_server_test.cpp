#include "platform/shell/headless/automation_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "platform/unix_socket.h"
#include "support/thread_gate.h"

namespace quillet::shell::headless {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::UniqueFd;

// Holds the server's I/O thread at the start of its rounds until opened: the
// test decides when it may poll and take in connections.
using IoGate = test::ThreadGate<set_automation_io_gate>;

// A server whose clients get back each line they send as "echo: LINE": an
// echo can only come once the I/O thread has taken the client in.
class AutomationServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = fs::path("/tmp") / ("qas-" + std::to_string(::getpid()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    path_ = path_.string().substr(0, 100);
    fs::remove(path_);
  }
  void TearDown() override {
    if (server_) server_->close(0ms);
    fs::remove(path_);
  }

  void start() {
    auto server = AutomationServer::start(path_, [this](uint64_t client, std::string line) {
      if (auto* s = running_.load()) s->send(client, "echo: " + line);
    });
    ASSERT_TRUE(server.ok()) << server.error();
    server_ = std::move(*server);
    running_.store(server_.get());
  }

  static UniqueFd connect(const fs::path& path) {
    auto fd = platform::connect_unix(path);
    EXPECT_TRUE(fd.ok()) << (fd.ok() ? "" : fd.error());
    return fd ? std::move(*fd) : UniqueFd();
  }

  fs::path path_;
  std::unique_ptr<AutomationServer> server_;
  std::atomic<AutomationServer*> running_{nullptr};
};

// Clients whose connect() returned while the I/O thread had not yet run each
// hear the event broadcast then, before anything the server says to them later.
TEST_F(AutomationServerTest, ClientsWaitingToBeTakenInHearABroadcast) {
  IoGate gate;  // from its first round on
  start();
  std::vector<UniqueFd> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(connect(path_));
  server_->broadcast(R"({"event":"connection_requested","payload":1,"target":null})");
  gate.open();

  for (size_t i = 0; i < clients.size(); ++i) {
    SCOPED_TRACE("client " + std::to_string(i));
    int fd = clients[i].get();
    ASSERT_TRUE(platform::write_all(fd, "ping " + std::to_string(i) + "\n", 10s).ok());
    auto first = platform::read_line(fd, 30s, 1 << 16);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_EQ(*first, R"({"event":"connection_requested","payload":1,"target":null})");
    auto second = platform::read_line(fd, 30s, 1 << 16);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(*second, "echo: ping " + std::to_string(i));
  }
}

}  // namespace
}  // namespace quillet::shell::headless
