/*
 * Identifies this device by a persistent id kept in device_id.txt, a name from the environment,
 * and the local IPv4 address. Getting the id holds one process-wide mutex while it reads the file,
 * reuses an id remembered for that path or makes a new UUID, and tries to write the id back. An id
 * that could not be saved is remembered per path so later calls repeat it, and is forgotten once a
 * later write succeeds. The UTF-8 helpers use ICU's U8_NEXT, which yields a negative code point
 * for an ill-formed sequence.
 */
#include "core/device_identity.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>

#include "core/data_folder.h"
#include "platform/local_address.h"

namespace quillet::core {
namespace {

std::mutex id_mutex;
// Ids made for a folder whose device_id.txt could not be written, by file path.
std::map<std::filesystem::path, std::string>& unsaved_ids() {
  static std::map<std::filesystem::path, std::string> ids;
  return ids;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

bool write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return !out.fail();
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::optional<std::string> trim_unicode_white_space(std::string_view utf8) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  int32_t length = static_cast<int32_t>(utf8.size());
  int32_t first = -1, end = 0;
  for (int32_t i = 0; i < length;) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return std::nullopt;
    // Only the span from the first to the last non-white code point is kept; for " ab " that is
    // first 1 and end 3. Text with no such code point gives an empty string, not none.
    if (!u_isUWhiteSpace(c)) {
      if (first < 0) first = start;
      end = i;
    }
  }
  if (first < 0) return std::string();
  return std::string(utf8.substr(static_cast<size_t>(first), static_cast<size_t>(end - first)));
}

std::string new_uuid_v4() {
  thread_local std::mt19937_64 engine = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(),
                       device()};
    return std::mt19937_64(seed);
  }();
  std::array<uint8_t, 16> bytes;
  for (size_t i = 0; i < bytes.size(); i += 8) {
    uint64_t r = engine();
    for (size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<uint8_t>(r >> (8 * j));
  }
  // The version nibble is set to 4 and the top two bits of byte 8 to binary 10. The other 122 bits
  // come from two 64-bit engine draws, low byte first.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens go before bytes 4, 6, 8 and 10, giving the 8-4-4-4-12 layout: 32 hex digits plus 4
    // hyphens.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[bytes[i] >> 4];
    out += hex[bytes[i] & 0x0f];
  }
  return out;
}

std::string load_or_create_device_id_in(const std::filesystem::path& folder) {
  std::filesystem::path path = folder / "device_id.txt";
  std::lock_guard lock(id_mutex);
  if (auto text = read_file(path)) {
    // A blank or non-UTF-8 file is treated like a missing one, and a fresh id overwrites it.
    if (auto trimmed = trim_unicode_white_space(*text); trimmed && !trimmed->empty()) {
      return *trimmed;
    }
  }
  auto& unsaved = unsaved_ids();
  auto kept = unsaved.find(path);
  std::string id = kept != unsaved.end() ? kept->second : new_uuid_v4();
  if (write_file(path, id)) {
    if (kept != unsaved.end()) unsaved.erase(kept);
  } else if (kept == unsaved.end()) {
    unsaved.emplace(path, id);
  }
  return id;
}

std::string load_or_create_device_id() { return load_or_create_device_id_in(data_folder()); }

std::string get_device_name() {
  for (const char* name : {"COMPUTERNAME", "HOSTNAME"}) {
    const char* value = std::getenv(name);
    if (value && is_valid_utf8(value)) return value;
  }
  return "Desktop PC";
}

Result<std::string> get_local_ip() { return platform::local_ipv4_address(); }

}  // namespace quillet::core
