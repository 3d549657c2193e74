/*
 * Tests the desktop session bus helpers. session_bus_address resolves the bus address from an
 * environment value or a runtime directory's "bus" socket. file_uri turns an absolute path into a
 * percent-encoded file URI. call_file_manager fails fast when no socket exists and gives up after
 * its time limit when the bus stays silent. Real AF_UNIX sockets are bound in temporary
 * directories to stand in for a session bus.
 */
#include "platform/desktop/session_bus.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "support/temp_dir.h"

namespace quillet::platform {
namespace {

namespace fs = std::filesystem;

TEST(SessionBus, AddressFromTheEnvironment) {
  // These three directories cover the three cases: one holds a "bus" socket, one holds nothing,
  // and one holds a regular file named "bus".
  test::TempDir with_bus, without_bus, file_not_socket;
  // A listening socket named "bus", as a desktop session leaves it.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string bus = (with_bus.path() / "bus").string();
  std::strncpy(addr.sun_path, bus.c_str(), sizeof addr.sun_path - 1);
  // Binding alone creates the socket file. The first test never listens, so the address lookup
  // only needs a socket to exist at that path.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::ofstream(file_not_socket.path() / "bus") << "x";

  // A non-empty environment value is returned verbatim, without checking the runtime directory.
  EXPECT_EQ(session_bus_address("unix:path=/run/user/1/bus", with_bus.path().c_str()),
            "unix:path=/run/user/1/bus");
  // An empty or null environment value falls back to "unix:path=" followed by the runtime
  // directory's bus socket.
  EXPECT_EQ(session_bus_address("", with_bus.path().c_str()), "unix:path=" + bus);
  EXPECT_EQ(session_bus_address(nullptr, with_bus.path().c_str()), "unix:path=" + bus);
  // No result comes back when the socket is missing, when "bus" is a regular file, or when the
  // runtime directory is null or empty.
  EXPECT_EQ(session_bus_address(nullptr, without_bus.path().c_str()), std::nullopt);
  EXPECT_EQ(session_bus_address(nullptr, file_not_socket.path().c_str()), std::nullopt);
  EXPECT_EQ(session_bus_address(nullptr, nullptr), std::nullopt);
  EXPECT_EQ(session_bus_address(nullptr, ""), std::nullopt);
  ::close(fd);
}

TEST(SessionBus, AddressEscapesTheSocketPath) {
  test::TempDir dir;
  fs::path folder = dir.path() / "a b~c=d";
  fs::create_directories(folder);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string bus = (folder / "bus").string();
  std::strncpy(addr.sun_path, bus.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // In the address, the space becomes %20, "~" becomes %7E and "=" becomes %3D, while the slashes
  // stay literal.
  EXPECT_EQ(session_bus_address(nullptr, folder.c_str()),
            "unix:path=" + dir.path().string() + "/a%20b%7Ec%3Dd/bus");
  ::close(fd);
}

TEST(SessionBus, FileUris) {
  struct Case {
    const char* path;
    const char* uri;
  };
  const Case cases[] = {
      {"/home/ana/Downloads/Quillet/report.pdf", "file:///home/ana/Downloads/Quillet/report.pdf"},
      {"/home/ana/My Files/100% done #1?.txt",
       "file:///home/ana/My%20Files/100%25%20done%20%231%3F.txt"},
      {"/tmp/na\xc3\xafve,'x'&y", "file:///tmp/na%C3%AFve%2C%27x%27%26y"},
      {"/-rf", "file:///-rf"},
      {"/", "file:///"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto uri = file_uri(c.path);
    ASSERT_TRUE(uri.ok()) << uri.error();
    EXPECT_EQ(*uri, c.uri);
  }
  // Only absolute paths are accepted, so a relative path and an empty one both fail.
  EXPECT_FALSE(file_uri("relative/report.pdf").ok());
  EXPECT_FALSE(file_uri("").ok());
}

TEST(SessionBus, ABusThatIsNotThereIsAnErrorAtOnce) {
  test::TempDir dir;
  // The 20-second limit is irrelevant here: a missing socket fails on connect, with no waiting.
  Status called = call_file_manager("unix:path=" + (dir.path() / "no-bus").string(), "ShowItems",
                                    {"file:///x"}, std::chrono::milliseconds(20000));
  ASSERT_FALSE(called.ok());
  EXPECT_NE(called.error().find("cannot reach the session bus"), std::string::npos)
      << called.error();
}

TEST(SessionBus, ABusThatSaysNothingIsGivenUpAtTheLimit) {
  // Accepts the connection and never answers the greeting.
  test::TempDir dir;
  std::string path = (dir.path() / "mute").string();
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The kernel completes the connection through the listen backlog, but nothing ever reads or
  // replies.
  ASSERT_EQ(::listen(fd, 4), 0);
  // With a 300 ms limit, the call gives up and its error names that limit in milliseconds.
  Status called = call_file_manager("unix:path=" + path, "ShowItems", {"file:///x"},
                                    std::chrono::milliseconds(300));
  ASSERT_FALSE(called.ok());
  EXPECT_NE(called.error().find("did not answer within 300 ms"), std::string::npos)
      << called.error();
  ::close(fd);
}

}  // namespace
}  // namespace quillet::platform
