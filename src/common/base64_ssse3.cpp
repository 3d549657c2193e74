// Base64 blocks 16 characters at a time with SSSE3 (byte shuffles), for
// processors without AVX2: the same steps as the AVX2 kernel on half the
// width. Compiled for SSSE3 through a target attribute on these functions
// only, and called only when the processor has it.

#include <immintrin.h>

#include "common/base64_kernels.h"

#define QUILLET_SSSE3 __attribute__((target("ssse3")))

namespace quillet::base64_detail {

namespace {


QUILLET_SSSE3 inline __m128i split_groups(__m128i in) {
  in = _mm_shuffle_epi8(in, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
  const __m128i ac = _mm_mulhi_epu16(_mm_and_si128(in, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
  const __m128i bd = _mm_mullo_epi16(_mm_and_si128(in, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
  return _mm_or_si128(ac, bd);
}

QUILLET_SSSE3 inline __m128i to_characters(__m128i values) {
  const __m128i offsets = _mm_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
  __m128i index = _mm_subs_epu8(values, _mm_set1_epi8(51));
  index = _mm_sub_epi8(index, _mm_cmpgt_epi8(values, _mm_set1_epi8(25)));
  return _mm_add_epi8(values, _mm_shuffle_epi8(offsets, index));
}

}  // namespace

QUILLET_SSSE3 std::size_t encode_blocks_ssse3(char* out, const std::uint8_t* in, std::size_t n) {
  std::size_t done = 0;
  // One 16-byte load, 12 bytes used.
  while (n - done >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), to_characters(split_groups(v)));
    out += 16;
    done += 12;
  }
  return done;
}

QUILLET_SSSE3 std::size_t decode_blocks_ssse3(std::uint8_t* out, std::size_t room, const char* in,
                                              std::size_t quanta) {
  const __m128i lo_classes =
      _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i hi_classes =
      _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m128i shifts = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i slash = _mm_set1_epi8(0x2F);
  const __m128i gather = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m128i zero = _mm_setzero_si128();

  std::size_t q = 0;
  // 4 groups per block; each block stores 16 bytes, 12 of them its own.
  while (quanta - q >= 4 && q * 3 + 16 <= room) {
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + q * 4));
    const __m128i hi_nibbles = _mm_and_si128(_mm_srli_epi32(text, 4), slash);
    const __m128i lo_nibbles = _mm_and_si128(text, slash);
    const __m128i lo = _mm_shuffle_epi8(lo_classes, lo_nibbles);
    const __m128i hi = _mm_shuffle_epi8(hi_classes, hi_nibbles);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(lo, hi), zero)) != 0xFFFF) return q;
    const __m128i shift = _mm_shuffle_epi8(shifts, _mm_add_epi8(_mm_cmpeq_epi8(text, slash), hi_nibbles));
    const __m128i values = _mm_add_epi8(text, shift);
    const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + q * 3), _mm_shuffle_epi8(groups, gather));
    q += 4;
  }
  return q;
}

}  // namespace quillet::base64_detail
