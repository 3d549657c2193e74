// The base64 codec: every vector kernel this processor runs agrees with the
// plain one on every input (the same bytes, or the same refusal in the same
// words; the same text when encoding), decoding in place included; and a text
// that is accepted is exactly the text its bytes encode to, so no second
// spelling of the same bytes gets through.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/base64.h"
#include "common/base64_kernels.h"
#include "fuzz_check.h"

using namespace quillet;

namespace {

struct Decoded {
  bool ok;
  std::string error;
  std::vector<std::uint8_t> bytes;
};

Decoded decode(Base64Kernel k, std::string_view text) {
  std::vector<std::uint8_t> out(text.size() + 2);
  auto r = base64_decode_into_with(k, text, out);
  if (!r.ok()) return {false, r.error(), {}};
  out.resize(*r);
  return {true, {}, out};
}

Decoded decode_in_place(Base64Kernel k, std::string_view text) {
  std::string copy(text);
  auto* at = reinterpret_cast<std::uint8_t*>(copy.data());
  auto r = base64_decode_into_with(k, copy, std::span<std::uint8_t>(at, copy.size()));
  if (!r.ok()) return {false, r.error(), {}};
  return {true, {}, std::vector<std::uint8_t>(at, at + *r)};
}

bool same(const Decoded& a, const Decoded& b) { return a.ok == b.ok && a.error == b.error && a.bytes == b.bytes; }

std::string encode(Base64Kernel k, std::span<const std::uint8_t> bytes) {
  std::string out(base64_encoded_size(bytes.size()), '\0');
  base64_encode_to_with(k, out.data(), bytes);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::span<const std::uint8_t> bytes(data, size);
  const auto kernels = base64_kernels_here();

  const Decoded plain = decode(Base64Kernel::Scalar, text);
  FUZZ_CHECK(plain.ok || !plain.error.empty());
  if (plain.ok) {
    FUZZ_CHECK(plain.bytes.size() == base64_decoded_size(text));
    FUZZ_CHECK(encode(Base64Kernel::Scalar, plain.bytes) == text);
  }
  const std::string plain_text = encode(Base64Kernel::Scalar, bytes);
  for (Base64Kernel k : kernels) {
    FUZZ_CHECK(same(decode(k, text), plain));
    FUZZ_CHECK(same(decode_in_place(k, text), plain));
    FUZZ_CHECK(encode(k, bytes) == plain_text);
  }
  // The encoded input decodes back to it with every kernel.
  for (Base64Kernel k : kernels) {
    const Decoded back = decode(k, plain_text);
    FUZZ_CHECK(back.ok);
    FUZZ_CHECK(back.bytes.size() == size && (size == 0 || std::memcmp(back.bytes.data(), data, size) == 0));
  }
  return 0;
}
