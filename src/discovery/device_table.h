#pragma once
// The discovered-device table: the program's memory of the devices nearby.
// Every source (mDNS resolutions, answers to this device's probes, probes that
// other devices send here) hands a fresh DeviceInfo to upsert_discovered_device,
// which merges it into the entry it matches or adds it. Readers get a pruned,
// de-duplicated list sorted by name from get_nearby_devices.
//
// Lock order: database, then this table, then the connection map.
// get_nearby_devices asks for the connected peers while it holds the table;
// nothing may take the table while it holds the connection map.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/shared_state.h"
#include "records/front_end_records.h"

namespace quillet::discovery {

using records::DeviceInfo;

// An entry not heard from for this many seconds leaves the list (unless its
// address has a connection).
inline constexpr uint64_t kDeviceExpirySeconds = 26;

// Whole seconds since the UNIX epoch by the system clock; 0 before the epoch.
uint64_t current_time_seconds();

// The key a device is stored under: its id when that is neither empty nor
// "unknown", else its name with every space replaced by "_", "_", its address
// ("Pixel 7" at 192.168.1.23 -> "Pixel_7_192.168.1.23").
std::string device_key(const DeviceInfo& device);
std::string device_key(std::string_view id, std::string_view name, std::string_view ip);

// Placeholders: values that stand for "not known".
bool is_id_placeholder(std::string_view id);              // "", "unknown"
bool is_mac_placeholder(std::string_view mac);            // "", "Unknown", "Unknown MAC"
bool is_os_placeholder(std::string_view os);              // "", "Unknown", "Unknown OS"
bool is_platform_placeholder(std::string_view platform);  // "", "Unknown"

class DeviceTable {
 public:
  using ConnectedPeers = std::function<std::vector<std::string>()>;

  // Stamps `report` with `now`, keys it, and merges it into the first entry it
  // matches (same id, same real MAC, same address, or same name), else stores it.
  void upsert(DeviceInfo report, uint64_t now);
  // Drops entries heard from `kDeviceExpirySeconds` or more ago unless their
  // address is one of `connected_peers()` (called with the table locked), folds
  // entries that describe one device, and sorts by name byte-wise (stable).
  std::vector<DeviceInfo> nearby(const ConnectedPeers& connected_peers, uint64_t now);
  // Removes every entry whose key, address, id or name equals `target` exactly.
  void remove_matching(std::string_view target);
  void clear();

  // The stored entries by key, for tests and diagnostics.
  std::map<std::string, DeviceInfo> entries() const;

 private:
  using Entries = std::map<std::string, DeviceInfo>;
  // Taken after the database and before the connection map.
  mutable core::Guarded<Entries, core::LockRank::DeviceTable> entries_{"DISCOVERED_DEVICES"};
};

// The process-wide table. Never destroyed: the browse thread and the probe
// tasks may still report while the process ends.
extern DeviceTable& DISCOVERED_DEVICES;

// Where get_nearby_devices learns which peer addresses have a connection right
// now (the connection registry's connected_peer_ips). Installed once at start;
// until then no peer counts as connected. The source takes the connection map's
// lock and must take no lock of this subsystem.
void set_connected_peers_source(DeviceTable::ConnectedPeers source);

// Operations on DISCOVERED_DEVICES, for the other subsystems and the commands.
void upsert_discovered_device(DeviceInfo report);
std::vector<DeviceInfo> get_nearby_devices();
void remove_discovered_device(std::string_view target);
void clear_discovered_devices();

}  // namespace quillet::discovery
