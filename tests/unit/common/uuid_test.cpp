#include "common/uuid.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(UuidSmoke, Form) {
  std::string u = new_uuid_v4();
  EXPECT_TRUE(is_uuid_text(u)) << u;
  EXPECT_EQ(u[14], '4');
}

}  // namespace
}  // namespace quillet
