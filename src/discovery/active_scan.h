#pragma once
// Active discovery: an extra mDNS browse request and a probe of every other
// host of this device's /24 on the peer port, one `discovery_ping` line each.
// A background loop scans at once and then every 12 seconds; the command
// `scan_devices` runs one scan on request. While a file transfer is under way
// a scan does nothing.

#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>

namespace quillet::discovery {

inline constexpr std::chrono::seconds kScanPeriod{12};

// Starts periodic_scan on the program's io_context; it runs for the life of
// the process. Called once by the application's setup step.
void start_periodic_scan();

// The body of the command `scan_devices`: unless a forced update is pending,
// runs one active scan and completes when it is over (every probe ended).
asio::awaitable<void> scan_devices();

// Whether a file transfer is below 100 % right now (the transfer side's flag).
// Installed once at start; until then no transfer counts as running.
void set_transfer_active_source(std::function<bool()> source);

}  // namespace quillet::discovery
