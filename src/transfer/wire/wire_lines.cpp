/*
 * Builds the text of three outgoing protocol lines with the JSON writers, each ending in a line
 * feed, ready to be written whole.
 */
#include "transfer/wire/wire_lines.h"

#include "json/json.h"

namespace quillet::transfer::tcp {

std::string transfer_request_line(std::string_view name, const std::vector<OfferedFile>& files,
                                  uint64_t chunk_size) {
  std::string out;
  out.reserve(128);
  json::ObjectWriter w(out);
  w.field("type", "transfer_request").field("name", name);
  // The array writes under the key "files". Each item is ended before the next, and the list
  // before the following field, so the writers close in nesting order.
  json::ArrayWriter list(w.key("files"));
  for (const auto& f : files) {
    json::ObjectWriter item(list.next());
    item.field("name", f.name).field("size", f.size);
    item.end();
  }
  list.end();
  w.field("chunk_size", chunk_size);
  w.end();
  out += '\n';
  return out;
}

std::string file_start_line(std::string_view filename, uint64_t filesize) {
  std::string out;
  out.reserve(128);
  json::ObjectWriter w(out);
  // The sha256 is written as JSON null at the start; file_end_line carries the hex digest.
  w.field("type", "file_start").field("filename", filename).field("filesize", filesize).field("sha256", nullptr);
  w.end();
  out += '\n';
  return out;
}

std::string file_end_line(std::string_view sha256_hex) {
  std::string out;
  out.reserve(128);
  json::ObjectWriter w(out);
  w.field("type", "file_end").field("sha256", sha256_hex);
  w.end();
  out += '\n';
  return out;
}

}  // namespace quillet::transfer::tcp
