/*
 * Finds the IPv4 address of the interface that carries the default route. local_ipv4_address reads
 * /proc/net/route whole and passes the text to default_route_interface, which picks the up,
 * non-reject route with zero destination and mask and the lowest metric. It then collects the IPv4
 * addresses from getifaddrs and lets address_of_interface take the first one on that interface.
 * The small parsers split fields on spaces and tabs and read bounded hexadecimal and decimal
 * numbers.
 */
#include "platform/local_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/route.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace quillet::platform {
namespace {

// Runs of spaces and tabs separate fields, so empty fields never appear: "eth0\t\t00000000" gives
// two fields.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

bool parse_hex(std::string_view text, unsigned long& out) {
  // At most eight hex digits, so the value fits in 32 bits; no 0x prefix is accepted.
  if (text.empty() || text.size() > 8) return false;
  out = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    out = out * 16 + static_cast<unsigned long>(digit);
  }
  return true;
}

bool parse_dec(std::string_view text, unsigned long& out) {
  // Up to ten digits, enough for any 32-bit metric.
  if (text.empty() || text.size() > 10) return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<unsigned long>(c - '0');
  }
  return true;
}

}  // namespace

Result<std::string> default_route_interface(std::string_view table) {
  // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT;
  // addresses are hexadecimal in the kernel's byte order, so 0 reads the same either way.
  std::string best;
  unsigned long best_metric = std::numeric_limits<unsigned long>::max();
  bool first = true;
  size_t pos = 0;
  // The <= lets a last line without a newline be read; a trailing newline yields one empty line,
  // which fails the field count.
  while (pos <= table.size()) {
    size_t end = table.find('\n', pos);
    if (end == std::string_view::npos) end = table.size();
    std::string_view line = table.substr(pos, end - pos);
    pos = end + 1;
    // The first line is always taken as the header, whatever it holds.
    if (first) {  // the header line
      first = false;
      continue;
    }
    auto f = fields(line);
    if (f.size() < 8) continue;
    unsigned long destination, flags, metric, mask;
    if (!parse_hex(f[1], destination) || !parse_hex(f[3], flags) || !parse_dec(f[6], metric) ||
        !parse_hex(f[7], mask))
      continue;
    if (destination != 0 || mask != 0 || !(flags & RTF_UP) || (flags & RTF_REJECT)) continue;
    // Strict less-than keeps the earlier of two routes with equal metrics. Example: metric 600 on
    // wlan0 followed by metric 100 on eth0 chooses eth0.
    if (metric < best_metric) {
      best_metric = metric;
      best = std::string(f[0]);
    }
  }
  // best stays empty only when no line qualified, since a field is never empty.
  if (best.empty()) return fail("No default route found");
  return best;
}

Result<std::string> address_of_interface(const std::string& interface,
                                         const std::vector<InterfaceAddress>& addresses) {
  for (const auto& entry : addresses) {
    // The first match in list order wins, so an interface with several IPv4 addresses gives
    // whichever one getifaddrs listed first.
    if (entry.interface == interface) return entry.address;
  }
  return fail("No IPv4 address on interface " + interface);
}

Result<std::string> local_ipv4_address() {
  std::ifstream in("/proc/net/route");
  if (!in) return fail(std::string("Cannot read the routing table: ") + std::strerror(errno));
  std::stringstream text;
  text << in.rdbuf();
  auto interface = default_route_interface(text.str());
  if (!interface) return std::move(interface).take_error();

  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    return fail(std::string("Cannot list the network interfaces: ") + std::strerror(errno));
  }
  std::vector<InterfaceAddress> addresses;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    // Entries without an address, with another family such as IPv6, or without a name are skipped.
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_name) continue;
    char text_address[INET_ADDRSTRLEN] = {};
    auto* in4 = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    if (!inet_ntop(AF_INET, &in4->sin_addr, text_address, sizeof text_address)) continue;
    addresses.push_back({it->ifa_name, text_address});
  }
  // The list is freed before the lookup; addresses holds its own string copies, so nothing points
  // into the list.
  freeifaddrs(list);
  return address_of_interface(*interface, addresses);
}

}  // namespace quillet::platform
