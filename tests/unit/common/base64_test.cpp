#include "common/base64.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Base64Smoke, Rfc4648Vectors) {
  const char* vectors[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                              {"foo", "Zm9v"},  {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                              {"foobar", "Zm9vYmFy"}};
  for (auto& v : vectors) {
    EXPECT_EQ(base64_encode(bytes(v[0])), v[1]);
    auto d = base64_decode(v[1]);
    ASSERT_TRUE(d.ok()) << v[1];
    EXPECT_EQ(std::string(d->begin(), d->end()), v[0]);
  }
}

}  // namespace
}  // namespace quillet
