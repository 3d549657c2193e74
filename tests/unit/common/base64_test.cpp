#include "common/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace quillet {
namespace {

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A plain bit-by-bit encoder to check the table-driven one against.
std::string reference_encode(const std::vector<std::uint8_t>& in) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint8_t b : in) {
    acc = acc << 8 | b;
    bits += 8;
    while (bits >= 6) {
      out.push_back(a[(acc >> (bits - 6)) & 63]);
      bits -= 6;
    }
  }
  if (bits > 0) out.push_back(a[(acc << (6 - bits)) & 63]);
  while (out.size() % 4) out.push_back('=');
  return out;
}

TEST(Base64, Rfc4648Vectors) {
  const char* vectors[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                              {"foo", "Zm9v"},  {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                              {"foobar", "Zm9vYmFy"}};
  for (auto& v : vectors) {
    EXPECT_EQ(base64_encode(bytes(v[0])), v[1]);
    auto d = base64_decode(v[1]);
    ASSERT_TRUE(d.ok()) << v[1];
    EXPECT_EQ(std::string(d->begin(), d->end()), v[0]);
    EXPECT_EQ(base64_decoded_size(v[1]), std::strlen(v[0]));
  }
}

TEST(Base64, EveryLengthRoundTripsThroughTheBlockPaths) {
  std::mt19937 rng(1);
  // Lengths around the 6-byte encode steps and the 64-quantum decode blocks.
  for (std::size_t n = 0; n < 700; ++n) {
    std::vector<std::uint8_t> data(n);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    std::string text = base64_encode(data);
    ASSERT_EQ(text, reference_encode(data)) << n;
    ASSERT_EQ(text.size(), base64_encoded_size(n));
    auto back = base64_decode(text);
    ASSERT_TRUE(back.ok()) << n << ": " << back.error();
    ASSERT_EQ(*back, data) << n;
    // Into an exactly sized buffer (no slack for the block writes).
    std::vector<std::uint8_t> exact(base64_decoded_size(text));
    auto got = base64_decode_into(text, exact);
    ASSERT_TRUE(got.ok()) << n;
    ASSERT_EQ(*got, n);
    ASSERT_EQ(exact, data) << n;
  }
  std::string appended = "x";
  base64_encode_append(appended, bytes("foo"));
  EXPECT_EQ(appended, "xZm9v");
}

TEST(Base64, EveryByteValue) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  std::string text = base64_encode(all);
  EXPECT_EQ(text, reference_encode(all));
  EXPECT_EQ(*base64_decode(text), all);
}

TEST(Base64, RefusesAnythingButCanonicalText) {
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"Zg=", "invalid base64 length"},
      {"Zm9vY", "invalid base64 length"},
      {"Zg", "invalid base64 length"},                      // padding required
      {"Zh==", "invalid base64 padding"},                   // unused bits set
      {"Zm9=", "invalid base64 padding"},
      {"Zm8=Zm8=", "invalid base64 character at 3"},         // padding inside
      {"Z===", "invalid base64 character at 1"},
      {"=Zm8", "invalid base64 character at 0"},
      {"Zm 9v", "invalid base64 length"},
      {"Zm9v Zm9v Zm", "invalid base64 character at 4"},   // white space
      {"Zm9v\nZm9", "invalid base64 character at 4"},
      {"Zm-v", "invalid base64 character at 2"},             // URL-safe alphabet
      {"Zm_v", "invalid base64 character at 2"},
      {"Zm9v\xc3\xa9Zm", "invalid base64 character at 4"},
      {std::string("Zm\0v", 4), "invalid base64 character at 2"},
      // A bad character deep inside a long text, found by the block loop.
      {std::string(4000, 'A') + "A*AA" + std::string(400, 'A'), "invalid base64 character at 4001"},
      {std::string(4000, 'A') + "AA==", nullptr},
  };
  for (const Case& c : cases) {
    auto r = base64_decode(c.text);
    if (!c.error) {
      EXPECT_TRUE(r.ok()) << c.text.substr(0, 20);
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.text.substr(0, 20);
    EXPECT_EQ(r.error(), c.error) << c.text.substr(0, 20);
  }
}

TEST(Base64, DecodeIntoRefusesASmallBuffer) {
  std::vector<std::uint8_t> small(2);
  auto r = base64_decode_into("Zm9v", small);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "base64 output buffer too small");
}

}  // namespace
}  // namespace quillet
