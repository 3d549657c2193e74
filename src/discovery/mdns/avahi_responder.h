#pragma once
// The mDNS responder backed by the system's avahi-daemon (over D-Bus, through
// libavahi-client). The daemon owns the sockets, the cache, probing,
// announcements and goodbyes; this side registers entry groups and browses.

#include <memory>

#include "common/result.h"
#include "discovery/mdns/responder.h"

namespace quillet::mdns {

// Connects to the daemon. Fails with the daemon's error text, "Daemon not
// running" when no avahi-daemon serves the system bus.
Result<std::shared_ptr<MdnsResponder>> create_avahi_responder();

}  // namespace quillet::mdns
