/*
 * Checks absorb_chunk, which takes a chunk's base64 text and feeds the decoded bytes to a Sha256.
 * When a DestinationFile is given, it also writes them to it and reports the byte count, whether
 * anything was written, and any decode error. Each test encodes seeded random bytes, absorbs them
 * and compares the file, the hash and the outcome with the original data.
 */
#include "transfer/files/chunk_sink.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/base64.h"
#include "support/random_bytes.h"

namespace quillet::transfer::tcp {
namespace {

namespace fs = std::filesystem;

using test::random_bytes;
std::string b64(const std::string& bytes) {
  return base64_encode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

class ChunkSinkTest : public ::testing::Test {
 protected:
  // Each test gets a fresh folder from mkdtemp, which fills in the XXXXXX of the template in
  // place; TearDown deletes it with everything in it.
  void SetUp() override {
    char tmpl[] = "/tmp/quillet-sink-XXXXXX";
    folder_ = fs::path(::mkdtemp(tmpl));
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string content(const char* name) {
    std::ifstream in(folder_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path folder_;
};

TEST_F(ChunkSinkTest, DecodesHashesAndWritesSmallAndSplitChunksAlike) {
  // Sizes on both sides of the split threshold, with every padding length.
  for (size_t size : {size_t{1}, size_t{2}, size_t{3}, size_t{65536}, size_t{196607}, size_t{196608},
                      size_t{196609}, size_t{700001}, size_t{1048575}, size_t{1048576}}) {
    SCOPED_TRACE(size);
    const std::string data = random_bytes(size, static_cast<unsigned>(size));
    auto file = DestinationFile::create(folder_, "out.bin");
    ASSERT_TRUE(file.ok());
    Sha256 hasher;
    std::string text = b64(data);
    ChunkOutcome out = absorb_chunk(text, &hasher, &*file);
    ASSERT_TRUE(out.decode_error.empty()) << out.decode_error;
    EXPECT_EQ(out.bytes, size);
    EXPECT_TRUE(out.written);
    ASSERT_TRUE(file->commit().ok());
    EXPECT_EQ(content("out.bin"), data);
    EXPECT_EQ(hasher.finish_hex(), sha256_hex(data));
  }
}

TEST_F(ChunkSinkTest, WithoutAFileTheBytesAreStillHashed) {
  const std::string data = random_bytes(400000, 1);
  std::string text = b64(data);
  Sha256 hasher;
  ChunkOutcome out = absorb_chunk(text, &hasher, nullptr);
  EXPECT_EQ(out.bytes, data.size());
  EXPECT_FALSE(out.written);
  EXPECT_EQ(hasher.finish_hex(), sha256_hex(data));
}

TEST_F(ChunkSinkTest, RefusalsNameThePositionInTheWholeText) {
  const std::string good = b64(random_bytes(600000, 2));  // 800000 characters, split at 400000
  struct Case {
    size_t at;
    char with;
    std::string error;
  };
  const std::vector<Case> cases = {
      {100001, '*', "invalid base64 character at 100001"},
      {399999, '=', "invalid base64 character at 399999"},  // padding before the end
      {400000, '=', "invalid base64 character at 400000"},
      {700003, '-', "invalid base64 character at 700003"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    std::string text = good;
    text[c.at] = c.with;
    Sha256 hasher;
    ChunkOutcome out = absorb_chunk(text, &hasher, nullptr);
    EXPECT_EQ(out.decode_error, c.error);
    // A refused chunk reports zero bytes, even when the fault lies past its first half.
    EXPECT_EQ(out.bytes, 0u);
  }
  // Characters 399996 to 399999 become a complete padded group closing the first half; the text
  // must still be refused, since padding there is not at the end of the whole text.
  std::string padded_middle = good.substr(0, 399996) + "QQ==" + good.substr(400000);
  Sha256 hasher;
  EXPECT_FALSE(absorb_chunk(padded_middle, &hasher, nullptr).decode_error.empty());
}

}  // namespace
}  // namespace quillet::transfer::tcp
