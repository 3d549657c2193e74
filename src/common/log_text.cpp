/*
 * Turns arbitrary bytes into one log line by walking them one UTF-8 sequence at a time with
 * utf8_sequence_length: plain sequences are copied, control characters, the two separators and
 * backslashes become JSON-style escapes, and bytes that start no valid sequence become \xHH.
 */
#include "common/log_text.h"

#include <cstdio>

#include "common/path_text.h"

namespace quillet {

namespace {

void append_escape(std::string& out, const char* format, unsigned value) {
  char buffer[12];
  std::snprintf(buffer, sizeof buffer, format, value);
  out += buffer;
}

}  // namespace

std::string escaped_for_log(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const size_t length = utf8_sequence_length(text);
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // An invalid byte is escaped alone and the walk resumes at the next byte, so in E2 28 only E2
    // becomes \xE2 and 28 stays '('.
    if (length == 0) {
      append_escape(out, "\\x%02X", byte(0));
      text.remove_prefix(1);
      continue;
    }
    if (length == 1) {
      const unsigned char c = byte(0);
      switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            append_escape(out, "\\u%04x", c);
          } else {
            out += static_cast<char>(c);
          }
      }
    } else if (length == 2 && byte(0) == 0xC2 && byte(1) <= 0x9F) {
      append_escape(out, "\\u%04x", byte(1));  // C1: U+0080 .. U+009F
    } else if (length == 3 && byte(0) == 0xE2 && byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9)) {
      // U+2028 is encoded E2 80 A8, so 0x2000 + (0xA8 - 0x80) gives 0x2028 and A9 gives 0x2029.
      append_escape(out, "\\u%04x", 0x2000u + (byte(2) - 0x80u));  // U+2028, U+2029
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace quillet
