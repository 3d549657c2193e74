#pragma once
// The ways this machine can run the base64 codec of base64.h. The public
// functions pick the fastest one the processor has, once, at start; tests and
// the fuzz targets call each way by name to check that they all give the same
// text, the same bytes and the same refusal for every input.
//
// A vector kernel only ever handles whole blocks from the front of the input;
// the plain loop finishes the rest, the padded last group included, and takes
// over at the first block that holds a character outside the alphabet, so
// that a refusal reads exactly as the plain one.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace quillet {

enum class Base64Kernel { Scalar, Ssse3, Avx2 };

// Every kernel this processor can run, the plain one first.
std::vector<Base64Kernel> base64_kernels_here();
// The kernel the public functions use.
Base64Kernel base64_kernel_in_use();
const char* base64_kernel_name(Base64Kernel kernel);

// base64_encode_to and base64_decode_into with a chosen kernel, which must be
// one of base64_kernels_here().
void base64_encode_to_with(Base64Kernel kernel, char* out, std::span<const std::uint8_t> bytes);
Result<std::size_t> base64_decode_into_with(Base64Kernel kernel, std::string_view text,
                                            std::span<std::uint8_t> out);

namespace base64_detail {

// Block kernels. Encoding consumes whole blocks from the front of the `n`
// input bytes and returns how many it consumed (a multiple of 3), having
// written 4/3 as many characters. Decoding consumes whole blocks of at most
// `quanta` groups of four characters, writing at most `room` bytes, and
// returns the groups it consumed; it stops before the first block that holds a
// character outside the alphabet. Both read only inside their input, and
// decoding may work in place: a block's bytes are stored after its characters
// are read, and never over characters still to be read.
std::size_t encode_blocks_ssse3(char* out, const std::uint8_t* in, std::size_t n);
std::size_t encode_blocks_avx2(char* out, const std::uint8_t* in, std::size_t n);
std::size_t decode_blocks_ssse3(std::uint8_t* out, std::size_t room, const char* in, std::size_t quanta);
std::size_t decode_blocks_avx2(std::uint8_t* out, std::size_t room, const char* in, std::size_t quanta);

}  // namespace base64_detail
}  // namespace quillet
