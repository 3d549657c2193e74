// The safe forms of values put into PowerShell texts and the manifest.

#include "shell_integration/scripts.h"

#include <gtest/gtest.h>

namespace quillet::shell_integration {
namespace {

TEST(PowershellQuoting, DoublesEveryCharacterThatEndsAQuotedText) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Apps\\Quillet", "C:\\Apps\\Quillet"},
      {"O'Brien", "O''Brien"},
      {"''", "''''"},
      {"a\u2018b", "a\u2018\u2018b"},
      {"a\u2019b", "a\u2019\u2019b"},
      {"\u201a\u201b", "\u201a\u201a\u201b\u201b"},
      {"it\u2019s O'Neil\u2018s", "it\u2019\u2019s O''Neil\u2018\u2018s"},
      // Neighbours of the quote marks are left alone: double quotes, dashes.
      {"\u201c\u201d\u2014\u2017", "\u201c\u201d\u2014\u2017"},
      // A cut-off sequence at the end is not a quote.
      {std::string("x\xE2\x80"), std::string("x\xE2\x80")},
      {"", ""},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(powershell_quoted_content(value), expected) << value;
}

TEST(ManifestEscaping, EscapesMarkupAndReplacesControls) {
  EXPECT_EQ(xml_escaped("quillet"), "quillet");
  EXPECT_EQ(xml_escaped("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  EXPECT_EQ(xml_escaped(std::string("a\x01z\tq")), "a\uFFFDz\tq");
}

TEST(TemplateFilling, InsertsValuesInOrderWithoutRescanningThem) {
  EXPECT_EQ(fill("'{}' and '{}'", {"{}", "b"}), "'{}' and 'b'");
  EXPECT_EQ(fill("no holes", {"x"}), "no holes");
  EXPECT_EQ(fill("{} {} {}", {"1"}), "1 {} {}");
}

}  // namespace
}  // namespace quillet::shell_integration
