/*
 * Checks lossy_utf8 and is_valid_utf8 on a table of byte strings, and last_component on a table of
 * paths.
 */
#include "common/path_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillet {
namespace {

const std::string FFFD = "\xEF\xBF\xBD";

// A sequence cut short gives one replacement. Overlong, surrogate and out-of-range sequences give
// one replacement per byte. Text counts as valid exactly when it comes back unchanged.
TEST(LossyUtf8, InvalidSequencesBecomeReplacementCharacters) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"plain.txt", "plain.txt"},
      {"\xD0\x9F\xD1\x80\xD0\xB8.txt", "\xD0\x9F\xD1\x80\xD0\xB8.txt"},  // Cyrillic
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                          // emoji
      {"a\xFF" "b", "a" + FFFD + "b"},
      {"a\xE2\x82", "a" + FFFD},                 // cut short: one replacement
      {"\xC0\xAF", FFFD + FFFD},                 // overlong
      {"\xED\xA0\x80", FFFD + FFFD + FFFD},      // surrogate
      {"\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

// Trailing separators and "." are skipped. Root, empty, "." and any path ending in ".." have no
// last component.
TEST(LastComponent, IgnoresSeparatorsAndDots) {
  struct Case {
    std::string path;
    std::optional<std::string> last;
  };
  const std::vector<Case> cases = {
      {"/home/me/report.pdf", "report.pdf"},
      {"report.pdf", "report.pdf"},
      {"/home/me/Photos/", "Photos"},
      {"/home/me//Photos/.", "Photos"},
      {"/", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {"/home/me/..", std::nullopt},
      {"..", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(last_component(c.path), c.last) << c.path;
}

}  // namespace
}  // namespace quillet
