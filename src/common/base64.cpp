#include "common/base64.h"

#include <array>
#include <cstring>

#include "common/base64_kernels.h"

namespace quillet {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit group.
constexpr std::array<std::uint16_t, 4096> make_pairs() {
  std::array<std::uint16_t, 4096> t{};
  for (unsigned i = 0; i < 4096; ++i) {
    // Little-endian: the first character in the low byte.
    t[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(kAlphabet[i >> 6]) |
                                      (static_cast<unsigned char>(kAlphabet[i & 63]) << 8));
  }
  return t;
}
constexpr auto kPairs = make_pairs();

constexpr int sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decoding tables: OR-ing d0[c0] | d1[c1] | d2[c2] | d3[c3] gives the three
// bytes of a quantum in memory order (little-endian), and a value >= 2^24 when
// any character is outside the alphabet.
constexpr std::uint32_t kBad = 0x01FFFFFF;
struct DecodeTables {
  std::array<std::uint32_t, 256> d0{}, d1{}, d2{}, d3{};
};
constexpr DecodeTables make_decode_tables() {
  DecodeTables t;
  for (unsigned c = 0; c < 256; ++c) {
    int v = sextet(static_cast<unsigned char>(c));
    if (v < 0) {
      t.d0[c] = t.d1[c] = t.d2[c] = t.d3[c] = kBad;
      continue;
    }
    std::uint32_t u = static_cast<std::uint32_t>(v);
    t.d0[c] = u << 2;
    t.d1[c] = ((u >> 4) & 0x03) | ((u & 0x0F) << 12);
    t.d2[c] = ((u >> 2) & 0x0F) << 8 | ((u & 0x03) << 22);
    t.d3[c] = u << 16;
  }
  return t;
}
constexpr DecodeTables kDec = make_decode_tables();

inline std::uint32_t quantum(const unsigned char* s) {
  return kDec.d0[s[0]] | kDec.d1[s[1]] | kDec.d2[s[2]] | kDec.d3[s[3]];
}

Error bad_character(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (sextet(static_cast<unsigned char>(text[i])) < 0)
      return fail("invalid base64 character at " + std::to_string(i));
  }
  return fail("invalid base64 character");
}

void encode_scalar(char* out, const std::uint8_t* p, std::size_t n) {
  // Six bytes per step through one 8-byte load (two bytes read ahead).
  while (n >= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    v = __builtin_bswap64(v);
    std::uint64_t w = static_cast<std::uint64_t>(kPairs[(v >> 52) & 0xFFF]) |
                      static_cast<std::uint64_t>(kPairs[(v >> 40) & 0xFFF]) << 16 |
                      static_cast<std::uint64_t>(kPairs[(v >> 28) & 0xFFF]) << 32 |
                      static_cast<std::uint64_t>(kPairs[(v >> 16) & 0xFFF]) << 48;
    std::memcpy(out, &w, 8);
    out += 8;
    p += 6;
    n -= 6;
  }
  while (n >= 3) {
    std::uint32_t v = static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
    std::uint32_t w = static_cast<std::uint32_t>(kPairs[v >> 12]) | static_cast<std::uint32_t>(kPairs[v & 0xFFF]) << 16;
    std::memcpy(out, &w, 4);
    out += 4;
    p += 3;
    n -= 3;
  }
  if (n == 1) {
    out[0] = kAlphabet[p[0] >> 2];
    out[1] = kAlphabet[(p[0] & 0x03) << 4];
    out[2] = '=';
    out[3] = '=';
  } else if (n == 2) {
    out[0] = kAlphabet[p[0] >> 2];
    out[1] = kAlphabet[((p[0] & 0x03) << 4) | (p[1] >> 4)];
    out[2] = kAlphabet[(p[1] & 0x0F) << 2];
    out[3] = '=';
  }
}

