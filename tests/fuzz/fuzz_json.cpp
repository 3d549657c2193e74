// The JSON reader and writers: an accepted text writes back (in stored and in
// sorted key order) to text that reads as an equal value and writes identically
// again; the reader never accepts invalid UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "json/json.h"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = json::parse(text);
  if (!v) {
    FUZZ_CHECK(v.error().find(" at line ") != std::string::npos);
    return 0;
  }
  FUZZ_CHECK(json::is_valid_utf8(text));
  std::string out = json::to_string(*v);
  auto again = json::parse(out);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *v);
  FUZZ_CHECK(json::to_string(*again) == out);

  std::string sorted = json::to_string_sorted(*v);
  auto from_sorted = json::parse(sorted);
  FUZZ_CHECK(from_sorted.ok());
  FUZZ_CHECK(json::to_string_sorted(*from_sorted) == sorted);
  return 0;
}
