#include "records/update_records.h"

#include <gtest/gtest.h>

namespace quillet::records {
namespace {

TEST(UpdateRecordsSmoke, ReadsMinimalUpdate) {
  auto u = parse_update_info(R"({"version":"1.2","download_url":"u"})");
  ASSERT_TRUE(u.ok()) << u.error();
  std::string out;
  write_json(out, *u);
  EXPECT_EQ(out, R"({"version":"1.2","download_url":"u","file_type":"","is_force_update":false,"notes":null,"size":null})");
}

}  // namespace
}  // namespace quillet::records
