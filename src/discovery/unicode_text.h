#pragma once
// Unicode text rules of the device list: names compare after trimming Unicode
// white space and full lower-case mapping (root locale, not limited to ASCII).

#include <string>
#include <string_view>

namespace quillet::discovery {

// `text` without leading and trailing characters of the Unicode White_Space
// property (U+0020, U+00A0, U+2003, line breaks, ...).
std::string trim_unicode_whitespace(std::string_view text);

// Full lower-case mapping in the root locale ("ÉQUIPE" -> "équipe",
// "İ" -> "i̇"). Bytes that are not UTF-8 are replaced by U+FFFD.
std::string to_lower_full(std::string_view text);

// Two device names are the same when their trimmed, lower-cased texts are equal.
bool same_device_name(std::string_view a, std::string_view b);

// Whether `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace quillet::discovery
