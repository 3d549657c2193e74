/*
 * Validates and repairs UTF-8, and picks the last name out of a slash-separated path. One scanner,
 * valid_sequence, measures the sequence at the front of a byte string. utf8_sequence_length asks
 * it once; lossy_utf8 and is_valid_utf8 step through the bytes with it, advancing by the valid
 * length or by the invalid prefix it reports.
 */
#include "common/path_text.h"

#include <cstdint>
#include <vector>

namespace quillet {

namespace {

// Length of the valid UTF-8 sequence at the start of s, or 0 with `consumed`
// set to the length of the maximal invalid prefix (at least 1).
size_t valid_sequence(std::string_view s, size_t& consumed) {
  auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  uint8_t lead = b(0);
  if (lead < 0x80) return 1;
  size_t need;
  uint8_t lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    // Narrowing the range of the first continuation byte refuses overlong forms (E0, F0),
    // surrogates (ED) and code points past U+10FFFF (F4); leads 80 to C1 and F5 to FF are refused
    // outright.
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    consumed = 1;
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (k >= s.size()) {
      // Input that ends mid-sequence is invalid: for E2 82 with nothing after it, consumed is 2,
      // so lossy_utf8 writes a single U+FFFD for both bytes.
      consumed = k;
      return 0;
    }
    uint8_t c = b(k);
    uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (c < min || c > max) {
      consumed = k;
      return 0;
    }
  }
  return need + 1;
}

}  // namespace

size_t utf8_sequence_length(std::string_view bytes) {
  size_t consumed = 0;
  return bytes.empty() ? 0 : valid_sequence(bytes, consumed);
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    size_t consumed = 0;
    size_t n = valid_sequence(bytes, consumed);
    if (n) {
      out.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    } else {
      out.append("\xEF\xBF\xBD");
      bytes.remove_prefix(consumed);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t consumed = 0;
    size_t n = valid_sequence(bytes, consumed);
    if (!n) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::optional<std::string> last_component(std::string_view path) {
  std::string_view last;
  bool any = false;
  size_t start = 0;
  // Using <= gives one more pass after a trailing slash, which yields an empty part that is
  // skipped; for "a/b/" the parts are "a", "b" and "", giving "b", while "a/.." ends on ".." and
  // gives none.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    auto part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") {
      last = part;
      any = true;
    }
    start = slash + 1;
  }
  if (!any || last == "..") return std::nullopt;
  return std::string(last);
}

}  // namespace quillet
