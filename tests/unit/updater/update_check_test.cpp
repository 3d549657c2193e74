/*
 * Checks the update check request. It covers the version code sent, the exact JSON body, and the
 * endpoint and probe host that environment variables can override.
 */
#include "updater/update_check.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "updater/endpoints.h"

namespace quillet::updater {
namespace {

// Only the dots are removed, so 1.10.0 and 11.0.0 give the same code, and hyphens stay.
TEST(UpdateCheck, VersionCodeDropsOnlyTheDots) {
  struct Case {
    const char* version;
    const char* code;
  } cases[] = {
      {"1.1.0", "110"}, {"1.10.0", "1100"}, {"11.0.0", "1100"}, {"2.0.0-beta.1", "200-beta1"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(version_code(c.version), c.code) << c.version;
}

TEST(UpdateCheck, RequestBodyByteForByte) {
  std::string body = update_check_body("1.1.0");
  // The fields come in a fixed order with no spaces, which makes 62 bytes in all.
  EXPECT_EQ(body, R"({"origin":"Quillet","platform":"WINDOWS","version_code":"110"})");
  EXPECT_EQ(body.size(), 62u);
}

// The variables are read on each call. Once they are unset, the default URL is still HTTPS with
// the same path.
TEST(UpdateCheck, EndpointsComeFromTheEnvironmentForTests) {
  ::setenv("QUILLET_UPDATE_ENDPOINT", "https://10.77.0.3:8443/", 1);
  ::setenv("QUILLET_ONLINE_PROBE", "10.77.0.4", 1);
  EXPECT_EQ(update_check_url(), "https://10.77.0.3:8443/api/update-check");
  EXPECT_EQ(online_probe_host(), "10.77.0.4");
  ::unsetenv("QUILLET_UPDATE_ENDPOINT");
  ::unsetenv("QUILLET_ONLINE_PROBE");
  EXPECT_EQ(update_check_url().rfind("https://", 0), 0u);
  EXPECT_NE(update_check_url().find("/api/update-check"), std::string::npos);
}

}  // namespace
}  // namespace quillet::updater
