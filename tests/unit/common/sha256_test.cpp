#include "common/sha256.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(Sha256Smoke, Abc) {
  EXPECT_EQ(sha256_hex(std::string_view("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace quillet
