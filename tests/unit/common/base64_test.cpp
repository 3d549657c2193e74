#include "common/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "common/base64_kernels.h"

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

// Every kernel this processor runs must give the plain kernel's text, bytes
// and refusals; the public functions use the fastest of them.
class Base64Kernels : public ::testing::TestWithParam<Base64Kernel> {
 protected:
  static const char* alphabet() { return "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"; }

  std::string encode(Base64Kernel k, const std::vector<std::uint8_t>& data) {
    std::string out(base64_encoded_size(data.size()), '?');
    base64_encode_to_with(k, out.data(), data);
    return out;
  }
  // Decoded bytes, or the refusal's words.
  std::string decode(Base64Kernel k, std::string_view text) {
    std::vector<std::uint8_t> out(text.size() + 2);
    auto r = base64_decode_into_with(k, text, out);
    if (!r.ok()) return "refused: " + r.error();
    return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*r));
  }
};

TEST_P(Base64Kernels, EncodeAndDecodeAgreeWithThePlainKernelAtEveryLength) {
  std::mt19937 rng(7);
  // Past several vector blocks, with every remainder the plain tail handles.
  for (std::size_t n = 0; n < 400; ++n) {
    std::vector<std::uint8_t> data(n);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    const std::string text = encode(GetParam(), data);
    ASSERT_EQ(text, reference_encode(data)) << n;
    ASSERT_EQ(decode(GetParam(), text), std::string(data.begin(), data.end())) << n;
  }
}

TEST_P(Base64Kernels, EveryByteAtEveryPositionIsJudgedAsThePlainKernelJudgesIt) {
  // A canonical text of 100 groups with one character replaced by each byte
  // value in turn: alphabet characters decode, anything else (padding inside,
  // white space, bytes above 0x7F, the URL-safe letters) is refused at its
  // position, whichever vector block or tail it falls in.
  std::mt19937 rng(11);
  std::string text(400, 'A');
  for (char& c : text) c = alphabet()[rng() % 64];
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    for (int c = 0; c < 256; ++c) {
      std::string t = text;
      t[pos] = static_cast<char>(c);
      ASSERT_EQ(decode(GetParam(), t), decode(Base64Kernel::Scalar, t)) << "byte " << c << " at " << pos;
    }
  }
}

TEST_P(Base64Kernels, DecodesInPlaceAsTheReceiverDoes) {
  std::mt19937 rng(3);
  std::vector<std::uint8_t> data(100000);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  std::string text = encode(GetParam(), data);
  auto* at = reinterpret_cast<std::uint8_t*>(text.data());
  auto r = base64_decode_into_with(GetParam(), text, std::span<std::uint8_t>(at, text.size()));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(*r, data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), at));

  // A refusal in place names the bad character where it stood, although the
  // bytes of the groups before it were stored over the text.
  for (std::size_t pos : {8u, 300u, 1000u, 133331u}) {
    std::string bad = encode(GetParam(), data);
    bad[pos] = '\0';
    auto* p = reinterpret_cast<std::uint8_t*>(bad.data());
    auto refused = base64_decode_into_with(GetParam(), bad, std::span<std::uint8_t>(p, bad.size()));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "invalid base64 character at " + std::to_string(pos));
  }
}

INSTANTIATE_TEST_SUITE_P(Here, Base64Kernels, ::testing::ValuesIn(base64_kernels_here()),
                         [](const auto& info) { return std::string(base64_kernel_name(info.param)); });

TEST(Base64, UsesTheFastestKernelHere) {
  EXPECT_EQ(base64_kernel_in_use(), base64_kernels_here().back());
}

TEST(Base64, DecodeIntoRefusesASmallBuffer) {
  std::vector<std::uint8_t> small(2);
  auto r = base64_decode_into("Zm9v", small);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "base64 output buffer too small");
}

}  // namespace
}  // namespace quillet
