#include "common/sha256.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(Sha256, KnownVectors) {
  struct Case {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const Case& c : cases) EXPECT_EQ(sha256_hex(std::string_view(c.input)), c.hex);
}

TEST(Sha256, IncrementalFeedingMatchesOneShot) {
  // One million 'a' fed in uneven pieces, as a file arrives chunk by chunk.
  const std::string million(1000000, 'a');
  Sha256 h;
  std::size_t pos = 0, step = 1;
  while (pos < million.size()) {
    std::size_t n = std::min(step, million.size() - pos);
    h.update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(million.data() + pos), n));
    pos += n;
    step = step * 3 + 1;
  }
  EXPECT_EQ(h.finish_hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // The hasher starts over after finishing.
  h.update(std::string_view("abc"));
  EXPECT_EQ(h.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 moved = std::move(h);
  EXPECT_EQ(moved.finish_hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Sha256, ACopyGoesOnFromWhereTheOriginalWas) {
  // The receiver keeps a copy to go back to when bytes it hashed turn out to
  // belong to no chunk.
  Sha256 h;
  h.update(std::string_view("ab"));
  Sha256 before = h.copy();
  h.update(std::string_view("X"));
  before.update(std::string_view("c"));
  EXPECT_EQ(before.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(h.finish_hex(), sha256_hex(std::string_view("abX")));
}

}  // namespace
}  // namespace quillet
