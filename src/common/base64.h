#pragma once
// Standard base64 (alphabet A-Z a-z 0-9 + /, '=' padding), strict on reading:
// the length must be a multiple of four, padding is required and canonical
// (only at the end, at most two, and the bits it leaves unused must be zero),
// and no white space or other character is accepted. File pieces travel in
// this form, so both directions are table-driven and work in blocks.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace quillet {

// Length of the base64 text for n bytes.
constexpr std::size_t base64_encoded_size(std::size_t n) { return (n + 2) / 3 * 4; }

std::string base64_encode(std::span<const std::uint8_t> bytes);
// Appends the base64 text of `bytes` to `out`.
void base64_encode_append(std::string& out, std::span<const std::uint8_t> bytes);
// Writes exactly base64_encoded_size(bytes.size()) characters at `out`.
void base64_encode_to(char* out, std::span<const std::uint8_t> bytes);

// Number of bytes that `text` decodes to, judged from its length and padding
// only (0 when the length is not a multiple of four).
std::size_t base64_decoded_size(std::string_view text);

// Decodes, or refuses with a short reason ("invalid base64 length",
// "invalid base64 character at 12", "invalid base64 padding").
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// Hot path: decodes into `out`, which must hold at least
// base64_decoded_size(text) bytes; yields the number of bytes written. On a
// refusal the content of `out` is unspecified.
Result<std::size_t> base64_decode_into(std::string_view text, std::span<std::uint8_t> out);

}  // namespace quillet
