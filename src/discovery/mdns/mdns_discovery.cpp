#include "discovery/mdns/mdns_discovery.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "discovery/mdns/avahi_responder.h"
#include "discovery/unicode_text.h"
#include "core/device_identity.h"
#include "platform/log.h"

namespace quillet::discovery {
namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// A TXT property of a peer: keys compare without regard to case (the first
// such key counts); a key without a value, or with a value that is not UTF-8,
// reads as the empty text; a missing key reads as `fallback`.
std::string txt_value(const std::vector<mdns::TxtProperty>& txt, std::string_view key,
                      std::string_view fallback) {
  for (const mdns::TxtProperty& property : txt) {
    if (!ascii_iequal(property.key, key)) continue;
    if (!property.value || !is_valid_utf8(*property.value)) return {};
    return *property.value;
  }
  return std::string(fallback);
}

// The first IPv4 address, else the first address of any kind, else "".
std::string chosen_address(const std::vector<mdns::ResolvedAddress>& addresses) {
  for (const auto& address : addresses) {
    if (address.ipv4) return address.text;
  }
  return addresses.empty() ? std::string() : addresses.front().text;
}

std::string replace_spaces(std::string_view text, char with) {
  std::string out(text);
  std::replace(out.begin(), out.end(), ' ', with);
  return out;
}

}  // namespace

core::Guarded<std::shared_ptr<mdns::MdnsResponder>>& MDNS_DAEMON =
    *new core::Guarded<std::shared_ptr<mdns::MdnsResponder>>("MDNS_DAEMON");

namespace {
// The browse thread of the responder in MDNS_DAEMON, joined by shutdown_mdns
// once the responder's shutdown has closed its stream: it logs and writes the
// device table, so it must not run on while a process that returns from main
// takes those down. Locked alone, briefly; never destroyed.
core::Guarded<std::thread>& BROWSE_THREAD = *new core::Guarded<std::thread>("MDNS_BROWSE_THREAD");
}  // namespace

std::string mdns_instance_name(std::string_view device_id) {
  std::string out = "quillet_";
  for (char c : device_id) {
    if (c != '-') out += c;
  }
  return out;
}

std::string mdns_host_name(std::string_view device_name) {
  return to_lower_full(replace_spaces(device_name, '-')) + ".local.";
}

mdns::ServiceDescription device_service_description(const std::string& device_id,
                                                    const std::string& device_name,
                                                    const Result<std::string>& address) {
  mdns::ServiceDescription service;
  service.service_type = kServiceType;
  service.instance_name = mdns_instance_name(device_id);
  service.host_name = mdns_host_name(device_name);
  service.address = address ? *address : "0.0.0.0";
  service.port = kPeerPort;
  service.host_ttl = 120;
  service.other_ttl = 4500;
  service.txt = {
      {"device_id", device_id}, {"name", device_name},   {"platform", "Desktop"},
      {"version", "1.1.0"},     {"os", "windows"},       {"mac", "Unknown MAC"},
  };
  return service;
}

void register_device_service_with(Result<std::shared_ptr<mdns::MdnsResponder>> created,
                                  const std::string& device_id, const std::string& device_name,
                                  const Result<std::string>& address) {
  auto logger = log::get(log::MDNS);
  if (!created) {
    logger->error("Failed to create mDNS daemon: {}", created.error());
    return;
  }
  // A responder and browse thread of an earlier start are stopped first: a
  // thread whose responder nobody holds could never be stopped.
  shutdown_mdns();
  std::shared_ptr<mdns::MdnsResponder> responder = *created;
  MDNS_DAEMON.with([&](auto& slot) { slot = responder; });

  mdns::ServiceDescription service = device_service_description(device_id, device_name, address);
  if (Status registered = responder->register_service(service)) {
    logger->info("Registered mDNS service as {}", service.instance_name);
  } else {
    logger->error("Failed to register mDNS service: {}", registered.error());
  }

  // Browsing goes on even when the registration was refused: this device still
  // finds the others while it is not announced itself.
  Result<mdns::BrowseReceiver> receiver = responder->browse(kServiceType);
  if (!receiver) {
    logger->error("Failed to browse mDNS services: {}", receiver.error());
    return;
  }
  try {
    std::thread browse(mdns_browse_thread, std::move(*receiver), device_id);
    BROWSE_THREAD.with([&](std::thread& slot) { slot = std::move(browse); });
  } catch (const std::system_error& e) {
    logger->error("Failed to start the mDNS browse thread: {}", e.what());
  }
}

void register_device_service() {
  Result<std::shared_ptr<mdns::MdnsResponder>> created = mdns::create_avahi_responder();
  if (!created) {
    register_device_service_with(std::move(created), {}, {}, fail("not looked up"));
    return;
  }
  std::string device_id = core::load_or_create_device_id();
  std::string device_name = core::get_device_name();
  register_device_service_with(std::move(created), device_id, device_name, core::get_local_ip());
}

std::optional<DeviceInfo> report_from_resolved(const mdns::event::ServiceResolved& service,
                                               std::string_view own_device_id) {
  std::string device_id = txt_value(service.txt, "device_id", "unknown");
  if (device_id == own_device_id) return std::nullopt;

  DeviceInfo report;
  report.name = txt_value(service.txt, "name", "Unknown Device");
  report.platform = txt_value(service.txt, "platform", "Unknown");
  report.os = txt_value(service.txt, "os", "Unknown");
  report.mac = txt_value(service.txt, "mac", "Unknown");
  report.ip = chosen_address(service.addresses);
  report.port = service.port;
  report.id = is_id_placeholder(device_id)
                  ? replace_spaces(report.name, '_') + "_" + report.ip
                  : device_id;
  report.last_seen = current_time_seconds();
  return report;
}

void mdns_browse_thread(mdns::BrowseReceiver receiver, std::string own_device_id) {
  // The logger is taken with the first event, not at the thread's start: a
  // thread that starts late (the process already ending) touches no
  // process-wide object unless it has an event to handle.
  std::shared_ptr<spdlog::logger> logger;
  while (std::optional<mdns::BrowseEvent> next = receiver.recv()) {
    if (!logger) logger = log::get(log::MDNS);
    std::visit(
        [&](const auto& event) {
          using E = std::decay_t<decltype(event)>;
          if constexpr (std::is_same_v<E, mdns::event::ServiceFound>) {
            logger->info("mDNS service found: {}", event.full_name);
          } else if constexpr (std::is_same_v<E, mdns::event::ServiceRemoved>) {
            // The entry stays until it ages out of the table.
            logger->info("Service event removed: {} - {}", event.service_type, event.full_name);
          } else if constexpr (std::is_same_v<E, mdns::event::ServiceResolved>) {
            std::optional<DeviceInfo> report = report_from_resolved(event, own_device_id);
            if (!report) return;  // this device's own announcement
            logger->info("Discovered device: {}", event.full_name);
            upsert_discovered_device(std::move(*report));
          }
        },
        *next);
  }
}

void shutdown_mdns() {
  MDNS_DAEMON.with([](std::shared_ptr<mdns::MdnsResponder>& slot) {
    std::shared_ptr<mdns::MdnsResponder> responder = std::move(slot);
    slot.reset();
    if (responder) (void)responder->shutdown();
  });
  // The shutdown closed the thread's stream: it handles what was queued before
  // and ends. Joined with no lock held, since it takes the device table's.
  std::thread browse = BROWSE_THREAD.with([](std::thread& slot) { return std::move(slot); });
  if (browse.joinable()) browse.join();
}

}  // namespace quillet::discovery
