#pragma once
// Records read back from JSON: the release offered by the update service, the
// service's answer envelope, and the floating window's saved position.
//
// Two readers exist for UpdateInfo. The text reader (parse_api_response,
// parse_update_info) reads JSON text: members in document order, a key given
// twice is "duplicate field `...`", more array values than fields is "trailing
// characters", and every refusal ends with " at line L column C". The value
// reader (update_info_from_value, read_update_arg) reads an already parsed
// command argument: keys in ascending byte order (for a key present twice, its
// last value), more array values than fields is "invalid length N, expected
// fewer elements in array", and no position.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/json.h"

namespace quillet::records {

struct UpdateInfo {
  std::string version;
  std::string download_url;
  std::string file_type;        // "" when not given
  bool is_force_update = false;  // false when not given
  std::optional<std::string> notes;
  // Display text such as "34.5 MB"; also read under `download_size` and
  // `file_size`, always written as `size`.
  std::optional<std::string> size;
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

struct ApiResponse {
  std::optional<std::string> from;
  std::optional<bool> status;
  std::optional<UpdateInfo> info;
  std::optional<UpdateInfo> data;  // taken only when info is absent
  std::optional<std::string> message;
  friend bool operator==(const ApiResponse&, const ApiResponse&) = default;
};

struct WindowPos {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const WindowPos&, const WindowPos&) = default;
};

// Text readers (an object, or an array of the field values; white space around).
Result<ApiResponse> parse_api_response(std::string_view body);
Result<UpdateInfo> parse_update_info(std::string_view text);
Result<WindowPos> parse_window_pos(std::string_view text);

// Value reader of an UpdateInfo.
Result<UpdateInfo> update_info_from_value(const json::Value& v);
// The `update` argument of a command: missing or null is no update, anything
// else must read as an UpdateInfo.
Result<std::optional<UpdateInfo>> read_update_arg(const json::Value& args);

// Writers: compact, keys in declared order, absent optionals as null.
void write_json(std::string& out, const UpdateInfo& u);
void write_json(std::string& out, const std::optional<UpdateInfo>& u);  // null when absent
void write_json(std::string& out, const WindowPos& p);                  // {"x":..,"y":..}

}  // namespace quillet::records
