/*
 * Runs one active discovery pass and the loop that repeats it. A scan checks the transfer flag,
 * asks the mDNS responder held in MDNS_DAEMON to browse again, checks the flag once more, then
 * builds one `discovery_ping` line and spawns one probe per other host of the local /24. Each
 * probe connects, writes the line and reads the first answer line, each step under its own time
 * limit, and upserts any `discovery_pong` it parses into the device table. The scan waits on a
 * shared channel until every probe has reported its end. The transfer-active source is a
 * process-wide function behind its own mutex, copied out before it is called.
 */
#include "discovery/active_scan.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <charconv>
#include <mutex>

#include "discovery/mdns/mdns_discovery.h"
#include "discovery/scan_internal.h"
#include "discovery/unicode_text.h"
#include "json/json.h"
#include "core/device_identity.h"
#include "core/runtime.h"
#include "platform/log.h"
#include "updater/pending_update.h"

// g++ 12 takes the frame allocation of Asio's awaitables for a mismatched
// new/delete pair (a false positive of its coroutine lowering).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace quillet::discovery {
namespace {

using namespace asio::experimental::awaitable_operators;
// Each awaited operation yields its error code (and byte count) in a tuple instead of throwing, so
// a refused connection or a timeout just ends that probe.
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);

// Never destroyed: a scan may still run while the process ends.
std::mutex& sources_mutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::function<bool()>& transfer_active_source() {
  static auto* f = new std::function<bool()>;
  return *f;
}

// The function is copied under the mutex and called outside it, so a slow source never holds
// sources_mutex; an empty source counts as false.
bool ask(std::function<bool()>& source) {
  std::function<bool()> copy;
  {
    std::lock_guard lock(sources_mutex());
    copy = source;
  }
  return copy && copy();
}

bool transfer_active_now() { return ask(transfer_active_source()); }

std::optional<std::array<unsigned, 4>> parse_ipv4(std::string_view text) {
  std::array<unsigned, 4> octets{};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (size_t i = 0; i < 4; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
    auto [next, ec] = std::from_chars(p, end, octets[i]);
    if (ec != std::errc() || next == p || next - p > 3 || octets[i] > 255) return std::nullopt;
    p = next;
  }
  if (p != end) return std::nullopt;
  return octets;
}

std::string replace_spaces(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), ' ', '_');
  return out;
}

}  // namespace

void set_transfer_active_source(std::function<bool()> source) {
  std::lock_guard lock(sources_mutex());
  transfer_active_source() = std::move(source);
}

