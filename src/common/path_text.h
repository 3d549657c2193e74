#pragma once
// Paths as the transfer shows them to peers and pages: Linux paths are bytes,
// the texts are UTF-8, and bytes that are not valid UTF-8 become U+FFFD.

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

// The bytes as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The length of the valid UTF-8 sequence `bytes` start with, or 0 when they
// start with none (or are empty).
size_t utf8_sequence_length(std::string_view bytes);

// Whether the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The last component of a path, ignoring repeated and trailing separators and
// "." components; none for a path without one ("/", ".", "", or a path ending
// in "..").
std::optional<std::string> last_component(std::string_view path);

}  // namespace quillet
