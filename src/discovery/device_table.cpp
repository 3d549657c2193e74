/*
 * Keeps the table of discovered devices, keyed by device key behind the entries_ lock, and derives
 * the nearby list from it. upsert merges a report into the first entry matching by id, MAC, IP or
 * folded name, else inserts it; nearby first drops entries past the expiry age unless their IP
 * belongs to a connected peer, then folds entries describing one device into a single item and
 * sorts the items by name. The connected-peers function is stored process-wide behind its own
 * mutex and copied out before it is called.
 */
#include "discovery/device_table.h"

#include <algorithm>
#include <chrono>

#include "discovery/unicode_text.h"

namespace quillet::discovery {
namespace {

// Trimming and full lower-casing make " Alice " and "ALICE" compare equal.
std::string folded_name(std::string_view name) {
  return to_lower_full(trim_unicode_whitespace(name));
}

// Whether a report matches a stored entry (the entry's side of each rule).
bool report_matches_entry(const DeviceInfo& entry, const DeviceInfo& report,
                          const std::string& report_folded_name) {
  if (!entry.id.empty() && entry.id == report.id) return true;
  if (!is_mac_placeholder(report.mac) && report.mac == entry.mac) return true;
  if (entry.ip == report.ip) return true;
  // A matching folded name alone is enough, even at a different address.
  return folded_name(entry.name) == report_folded_name;
}

// Whether a table entry describes the same device as an item already listed.
bool entry_folds_into_item(const DeviceInfo& item, const DeviceInfo& entry,
                           const std::string& entry_folded_name) {
  if (!is_id_placeholder(item.id) && item.id == entry.id) return true;
  if (!is_mac_placeholder(item.mac) && item.mac == entry.mac) return true;
  if (item.ip == entry.ip) return true;
  return folded_name(item.name) == entry_folded_name;
}

// Both live for the whole process, like the table (never destroyed).
std::mutex& source_mutex() {
  static auto* m = new std::mutex;
  return *m;
}

DeviceTable::ConnectedPeers& connected_peers_source() {
  static auto* source = new DeviceTable::ConnectedPeers;
  return *source;
}

// nearby calls this with the table locked, so whatever the source locks must come after the device
// table in the lock order.
std::vector<std::string> connected_peers_now() {
  DeviceTable::ConnectedPeers source;
  {
    std::lock_guard lock(source_mutex());
    source = connected_peers_source();
  }
  return source ? source() : std::vector<std::string>{};
}

}  // namespace

DeviceTable& DISCOVERED_DEVICES = *new DeviceTable;

// A clock before the epoch gives 0 rather than wrapping.
uint64_t current_time_seconds() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds > 0 ? static_cast<uint64_t>(seconds) : 0;
}

std::string device_key(std::string_view id, std::string_view name, std::string_view ip) {
  if (!is_id_placeholder(id)) return std::string(id);
  std::string key(name);
  std::replace(key.begin(), key.end(), ' ', '_');
  key += '_';
  key += ip;
  return key;
}

std::string device_key(const DeviceInfo& device) {
  return device_key(device.id, device.name, device.ip);
}

bool is_id_placeholder(std::string_view id) { return id.empty() || id == "unknown"; }
bool is_mac_placeholder(std::string_view mac) {
  return mac.empty() || mac == "Unknown" || mac == "Unknown MAC";
}
bool is_os_placeholder(std::string_view os) {
  return os.empty() || os == "Unknown" || os == "Unknown OS";
}
bool is_platform_placeholder(std::string_view platform) {
  return platform.empty() || platform == "Unknown";
}