// Decodes from group `q` on, every group before it already decoded.
Result<std::size_t> decode_scalar_from(std::string_view text, std::span<std::uint8_t> out, std::size_t q) {
  const std::size_t n = text.size();
  const std::size_t size = base64_decoded_size(text);
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t* d = out.data();
  const std::size_t full = n / 4 - 1;  // quanta before the last, which may be padded
  // Blocks of quanta with one error check per block; two quanta per step stored
  // with one 8-byte write. A block is decoded aside and stored only once it
  // is known to be valid: decoding in place would otherwise overwrite the
  // characters that a refusal must name.
  constexpr std::size_t kBlock = 64;
  std::uint8_t block[kBlock * 3 + 2];
  while (q + kBlock <= full) {
    std::uint32_t err = 0;
    for (std::size_t i = 0; i < kBlock; i += 2) {
      std::uint32_t a = quantum(s + (q + i) * 4);
      std::uint32_t b = quantum(s + (q + i) * 4 + 4);
      err |= a | b;
      std::uint64_t w = static_cast<std::uint64_t>(a) | static_cast<std::uint64_t>(b) << 24;
      std::memcpy(block + i * 3, &w, 8);
    }
    if (err >= 0x01000000) return bad_character(text, q * 4);
    std::memcpy(d + q * 3, block, kBlock * 3);
    q += kBlock;
  }
  for (; q < full; ++q) {
    std::uint32_t x = quantum(s + q * 4);
    if (x >= 0x01000000) return bad_character(text, q * 4);
    d[q * 3] = static_cast<std::uint8_t>(x);
    d[q * 3 + 1] = static_cast<std::uint8_t>(x >> 8);
    d[q * 3 + 2] = static_cast<std::uint8_t>(x >> 16);
  }

  // The last quantum: "xxxx", "xxx=" or "xx==".
  const unsigned char* t = s + full * 4;
  std::uint8_t* o = d + full * 3;
  const std::size_t last = full * 4;
  int v0 = sextet(t[0]), v1 = sextet(t[1]);
  if (v0 < 0) return bad_character(text, last);
  if (v1 < 0) return bad_character(text, last + 1);
  if (t[3] == '=') {
    if (t[2] == '=') {
      if (v1 & 0x0F) return fail("invalid base64 padding");
      o[0] = static_cast<std::uint8_t>(v0 << 2 | v1 >> 4);
      return size;
    }
    int v2 = sextet(t[2]);
    if (v2 < 0) return bad_character(text, last + 2);
    if (v2 & 0x03) return fail("invalid base64 padding");
    o[0] = static_cast<std::uint8_t>(v0 << 2 | v1 >> 4);
    o[1] = static_cast<std::uint8_t>((v1 & 0x0F) << 4 | v2 >> 2);
    return size;
  }
  int v2 = sextet(t[2]), v3 = sextet(t[3]);
  if (v2 < 0) return bad_character(text, last + 2);
  if (v3 < 0) return bad_character(text, last + 3);
  o[0] = static_cast<std::uint8_t>(v0 << 2 | v1 >> 4);
  o[1] = static_cast<std::uint8_t>((v1 & 0x0F) << 4 | v2 >> 2);
  o[2] = static_cast<std::uint8_t>((v2 & 0x03) << 6 | v3);
  return size;
}

using EncodeBlocks = std::size_t (*)(char*, const std::uint8_t*, std::size_t);
using DecodeBlocks = std::size_t (*)(std::uint8_t*, std::size_t, const char*, std::size_t);

// The block kernels of a kernel; none for the plain one.
struct Blocks {
  EncodeBlocks encode = nullptr;
  DecodeBlocks decode = nullptr;
};

Blocks blocks_of(Base64Kernel kernel) {
  switch (kernel) {
    case Base64Kernel::Avx2: return {&base64_detail::encode_blocks_avx2, &base64_detail::decode_blocks_avx2};
    case Base64Kernel::Ssse3: return {&base64_detail::encode_blocks_ssse3, &base64_detail::decode_blocks_ssse3};
    case Base64Kernel::Scalar: break;
  }
  return {};
}

