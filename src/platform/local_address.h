#pragma once
// The device's IPv4 address on the local network: the address of the interface
// that holds the default route. Read from the kernel's routing table and the
// interface list; no packet is sent.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace quillet::platform {

// Dotted-decimal address, or an error text (no default route, no IPv4 address
// on its interface, the tables cannot be read).
Result<std::string> local_ipv4_address();

// The pieces, for tests.

// The interface of the best IPv4 default route (lowest metric, up) in the text
// of /proc/net/route.
Result<std::string> default_route_interface(std::string_view proc_net_route);

struct InterfaceAddress {
  std::string interface;
  std::string address;  // dotted decimal
};
// The first IPv4 address of INTERFACE in ADDRESSES.
Result<std::string> address_of_interface(const std::string& interface,
                                         const std::vector<InterfaceAddress>& addresses);

}  // namespace quillet::platform