namespace scan {

ScanSettings default_settings() {
  ScanSettings settings;
  settings.local_address = [] { return core::get_local_ip(); };
  settings.device_id = [] { return core::load_or_create_device_id(); };
  settings.device_name = [] { return core::get_device_name(); };
  settings.transfer_active = transfer_active_now;
  return settings;
}

// The os and mac fields are fixed values; the trailing line feed ends the one line a probe sends,
// as the probe in turn reads the answer up to a line feed.
std::string build_probe_line(const std::string& device_id, const std::string& device_name) {
  json::Value ping = json::Value::object({
      {"type", "discovery_ping"},
      {"name", device_name},
      {"os", "windows"},
      {"mac", "Unknown MAC"},
      {"device_id", device_id},
      {"port", kPeerPort},
  });
  std::string line = json::to_string_sorted(ping);
  line += '\n';
  return line;
}

// Only a JSON object whose "type" is the string "discovery_pong" yields a report; a missing or
// non-string name, os or mac falls back to its default.
std::optional<DeviceInfo> report_from_pong(std::string_view line, const std::string& address) {
  std::string text = trim_unicode_whitespace(line);
  if (text.empty()) return std::nullopt;
  Result<json::Value> parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value* type = parsed->find("type");
  if (!type || !type->is_string() || type->as_string() != "discovery_pong") return std::nullopt;

  auto text_member = [&](std::string_view key, std::string_view fallback) {
    const json::Value* member = parsed->find(key);
    return member && member->is_string() ? member->as_string() : std::string(fallback);
  };
  DeviceInfo report;
  report.name = text_member("name", "Nearby Device");
  report.os = text_member("os", "Unknown");
  report.mac = text_member("mac", "Unknown MAC");
  const json::Value* port = parsed->find("port");
  // A non-negative integer keeps its low 16 bits; anything else is the default.
  report.port = port && port->is_u64() ? static_cast<uint16_t>(port->as_u64() % 65536) : kPeerPort;
  const json::Value* id = parsed->find("device_id");
  report.id = id && id->is_string() && !id->as_string().empty()
                  ? id->as_string()
                  : replace_spaces(report.name) + "_" + address;
  // The match is a substring test on the lower-cased os text: "Android 14" and "iOS" both give
  // Mobile, anything else Desktop.
  std::string os_lower = to_lower_full(report.os);
  report.platform = os_lower.find("android") != std::string::npos ||
                            os_lower.find("ios") != std::string::npos
                        ? "Mobile"
                        : "Desktop";
  // The address is the one probed, not anything the peer claims about itself.
  report.ip = address;
  report.last_seen = current_time_seconds();
  return report;
}

std::vector<std::string> sweep_addresses(std::string_view own_address) {
  std::vector<std::string> out;
  auto octets = parse_ipv4(own_address);
  if (!octets) return out;
  std::string prefix = std::to_string((*octets)[0]) + "." + std::to_string((*octets)[1]) + "." +
                       std::to_string((*octets)[2]) + ".";
  out.reserve(254);
  for (unsigned host = 1; host <= 254; ++host) {
    if (host == (*octets)[3]) continue;
    out.push_back(prefix + std::to_string(host));
  }
  return out;
}

// address and line are taken by value so the frame owns them; settings is a reference that must
// outlive the probe, which holds because active_scan waits for every probe's completion before
// returning.
asio::awaitable<void> probe_discovery_peer(std::string address, std::string line,
                                           const ScanSettings& settings) {
  auto executor = co_await asio::this_coro::executor;
  asio::error_code parse_error;
  // A text that is not an IPv4 address ends the probe quietly.
  asio::ip::address_v4 ip = asio::ip::make_address_v4(address, parse_error);
  if (parse_error) co_return;
  asio::ip::tcp::endpoint peer(ip, settings.port);

  asio::ip::tcp::socket socket(executor);
  asio::steady_timer timer(executor);

  timer.expires_after(settings.connect_limit);
  // Each step races its operation against the timer with ||, which cancels the loser; only index 0
  // with no error means the connection was made in time.
  auto connected = co_await (socket.async_connect(peer, kNoThrow) || timer.async_wait(kNoThrow));
  if (connected.index() != 0 || std::get<0>(std::get<0>(connected))) co_return;

  timer.expires_after(settings.write_limit);
  auto written = co_await (asio::async_write(socket, asio::buffer(line), kNoThrow) ||
                           timer.async_wait(kNoThrow));
  if (written.index() != 0) co_return;
  auto [write_error, write_count] = std::get<0>(written);
  if (write_error || write_count == 0) co_return;

  std::string answer;
  timer.expires_after(settings.read_limit);
  // The buffer is capped at max_line_bytes, so a peer sending a long line without a line feed
  // cannot grow it further.
  auto read = co_await (asio::async_read_until(socket,
                                               asio::dynamic_buffer(answer, settings.max_line_bytes),
                                               '\n', kNoThrow) ||
                        timer.async_wait(kNoThrow));
  if (read.index() != 0) co_return;
  auto [read_error, line_length] = std::get<0>(read);
  if (read_error == asio::error::eof) {
    line_length = answer.size();  // a last line without a line feed
  } else if (read_error) {
    co_return;  // a failed read, or a first line longer than the limit
  }
  std::string_view first_line(answer.data(), line_length);
  // An empty first line or one that is not valid UTF-8 is dropped before any JSON parsing.
  if (first_line.empty() || !is_valid_utf8(first_line)) co_return;

  if (std::optional<DeviceInfo> report = report_from_pong(first_line, address)) {
    upsert_discovered_device(std::move(*report));
  }
}

asio::awaitable<void> active_scan(const ScanSettings& settings) {
  // The flag is checked again after the browse request, so a transfer that starts meanwhile also
  // skips the sweep.
  if (settings.transfer_active && settings.transfer_active()) co_return;

  MDNS_DAEMON.with([](std::shared_ptr<mdns::MdnsResponder>& responder) {
    if (!responder) return;
    log::get(log::MDNS)->info("Active mDNS scan requested: browsing for {}", kServiceType);
    // The stream of this request is dropped at once: the browse thread's own
    // subscription stays the one that reports peers. The responder resolves
    // the services it knows again for it, which keeps announced peers listed.
    (void)responder->browse(kServiceType);
  });

  if (settings.transfer_active && settings.transfer_active()) co_return;

  // With no local_address function or a failed lookup nothing is probed.
  Result<std::string> own = settings.local_address ? settings.local_address()
                                                   : Result<std::string>(fail("no address"));
  if (!own) co_return;
  std::vector<std::string> targets = sweep_addresses(*own);
  if (targets.empty()) co_return;

  const std::string line = build_probe_line(settings.device_id(), settings.device_name());

  auto executor = co_await asio::this_coro::executor;
  // Every probe starts before any is awaited; each reports its end here,
  // normal or not.
  // The probes share the channel: the last one may still be inside try_send
  // when this scan has already resumed and ended.
  auto ended = std::make_shared<asio::experimental::concurrent_channel<void(asio::error_code, int)>>(
      executor, targets.size());
  for (const std::string& target : targets) {
    asio::co_spawn(executor, probe_discovery_peer(target, line, settings),
                   [ended](std::exception_ptr) { ended->try_send(asio::error_code{}, 0); });
  }
  // Exactly one signal is received per target, so the scan resumes only after the last probe is
  // over.
  for (size_t i = 0; i < targets.size(); ++i) {
    co_await ended->async_receive(kNoThrow);
  }
}

asio::awaitable<void> active_scan() {
  // Built on the first call and shared by every later scan.
  static const ScanSettings& settings = *new ScanSettings(default_settings());  // never destroyed
  co_await active_scan(settings);
}

// Ticks are spaced from the start time, not from each scan's end: with a 12 s period and a 3 s
// scan, scans start at 0, 12 and 24 s; a 15 s scan makes the next one start at once. The first
// tick is due immediately. An empty ScanFunction runs the default active scan.
asio::awaitable<void> periodic_scan(std::chrono::steady_clock::duration period,
                                    ScanFunction scan) {
  asio::steady_timer ticker(co_await asio::this_coro::executor);
  auto next_tick = std::chrono::steady_clock::now();
  for (;;) {
    // A tick already due (the scan ran past it) fires at once.
    ticker.expires_at(next_tick);
    co_await ticker.async_wait(kNoThrow);
    if (scan) {
      co_await scan();
    } else {
      co_await active_scan();
    }
    next_tick += period;
  }
}

asio::awaitable<void> scan_devices(const ScanSettings& settings) {
  if (updater::is_forced_update_pending()) co_return;
  co_await active_scan(settings);
}

}  // namespace scan

// The loop is detached and never ends, so nothing awaits it.
void start_periodic_scan() {
  asio::co_spawn(runtime::io(), scan::periodic_scan(kScanPeriod), asio::detached);
}

asio::awaitable<void> scan_devices() {
  if (updater::is_forced_update_pending()) co_return;
  co_await scan::active_scan();
}

}  // namespace quillet::discovery
