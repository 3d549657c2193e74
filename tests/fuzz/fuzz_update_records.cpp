// The readers of the update service's answer, of an update argument and of the
// saved window position. The first byte picks the reader; every accepted input
// writes back to text that reads as the same record.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "json/json.h"
#include "records/update_records.h"

using namespace quillet;
using namespace quillet::records;

namespace {

std::string write_api(const ApiResponse& r) {
  std::string out;
  json::ObjectWriter w(out);
  w.field("from", r.from).field("status", r.status);
  if (r.info)
    write_json(w.key("info"), *r.info);
  else
    w.field("info", nullptr);
  if (r.data)
    write_json(w.key("data"), *r.data);
  else
    w.field("data", nullptr);
  w.field("message", r.message);
  w.end();
  return out;
}

void check_update(const UpdateInfo& u) {
  std::string text;
  write_json(text, u);
  auto back = parse_update_info(text);
  FUZZ_CHECK(back.ok());
  FUZZ_CHECK(*back == u);
  // The value reader reads the written form the same way.
  auto value = json::parse(text);
  FUZZ_CHECK(value.ok());
  auto from_value = update_info_from_value(*value);
  FUZZ_CHECK(from_value.ok());
  FUZZ_CHECK(*from_value == u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0: {
      auto r = parse_api_response(text);
      if (!r) {
        FUZZ_CHECK(!r.error().empty());
        return 0;
      }
      if (r->info) check_update(*r->info);
      if (r->data) check_update(*r->data);
      auto back = parse_api_response(write_api(*r));
      FUZZ_CHECK(back.ok());
      FUZZ_CHECK(*back == *r);
      return 0;
    }
    case 1: {
      auto u = parse_update_info(text);
      if (u) check_update(*u);
      return 0;
    }
    case 2: {
      auto p = parse_window_pos(text);
      if (!p) return 0;
      std::string out;
      write_json(out, *p);
      auto back = parse_window_pos(out);
      FUZZ_CHECK(back.ok());
      FUZZ_CHECK(*back == *p);
      return 0;
    }
    default: {
      auto v = json::parse(text);
      if (!v) return 0;
      auto arg = read_update_arg(*v);
      if (arg && *arg) check_update(**arg);
      auto u = update_info_from_value(*v);
      if (u) check_update(*u);
      return 0;
    }
  }
}