bool supported(Base64Kernel kernel) {
  __builtin_cpu_init();
  switch (kernel) {
    case Base64Kernel::Avx2: return __builtin_cpu_supports("avx2");
    case Base64Kernel::Ssse3: return __builtin_cpu_supports("ssse3");
    case Base64Kernel::Scalar: return true;
  }
  return false;
}

// Chosen once; a kernel the processor lacks is never called.
Base64Kernel best_kernel() {
  static const Base64Kernel best = supported(Base64Kernel::Avx2)    ? Base64Kernel::Avx2
                                   : supported(Base64Kernel::Ssse3) ? Base64Kernel::Ssse3
                                                                    : Base64Kernel::Scalar;
  return best;
}

}  // namespace

std::vector<Base64Kernel> base64_kernels_here() {
  std::vector<Base64Kernel> out;
  for (Base64Kernel k : {Base64Kernel::Scalar, Base64Kernel::Ssse3, Base64Kernel::Avx2})
    if (supported(k)) out.push_back(k);
  return out;
}

Base64Kernel base64_kernel_in_use() { return best_kernel(); }

const char* base64_kernel_name(Base64Kernel kernel) {
  switch (kernel) {
    case Base64Kernel::Avx2: return "avx2";
    case Base64Kernel::Ssse3: return "ssse3";
    case Base64Kernel::Scalar: break;
  }
  return "scalar";
}

void base64_encode_to_with(Base64Kernel kernel, char* out, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  if (EncodeBlocks blocks = blocks_of(kernel).encode) done = blocks(out, bytes.data(), bytes.size());
  encode_scalar(out + done / 3 * 4, bytes.data() + done, bytes.size() - done);
}

Result<std::size_t> base64_decode_into_with(Base64Kernel kernel, std::string_view text,
                                            std::span<std::uint8_t> out) {
  const std::size_t n = text.size();
  if (n % 4 != 0) return fail("invalid base64 length");
  if (n == 0) return std::size_t{0};
  if (out.size() < base64_decoded_size(text)) return fail("base64 output buffer too small");
  std::size_t q = 0;
  // Every group before q is valid: from there the plain loop finds the same
  // first bad character as from the start, and refuses with the same words.
  if (DecodeBlocks blocks = blocks_of(kernel).decode) q = blocks(out.data(), out.size(), text.data(), n / 4 - 1);
  return decode_scalar_from(text, out, q);
}

void base64_encode_to(char* out, std::span<const std::uint8_t> bytes) {
  base64_encode_to_with(best_kernel(), out, bytes);
}

void base64_encode_append(std::string& out, std::span<const std::uint8_t> bytes) {
  std::size_t old = out.size();
  std::size_t add = base64_encoded_size(bytes.size());
  out.resize(old + add);
  base64_encode_to(out.data() + old, bytes);
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  base64_encode_append(out, bytes);
  return out;
}

std::size_t base64_decoded_size(std::string_view text) {
  std::size_t n = text.size();
  if (n % 4 != 0) return 0;
  std::size_t size = n / 4 * 3;
  if (n >= 4 && text[n - 1] == '=') --size;
  if (n >= 4 && text[n - 2] == '=') --size;
  return size;
}

Result<std::size_t> base64_decode_into(std::string_view text, std::span<std::uint8_t> out) {
  return base64_decode_into_with(best_kernel(), text, out);
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return fail("invalid base64 length");
  // Two bytes of slack let the block loop use whole 8-byte writes to the end.
  std::vector<std::uint8_t> out(base64_decoded_size(text) + 2);
  auto r = base64_decode_into(text, out);
  if (!r) return std::move(r).take_error();
  out.resize(*r);
  return out;
}

}  // namespace quillet
