#include "updater/curl_library.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "support/env_guard.h"
#include "support/log_capture.h"
#include "updater/installer.h"
#include "updater/update_check.h"

namespace quillet::updater {
namespace {

using http::CurlLoader;

constexpr const char* kAbsent = "libquillet-absent.so.0";

bool starts_with(const std::string& text, const std::string& head) {
  return text.rfind(head, 0) == 0;
}

std::string unavailable(const std::string& rest) {
  return http::kLibraryUnavailable + rest;
}

// dlopen that misses the first time, as a load does while the process has no
// file descriptor or memory to spare, and then opens what it is asked for.
std::atomic<int> opens{0};
void* missing_once(const char* soname, int flags) {
  if (opens++ == 0) return ::dlopen(kAbsent, flags);
  return ::dlopen(soname, flags);
}

TEST(CurlLoader, AFailedLoadIsTriedAgainAndTheFirstSuccessKept) {
  opens = 0;
  CurlLoader loader(http::kCurlSoname, &missing_once);

  auto first = loader.get();
  ASSERT_FALSE(first.ok());
  // The file the loader missed is not the one asked for: both are named.
  EXPECT_TRUE(
      starts_with(first.error(), unavailable("libcurl.so.4: " + std::string(kAbsent) + ":")))
      << first.error();

  auto second = loader.get();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_NE((*second)->easy_init, nullptr);
  EXPECT_NE((*second)->easy_perform, nullptr);

  auto third = loader.get();
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(*third, *second);
  EXPECT_EQ(opens.load(), 2);  // a library once loaded is not opened again
}

TEST(CurlLoader, ALibraryThatCannotServeIsSaidToBeUnavailable) {
  struct Case {
    const char* soname;
    std::string begins;
  } cases[] = {
      {kAbsent, unavailable(std::string(kAbsent) + ": cannot open shared object file")},
      // There, but not the HTTPS library.
      {"libz.so.1", unavailable("libz.so.1 lacks a call: ")},
  };
  for (const Case& c : cases) {
    CurlLoader loader(c.soname, &::dlopen);
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto library = loader.get();
      ASSERT_FALSE(library.ok()) << c.soname;
      EXPECT_TRUE(starts_with(library.error(), c.begins)) << library.error();
    }
  }
}

// A loopback port nothing listens on: connecting to it is refused at once.
uint16_t closed_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The updater's client with its library replaced by one that is not there.
class WithoutTheLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = "https://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/";
    env_.set("QUILLET_UPDATE_ENDPOINT", base_);
    http::use_curl_loader_for_testing(&absent_);
  }
  void TearDown() override { http::use_curl_loader_for_testing(nullptr); }

  std::string base_;
  test::EnvGuard env_;
  CurlLoader absent_{kAbsent, &::dlopen};
};

TEST_F(WithoutTheLibrary, CheckAndDownloadsSayTheLibraryIsMissingNotTheNetwork) {
  test::LogCapture logs(log::UPDATER);
  const std::string missing =
      unavailable(std::string(kAbsent) + ": cannot open shared object file");
  auto no_progress = [](uint64_t) { return Status(); };

  auto checked = check_for_update();
  ASSERT_FALSE(checked.ok());
  EXPECT_TRUE(starts_with(checked.error(), missing)) << checked.error();

  auto whole = download_installer(base_ + "setup.exe");
  ASSERT_FALSE(whole.ok());
  EXPECT_TRUE(starts_with(whole.error(), missing)) << whole.error();

  auto streamed = download_installer_with_progress(base_ + "setup.exe", no_progress);
  ASSERT_FALSE(streamed.ok());
  EXPECT_TRUE(starts_with(streamed.error(), missing)) << streamed.error();

  // Said in the log too, once for each attempt.
  std::string text = logs.text();
  size_t said = 0;
  for (size_t at = text.find("error " + missing); at != std::string::npos;
       at = text.find("error " + missing, at + 1)) {
    ++said;
  }
  EXPECT_EQ(said, 3u) << text;

  // With the library there again, a refused connection is the network error.
  http::use_curl_loader_for_testing(nullptr);
  auto refused = download_installer_with_progress(base_ + "setup.exe", no_progress);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Download failed due to network connection loss or server error.");
}

}  // namespace
}  // namespace quillet::updater
