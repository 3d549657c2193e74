#pragma once
// The records handed to the pages as command results and event payloads. They
// are only ever written: compact JSON, every key in declared order, an absent
// optional as null, never a key left out.
//
//   std::string out;
//   records::write_json(out, devices);              // [{"id":...,"mac":...}, ...]
//   shell.emit("transfer_progress",
//              json::to_string_sorted(records::to_value(progress)));  // event payload: sorted keys

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "records/transfer_msg.h"

namespace quillet::records {

// A peer as the device list shows it.
struct DeviceInfo {
  std::string id;
  std::string name;
  std::string platform;
  std::string ip;
  std::uint16_t port = 0;
  std::string os;
  std::string mac;
  // Whole seconds since the Unix epoch when the device was last recorded; kept
  // for expiry only and never written.
  std::uint64_t last_seen = 0;
  friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

// The progress of the one file being sent or received.
struct TransferProgress {
  std::string filename;
  std::uint8_t pct = 0;  // percent of this file; see progress_pct
  std::string direction;  // "sending" or "receiving"
  std::uint64_t transferred_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::string speed;  // display text
  std::string eta;    // display text
  friend bool operator==(const TransferProgress&, const TransferProgress&) = default;
};

// done / size x 100, computed in floating point, truncated to a whole number and
// limited to `cap` (100 when receiving; 255 when sending, where a file that grew
// after it was offered goes past 100); 100 for an empty file. Never wraps.
std::uint8_t progress_pct(std::uint64_t done, std::uint64_t size, std::uint8_t cap);

// One row of the transfer history.
struct TransferSession {
  std::string id;
  std::string target_device;
  std::string direction;  // "Sent" or "Received"
  std::string timestamp;
  std::int32_t total_files = 0;
  std::string status;
  std::optional<std::string> device_ip;
  std::optional<std::string> device_mac;
  std::optional<std::string> device_name;
  std::optional<std::int64_t> total_size;
  std::optional<std::string> first_filename;
  friend bool operator==(const TransferSession&, const TransferSession&) = default;
};

// One file row of a transfer.
struct FileRecord {
  std::string id;
  std::string transfer_id;
  std::string filename;
  std::int64_t size = 0;
  std::string status;
  std::optional<std::string> path;
  std::optional<std::string> duration;
  friend bool operator==(const FileRecord&, const FileRecord&) = default;
};

// Totals over the history.
struct LifetimeStats {
  std::int32_t files_sent = 0;
  std::int32_t files_received = 0;
  friend bool operator==(const LifetimeStats&, const LifetimeStats&) = default;
};

// Writers: append the record's compact JSON text (keys in declared order).
void write_json(std::string& out, const DeviceInfo& d);
void write_json(std::string& out, const TransferProgress& p);
void write_json(std::string& out, const TransferSession& s);
void write_json(std::string& out, const FileRecord& f);
void write_json(std::string& out, const LifetimeStats& s);
// A list as a JSON array in list order ([] when empty).
void write_json(std::string& out, const std::vector<DeviceInfo>& list);
void write_json(std::string& out, const std::vector<TransferSession>& list);
void write_json(std::string& out, const std::vector<FileRecord>& list);
// The object, or null when no progress is held.
void write_json(std::string& out, const std::optional<TransferProgress>& p);

// The same, returned as a new text.
template <class T>
std::string to_json_text(const T& record) {
  std::string out;
  write_json(out, record);
  return out;
}

// The progress as a generic JSON value: the `transfer_progress` event payload,
// written with json::to_string_sorted (keys in ascending byte order).
json::Value to_value(const TransferProgress& p);

// The `files` value of the `transfer_requested` event: one {"name","size"}
// object per offered file, in offer order.
json::Value file_list_to_json(const std::vector<FileMeta>& files);

}  // namespace quillet::records
