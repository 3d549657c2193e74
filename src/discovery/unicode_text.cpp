/*
 * Trims Unicode white space from both ends of UTF-8 text, lower-cases text with ICU's root-locale
 * full mapping, compares device names through both steps, and checks that text is well-formed
 * UTF-8. Trimming and validation walk the bytes with ICU's UTF-8 macros and never convert the
 * text.
 */
#include "discovery/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace quillet::discovery {

std::string trim_unicode_whitespace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());

  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    // U8_NEXT gives a negative c for an ill-formed sequence, and trimming stops there, so bad
    // bytes at an edge are kept.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    // U8_PREV never steps back past begin, so the two scans cannot cross, and all-space text ends
    // up empty.
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

std::string to_lower_full(std::string_view text) {
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale makes the mapping the same whatever the user's locale; full mapping may change
  // the length of the text.
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

bool same_device_name(std::string_view a, std::string_view b) {
  // Trimming comes before lowering, so " Office " and "office" name the same device.
  return to_lower_full(trim_unicode_whitespace(a)) == to_lower_full(trim_unicode_whitespace(b));
}

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace quillet::discovery
