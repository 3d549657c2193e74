#include "records/transfer_msg.h"

#include <gtest/gtest.h>

namespace quillet::records {
namespace {

TEST(TransferMsgSmoke, WritesAndReadsBack) {
  TransferMsg m = FileStart{"a.txt", 12, std::nullopt};
  EXPECT_EQ(transfer_msg_line(m), "{\"type\":\"file_start\",\"filename\":\"a.txt\",\"filesize\":12,\"sha256\":null}\n");
  auto back = parse_transfer_msg(R"({"filesize":12,"filename":"a.txt","type":"file_start"})");
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, m);
}

}  // namespace
}  // namespace quillet::records
