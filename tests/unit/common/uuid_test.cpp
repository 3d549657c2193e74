/*
 * Checks generated version-4 identifiers over a thousand draws, and which strings is_uuid_text
 * accepts. Generated ids must be lower case, but recognition also takes upper-case hex digits, as
 * long as the dashes sit in their fixed places.
 */
#include "common/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace quillet {
namespace {

TEST(Uuid, VersionFourTextForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string u = new_uuid_v4();
    ASSERT_EQ(u.size(), 36u);
    ASSERT_TRUE(is_uuid_text(u)) << u;
    // Index 14 holds the version digit. Index 19 holds the variant digit, which must be one of 8,
    // 9, a or b.
    EXPECT_EQ(u[14], '4') << u;
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
    for (char c : u) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Uuid, RecognisesTheTextForm) {
  EXPECT_TRUE(is_uuid_text("123e4567-E89B-12d3-a456-426614174000"));
  EXPECT_FALSE(is_uuid_text("123e4567e89b12d3a456426614174000"));
  EXPECT_FALSE(is_uuid_text("123e4567-e89b-12d3-a456-42661417400g"));
  EXPECT_FALSE(is_uuid_text("123e4567-e89b-12d3-a456_426614174000"));
  EXPECT_FALSE(is_uuid_text(""));
}

}  // namespace
}  // namespace quillet
