#pragma once
// Text that came from a peer, as a log line shows it. A file name may hold
// line breaks and other control characters; written as they are, they would
// end the record early or forge one of its own. Escaped, the record stays one
// line and says what the peer sent.

#include <string>
#include <string_view>

namespace quillet {

// `text` with every control character (C0, DEL, C1), the line and paragraph
// separators U+2028 and U+2029, and the backslash escaped as JSON writes them
// ("\n", "\t", "\\", "\u001b", "\u2028"); everything else as it is. Bytes
// that are not UTF-8 are escaped as "\xHH".
std::string escaped_for_log(std::string_view text);

}  // namespace quillet
