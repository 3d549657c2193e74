#pragma once
// This device's mDNS presence: at start the responder is created and kept in
// MDNS_DAEMON, the device is registered as a `_quillet._tcp.local.` service
// and a browse thread turns every resolved peer service into a report for the
// discovered-device table. shutdown_mdns withdraws it all when the main window
// is asked to close.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "discovery/device_table.h"
#include "discovery/mdns/responder.h"
#include "core/shared_state.h"

namespace quillet::discovery {

inline constexpr const char* kServiceType = "_quillet._tcp.local.";
inline constexpr uint16_t kPeerPort = 45821;

// The slot for at most one responder handle. Locked alone, briefly. Never
// destroyed: a responder still in it when the process ends is left to the
// daemon, which withdraws the registration when the connection drops.
extern core::Guarded<std::shared_ptr<mdns::MdnsResponder>>& MDNS_DAEMON;

// "quillet_" and the device id without its hyphens.
std::string mdns_instance_name(std::string_view device_id);
// The device name with spaces turned into "-", lower-cased (full Unicode
// mapping), then ".local." ("Office PC 2" -> "office-pc-2.local.").
std::string mdns_host_name(std::string_view device_name);
// The whole registration: names, the one address ("0.0.0.0" when the lookup
// failed), port 45821, the TTLs and the six TXT properties.
mdns::ServiceDescription device_service_description(const std::string& device_id,
                                                    const std::string& device_name,
                                                    const Result<std::string>& address);

// Start-up step: creates the system responder, registers this device and
// starts the browse thread (what an earlier call started is shut down first).
// Never fails: every failure is logged, and without a responder discovery
// rests on the subnet sweep.
void register_device_service();
inline void start_mdns_discovery() { register_device_service(); }

// The same step with its inputs given (the responder or its creation error,
// and the identity), as start-up and the tests use it.
void register_device_service_with(Result<std::shared_ptr<mdns::MdnsResponder>> created,
                                  const std::string& device_id, const std::string& device_name,
                                  const Result<std::string>& address);

// What a resolved peer service becomes in the device table; none for this
// device's own service (same device_id).
std::optional<DeviceInfo> report_from_resolved(const mdns::event::ServiceResolved& service,
                                               std::string_view own_device_id);

// The browse thread's body: handles events until the stream closes.
void mdns_browse_thread(mdns::BrowseReceiver receiver, std::string own_device_id);

// Takes the responder out of MDNS_DAEMON, shuts it down and waits for the
// browse thread to handle what it was given before and end; a second call
// does nothing. Not to be called with a lock of the device table held.
void shutdown_mdns();

}  // namespace quillet::discovery
