/*
 * Turns the front-end record structs into compact JSON text appended to a caller's string, using
 * json::ObjectWriter with one key per field in declared order. The three list overloads share one
 * array template. An empty optional progress becomes the literal null. Two functions instead build
 * generic json::Value trees for event payloads.
 */
#include "records/front_end_records.h"

namespace quillet::records {

std::uint8_t progress_pct(std::uint64_t done, std::uint64_t size, std::uint8_t cap) {
  // An empty file counts as done and returns 100 before `cap` is looked at, which also keeps the
  // division below off a zero size.
  if (size == 0) return 100;
  double pct = static_cast<double>(done) / static_cast<double>(size) * 100.0;
  // The cap is compared while the value is still a double, so the cast below always gets a value
  // within `cap`. For example, 150 of 100 bytes gives 150.0, which becomes 150 with cap 255 and
  // 100 with cap 100; 999 of 1000 gives 99.9, which truncates to 99.
  if (pct >= cap) return cap;
  return static_cast<std::uint8_t>(pct);
}

void write_json(std::string& out, const DeviceInfo& d) {
  json::ObjectWriter w(out);
  w.field("id", d.id)
      .field("name", d.name)
      .field("platform", d.platform)
      .field("ip", d.ip)
      .field("port", d.port)
      .field("os", d.os)
      .field("mac", d.mac);
  // end() closes the object that the writer opened on `out`.
  w.end();
}

void write_json(std::string& out, const TransferProgress& p) {
  json::ObjectWriter w(out);
  w.field("filename", p.filename)
      .field("pct", p.pct)
      .field("direction", p.direction)
      .field("transferred_bytes", p.transferred_bytes)
      .field("total_bytes", p.total_bytes)
      .field("speed", p.speed)
      .field("eta", p.eta);
  w.end();
}

void write_json(std::string& out, const TransferSession& s) {
  json::ObjectWriter w(out);
  w.field("id", s.id)
      .field("target_device", s.target_device)
      .field("direction", s.direction)
      .field("timestamp", s.timestamp)
      .field("total_files", s.total_files)
      .field("status", s.status)
      .field("device_ip", s.device_ip)
      .field("device_mac", s.device_mac)
      .field("device_name", s.device_name)
      .field("total_size", s.total_size)
      .field("first_filename", s.first_filename);
  w.end();
}

void write_json(std::string& out, const FileRecord& f) {
  json::ObjectWriter w(out);
  w.field("id", f.id)
      .field("transfer_id", f.transfer_id)
      .field("filename", f.filename)
      .field("size", f.size)
      .field("status", f.status)
      .field("path", f.path)
      .field("duration", f.duration);
  w.end();
}

void write_json(std::string& out, const LifetimeStats& s) {
  json::ObjectWriter w(out);
  w.field("files_sent", s.files_sent).field("files_received", s.files_received);
  w.end();
}

namespace {
template <class T>
void write_list(std::string& out, const std::vector<T>& list) {
  json::ArrayWriter a(out);
  // Each a.next() gives the place for one element, and the item's own write_json overload appends
  // it there, so the array keeps list order.
  for (const T& item : list) write_json(a.next(), item);
  a.end();
}
}  // namespace

void write_json(std::string& out, const std::vector<DeviceInfo>& list) { write_list(out, list); }
void write_json(std::string& out, const std::vector<TransferSession>& list) { write_list(out, list); }
void write_json(std::string& out, const std::vector<FileRecord>& list) { write_list(out, list); }

void write_json(std::string& out, const std::optional<TransferProgress>& p) {
  if (p)
    write_json(out, *p);
  else
    out += "null";
}

json::Value to_value(const TransferProgress& p) {
  return json::Value::object({{"filename", p.filename},
                              {"pct", p.pct},
                              {"direction", p.direction},
                              {"transferred_bytes", p.transferred_bytes},
                              {"total_bytes", p.total_bytes},
                              {"speed", p.speed},
                              {"eta", p.eta}});
}

json::Value file_list_to_json(const std::vector<FileMeta>& files) {
  json::Array out;
  out.reserve(files.size());
  // to_value here resolves to the FileMeta overload, giving one {"name","size"} object per file;
  // the reserve sizes the array once for all files.
  for (const FileMeta& f : files) out.push_back(to_value(f));
  return json::Value(std::move(out));
}

}  // namespace quillet::records
