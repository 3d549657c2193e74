#pragma once
// The coroutines of the active scan, with the knobs the tests and the
// benchmark turn (address lookup, identity, port, time limits). Includes Asio:
// only discovery's own sources, tests and benchmarks include this header.

#include <asio.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "discovery/active_scan.h"
#include "discovery/device_table.h"

namespace quillet::discovery::scan {

struct ScanSettings {
  std::function<Result<std::string>()> local_address;  // dotted-decimal IPv4
  std::function<std::string()> device_id;
  std::function<std::string()> device_name;
  std::function<bool()> transfer_active;
  uint16_t port = 45821;
  std::chrono::milliseconds connect_limit{300};
  // The probe line is far shorter than a socket buffer, so a write normally
  // ends at once; the limit stops a peer that never takes data in from
  // holding up the scan.
  std::chrono::milliseconds write_limit{300};
  std::chrono::milliseconds read_limit{400};  // counted from the end of the write
  // The longest first line read from a peer (the answer is a few hundred bytes).
  size_t max_line_bytes = 64 * 1024;
};

// The program's own settings: core's identity and address lookup, port 45821.
ScanSettings default_settings();

// The probe line: compact JSON, keys in ascending order, then "\n".
std::string build_probe_line(const std::string& device_id, const std::string& device_name);

// What one answer line (without its line feed) from `address` becomes: none
// unless it is a JSON object whose `type` is "discovery_pong".
std::optional<DeviceInfo> report_from_pong(std::string_view line, const std::string& address);

// The addresses one sweep probes from `own_address`: hosts 1 to 254 of its
// /24 except its own host number, in increasing order; empty when
// `own_address` is not dotted-decimal IPv4.
std::vector<std::string> sweep_addresses(std::string_view own_address);

// Connects to address:port, writes `line`, reads one answer line and hands
// what it reports to upsert_discovered_device. Every failure ends it silently.
asio::awaitable<void> probe_discovery_peer(std::string address, std::string line,
                                           const ScanSettings& settings);

// One scan: transfer check, the extra mDNS browse, transfer check, the sweep
// (all probes started before any is awaited), waiting for every probe.
asio::awaitable<void> active_scan(const ScanSettings& settings);
asio::awaitable<void> active_scan();

// Scans at once and then every `period`, on a fixed schedule: ticks missed by a
// long scan fire back to back as soon as it ends. Never returns. `scan` is the
// program's active_scan unless a test gives another.
using ScanFunction = std::function<asio::awaitable<void>()>;
asio::awaitable<void> periodic_scan(std::chrono::steady_clock::duration period = kScanPeriod,
                                    ScanFunction scan = nullptr);

// scan_devices with the settings given.
asio::awaitable<void> scan_devices(const ScanSettings& settings);

}  // namespace quillet::discovery::scan
