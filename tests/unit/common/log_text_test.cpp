#include "common/log_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet {
namespace {

// A peer's file name in a log record stays on its one line and shows what was
// sent; ordinary names, accents and emoji included, are shown as they are.
TEST(EscapedForLog, ControlCharactersAndLineBreaksAreEscaped) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"report.txt", "report.txt"},
      {"\xD0\x9F\xD1\x80\xD0\xB8 \xF0\x9F\x98\x80.txt", "\xD0\x9F\xD1\x80\xD0\xB8 \xF0\x9F\x98\x80.txt"},
      {"a\nERROR forged record", "a\\nERROR forged record"},
      {"tab\there\r", "tab\\there\\r"},
      {"back\\slash", "back\\\\slash"},
      {std::string("nul\0x", 5), "nul\\u0000x"},
      {"\x1b[31mred\x7f", "\\u001b[31mred\\u007f"},
      {"c1 \xC2\x85 \xC2\x9F \xC2\xA0", "c1 \\u0085 \\u009f \xC2\xA0"},  // NEL and U+009F; NBSP stays
      {"ls \xE2\x80\xA8 ps \xE2\x80\xA9 \xE2\x80\xA7", "ls \\u2028 ps \\u2029 \xE2\x80\xA7"},
      {"bad \xFF\xC3", "bad \\xFF\\xC3"},
  };
  for (const auto& c : cases) EXPECT_EQ(escaped_for_log(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace quillet
