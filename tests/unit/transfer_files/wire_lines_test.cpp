/*
 * Pins the exact bytes of each transfer protocol line. Each line is a JSON object with its keys in
 * a fixed order and no spaces, ended by a newline, with strings escaped as JSON requires.
 */
#include "transfer/wire/wire_lines.h"

#include <gtest/gtest.h>

namespace quillet::transfer::tcp {
namespace {

TEST(WireLines, ByteForByte) {
  // Quotes and tabs in names are backslash-escaped, while bytes above ASCII pass through
  // unchanged. An empty file list still writes its brackets.
  EXPECT_EQ(transfer_request_line("Desk \"A\"", {{"a.txt", 3}, {"\xD0\xAF/\t", 0}}, 1048576),
            "{\"type\":\"transfer_request\",\"name\":\"Desk \\\"A\\\"\",\"files\":[{\"name\":\"a.txt\",\"size\":3},"
            "{\"name\":\"\xD0\xAF/\\t\",\"size\":0}],\"chunk_size\":1048576}\n");
  EXPECT_EQ(transfer_request_line("n", {}, 1048576),
            "{\"type\":\"transfer_request\",\"name\":\"n\",\"files\":[],\"chunk_size\":1048576}\n");
  EXPECT_EQ(file_start_line("x\x1f.bin", 18446744073709551615ull),
            "{\"type\":\"file_start\",\"filename\":\"x\\u001f.bin\",\"filesize\":18446744073709551615,\"sha256\":null}\n");
  EXPECT_EQ(file_end_line("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"),
            "{\"type\":\"file_end\",\"sha256\":\"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\"}\n");
  EXPECT_EQ(CANCEL_LINE.size(), 18u);
  // A chunk line is its fixed head and tail placed around the caller's encoded data.
  EXPECT_EQ(std::string(CHUNK_LINE_HEAD) + "AAEC" + std::string(CHUNK_LINE_TAIL),
            "{\"type\":\"chunk\",\"data\":\"AAEC\"}\n");
}

}  // namespace
}  // namespace quillet::transfer::tcp
