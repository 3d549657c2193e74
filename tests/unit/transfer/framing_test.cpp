/*
 * Tests the line framing helpers: the fixed control lines must equal the serialized records, and
 * parse_line must sort a line into message, blank or refused after trimming Unicode white space at
 * both ends. It also checks that parse error records cut their preview without splitting a UTF-8
 * character.
 */
#include "transfer/wire/framing.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet::transfer::tcp {
namespace {

TEST(Framing, FixedLinesAreTheSerializedMessages) {
  EXPECT_EQ(fixed_line_text(FixedLine::Ping), records::transfer_msg_line(records::Ping{}));
  EXPECT_EQ(fixed_line_text(FixedLine::Pong), records::transfer_msg_line(records::Pong{}));
  EXPECT_EQ(fixed_line_text(FixedLine::Cancel), records::transfer_msg_line(records::Cancel{}));
  EXPECT_EQ(fixed_line_text(FixedLine::Disconnect),
            records::transfer_msg_line(records::Disconnect{}));
  // Pins the exact byte length of the disconnect line, so any change to how that record serializes
  // shows up here as well.
  EXPECT_EQ(fixed_line_text(FixedLine::Disconnect).size(), 22u);
}

TEST(Framing, LinesAreTrimmedSkippedOrRefused) {
  struct Case {
    std::string line;
    LineParse expected;
  } cases[] = {
      {"{\"type\":\"ping\"}\r\n", LineParse::Message},
      {"\xC2\xA0{\"type\":\"ping\"}\xE2\x80\x83\n", LineParse::Message},  // Unicode spaces
      {" \t\r\n", LineParse::Blank},
      {"\n", LineParse::Blank},
      {"{\"type\":\"ping\"} x\n", LineParse::Refused},
      {"{\"type\":\"ping\"}{\"type\":\"ping\"}\n", LineParse::Refused},
      {"{\"type\":\"Ping\"}\n", LineParse::Refused},
  };
  for (const auto& c : cases) {
    std::optional<TransferMsg> msg;
    std::string error;
    std::string_view trimmed;
    // parse_line reports through its out-parameters as well as its result, and the line is
    // streamed so a failing case is named.
    EXPECT_EQ(parse_line(c.line, msg, error, trimmed), c.expected) << c.line;
    if (c.expected == LineParse::Message) {
      EXPECT_TRUE(msg && std::holds_alternative<records::Ping>(*msg));
      EXPECT_EQ(trimmed, "{\"type\":\"ping\"}");
    }
    if (c.expected == LineParse::Refused) {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(Framing, ParseErrorRecordCutsThePreviewOnACharacter) {
  // The text is 119 ASCII bytes, then a two-byte character, then more bytes; the preview keeps
  // only the 119 bytes and drops the character whole rather than cutting it, along with everything
  // after it.
  std::string text = std::string(119, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(parse_error_record("10.0.0.2", "oops", text),
            "TCP JSON parse error from 10.0.0.2: oops | preview: " + std::string(119, 'a'));
  // A text shorter than the cut appears whole in the preview.
  EXPECT_EQ(parse_error_record("10.0.0.2", "oops", "{}"),
            "TCP JSON parse error from 10.0.0.2: oops | preview: {}");
}

}  // namespace
}  // namespace quillet::transfer::tcp