// The report's id becomes its key first, so a new entry's id equals its map key; a matched entry's
// id is overwritten while its map key stays, so the two can differ.
void DeviceTable::upsert(DeviceInfo report, uint64_t now) {
  report.last_seen = now;
  report.id = device_key(report);
  const std::string report_name = folded_name(report.name);

  auto entries = entries_.lock();
  for (auto& [key, entry] : *entries) {
    if (!report_matches_entry(entry, report, report_name)) continue;
    // At most one entry changes per report; its map key stays as it was.
    entry.last_seen = report.last_seen;
    entry.port = report.port;
    if (!report.ip.empty()) entry.ip = report.ip;
    if (!is_os_placeholder(report.os)) entry.os = report.os;
    if (!is_mac_placeholder(report.mac)) entry.mac = report.mac;
    if (!is_platform_placeholder(report.platform)) entry.platform = report.platform;
    if (entry.name.empty() && !report.name.empty()) entry.name = report.name;
    entry.id = report.id;
    return;
  }
  // No rule matched: the report is stored under its key, replacing any entry already under that
  // key.
  std::string key = report.id;
  entries->insert_or_assign(std::move(key), std::move(report));
}

std::vector<DeviceInfo> DeviceTable::nearby(const ConnectedPeers& connected_peers, uint64_t now) {
  auto entries = entries_.lock();
  const std::vector<std::string> connected =
      connected_peers ? connected_peers() : std::vector<std::string>{};

  std::erase_if(*entries, [&](const auto& pair) {
    const DeviceInfo& entry = pair.second;
    if (std::find(connected.begin(), connected.end(), entry.ip) != connected.end()) return false;
    // A last_seen in the future counts as age 0; an entry exactly kDeviceExpirySeconds old is
    // removed.
    uint64_t age = now > entry.last_seen ? now - entry.last_seen : 0;
    return age >= kDeviceExpirySeconds;
  });

  std::vector<DeviceInfo> out;
  out.reserve(entries->size());
  for (const auto& [key, entry] : *entries) {
    const std::string entry_name = folded_name(entry.name);
    // Map order decides which entry becomes the listed item and keeps its name and id; later
    // matches only refresh its contact details.
    auto item = std::find_if(out.begin(), out.end(), [&](const DeviceInfo& listed) {
      return entry_folds_into_item(listed, entry, entry_name);
    });
    if (item == out.end()) {
      out.push_back(entry);
      continue;
    }
    // An equal or older sighting leaves the item unchanged.
    if (entry.last_seen <= item->last_seen) continue;
    // The newer sighting brings its contact details; the item keeps its identity.
    if (!is_os_placeholder(entry.os)) item->os = entry.os;
    if (!is_mac_placeholder(entry.mac)) item->mac = entry.mac;
    if (!entry.ip.empty()) item->ip = entry.ip;
    item->port = entry.port;
    item->last_seen = entry.last_seen;
  }

  // std::string compares bytes as unsigned char: "Zed" < "alice" < "bob".
  std::stable_sort(out.begin(), out.end(),
                   [](const DeviceInfo& a, const DeviceInfo& b) { return a.name < b.name; });
  return out;
}

// Compares the target exactly (not folded) with the key, ip, id and name, and may remove several
// entries at once.
void DeviceTable::remove_matching(std::string_view target) {
  auto entries = entries_.lock();
  std::erase_if(*entries, [&](const auto& pair) {
    const auto& [key, entry] = pair;
    return key == target || entry.ip == target || entry.id == target || entry.name == target;
  });
}

void DeviceTable::clear() { entries_.lock()->clear(); }

// Returns a copy taken under the lock, so the caller reads it without holding the table.
std::map<std::string, DeviceInfo> DeviceTable::entries() const { return *entries_.lock(); }

void set_connected_peers_source(DeviceTable::ConnectedPeers source) {
  std::lock_guard lock(source_mutex());
  connected_peers_source() = std::move(source);
}

void upsert_discovered_device(DeviceInfo report) {
  DISCOVERED_DEVICES.upsert(std::move(report), current_time_seconds());
}

std::vector<DeviceInfo> get_nearby_devices() {
  const uint64_t now = current_time_seconds();
  return DISCOVERED_DEVICES.nearby(connected_peers_now, now);
}

void remove_discovered_device(std::string_view target) {
  DISCOVERED_DEVICES.remove_matching(target);
}

void clear_discovered_devices() { DISCOVERED_DEVICES.clear(); }

}  // namespace quillet::discovery
