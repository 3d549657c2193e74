#pragma once
// Text rules of the peer line protocol that do not depend on sockets: UTF-8
// validation of a received line, trimming of Unicode white space, and the
// short preview of a refused line that goes into the log.

#include <cstddef>
#include <string_view>

namespace quillet::transfer::tcp {

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing
// above U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

// Removes leading and trailing characters with the Unicode White_Space
// property. `text` must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text) noexcept;

// The first `max_bytes` bytes of `text`, shortened so that it never ends inside
// a multi-byte character. `text` must be valid UTF-8.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) noexcept;

}  // namespace quillet::transfer::tcp
