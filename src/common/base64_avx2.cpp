// Base64 blocks 32 characters at a time with AVX2: 24 bytes become 32
// characters, and 32 characters are checked against the alphabet and packed
// into 24 bytes. Only these functions are compiled for AVX2 (a target
// attribute, not a flag for the file), so nothing else in the program can end
// up needing it; they are called only when the processor has it.

#include <immintrin.h>

#include "common/base64_kernels.h"

#define QUILLET_AVX2 __attribute__((target("avx2")))

namespace quillet::base64_detail {

namespace {


// Spreads the three bytes of each group over four 6-bit values, one per byte.
QUILLET_AVX2 inline __m256i split_groups(__m256i in) {
  // Each 32-bit lane gets the bytes b, a, c, b of its group a b c.
  in = _mm256_shuffle_epi8(in, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                                1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
  // First and third values: shifted down by multiplying the high halves.
  const __m256i ac = _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00)),
                                        _mm256_set1_epi32(0x04000040));
  // Second and fourth values: shifted up by multiplying the low halves.
  const __m256i bd = _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0)),
                                        _mm256_set1_epi32(0x01000010));
  return _mm256_or_si256(ac, bd);
}

// 6-bit values to alphabet characters: one offset per range of values, the
// range found with a saturating subtraction and a comparison.
QUILLET_AVX2 inline __m256i to_characters(__m256i values) {
  const __m256i offsets = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0,  //
                                           65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
  __m256i index = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
  index = _mm256_sub_epi8(index, _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
  return _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, index));
}

}  // namespace

QUILLET_AVX2 std::size_t encode_blocks_avx2(char* out, const std::uint8_t* in, std::size_t n) {
  std::size_t done = 0;
  // Two 16-byte loads, 12 bytes used from each: 28 bytes must be readable.
  while (n - done >= 28) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done + 12));
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), to_characters(split_groups(v)));
    out += 32;
    done += 24;
  }
  return done;
}

QUILLET_AVX2 std::size_t decode_blocks_avx2(std::uint8_t* out, std::size_t room, const char* in,
                                            std::size_t quanta) {
  // A character is refused when the class of its low nibble and the class of
  // its high nibble share a bit.
  const __m256i lo_classes = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                                              0x1A, 0x1B, 0x1B, 0x1B, 0x1A,  //
                                              0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                                              0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i hi_classes = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                                              0x10, 0x10, 0x10, 0x10, 0x10,  //
                                              0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                                              0x10, 0x10, 0x10, 0x10, 0x10);
  // What to add to a valid character to get its value, by high nibble ('/'
  // moved to its own entry).
  const __m256i shifts = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                          0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i slash = _mm256_set1_epi8(0x2F);
  const __m256i gather = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                          2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);

  std::size_t q = 0;
  // 8 groups per block; each block stores 32 bytes, 24 of them its own.
  while (quanta - q >= 8 && q * 3 + 32 <= room) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + q * 4));
    const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), slash);
    const __m256i lo_nibbles = _mm256_and_si256(text, slash);
    const __m256i lo = _mm256_shuffle_epi8(lo_classes, lo_nibbles);
    const __m256i hi = _mm256_shuffle_epi8(hi_classes, hi_nibbles);
    if (!_mm256_testz_si256(lo, hi)) return q;
    const __m256i shift = _mm256_shuffle_epi8(shifts, _mm256_add_epi8(_mm256_cmpeq_epi8(text, slash), hi_nibbles));
    const __m256i values = _mm256_add_epi8(text, shift);
    // Pairs of values into 12 bits, pairs of those into 24, then the three
    // bytes of each group in order and the groups of both halves together.
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, gather), lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + q * 3), bytes);
    q += 8;
  }
  return q;
}

}  // namespace quillet::base64_detail
