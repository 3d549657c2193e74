#pragma once
// The mDNS responder as discovery uses it: create one, register a service,
// browse a service type (each browse gives its own independent stream of
// events), shut down. The real responder talks to the system's avahi-daemon
// (avahi_responder.h); unit tests use FakeMdnsResponder (fake_responder.h).
//
// A responder is held through std::shared_ptr: every copy names the same
// responder.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/result.h"

namespace quillet::mdns {

// One TXT property as it arrived: the key, and the value bytes, or none for a
// key written without "=".
struct TxtProperty {
  std::string key;
  std::optional<std::string> value;
};

// A service this device announces.
struct ServiceDescription {
  std::string service_type;   // "_quillet._tcp.local."
  std::string instance_name;  // "quillet_<32 hex digits>"
  std::string host_name;      // "office-pc-2.local."
  std::string address;        // one IPv4 address as text, the only one announced
  uint16_t port = 0;
  std::vector<TxtProperty> txt;
  // Times to live: the records naming the host (A, SRV) and the others (PTR, TXT).
  uint32_t host_ttl = 120;
  uint32_t other_ttl = 4500;
};

struct ResolvedAddress {
  bool ipv4 = false;
  std::string text;  // dotted decimal, or the usual IPv6 text
};

namespace event {
struct SearchStarted {
  std::string service_type;
};
struct SearchStopped {
  std::string service_type;
};
struct ServiceFound {
  std::string service_type;
  std::string full_name;
};
struct ServiceResolved {
  std::string full_name;  // "<instance>._quillet._tcp.local."
  std::string host_name;
  std::vector<ResolvedAddress> addresses;  // in the responder's own order
  uint16_t port = 0;
  std::vector<TxtProperty> txt;
};
struct ServiceRemoved {
  std::string service_type;
  std::string full_name;
};
}  // namespace event

using BrowseEvent = std::variant<event::SearchStarted, event::SearchStopped, event::ServiceFound,
                                 event::ServiceResolved, event::ServiceRemoved>;

// The shared state of one browse subscription: the responder pushes, the
// receiver pops. A dropped receiver makes the subscription dead; the responder
// then forgets it without touching any other subscription.
class BrowseQueue {
 public:
  // Responder side. false when the receiver is gone (the event is dropped).
  bool push(BrowseEvent event);
  // Responder side: no more events; the receiver sees the end once it has
  // taken what is queued.
  void close();
  bool receiver_alive() const;

  // Receiver side.
  std::optional<BrowseEvent> pop();  // blocks; none once closed and drained
  std::optional<BrowseEvent> pop_for(std::chrono::milliseconds timeout, bool* closed = nullptr);
  void drop_receiver();

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<BrowseEvent> events_;
  bool closed_ = false;
  bool receiver_alive_ = true;
};

// The receiving end of one browse request. Move-only; dropping it ends the
// subscription.
class BrowseReceiver {
 public:
  explicit BrowseReceiver(std::shared_ptr<BrowseQueue> queue) : queue_(std::move(queue)) {}
  BrowseReceiver(BrowseReceiver&&) noexcept = default;
  BrowseReceiver& operator=(BrowseReceiver&& other) noexcept;
  BrowseReceiver(const BrowseReceiver&) = delete;
  BrowseReceiver& operator=(const BrowseReceiver&) = delete;
  ~BrowseReceiver();

  // The next event, waiting for it; none when the stream has closed.
  std::optional<BrowseEvent> recv() { return queue_->pop(); }
  // The next event within `timeout`; none on time-out or closed stream
  // (`closed` tells which).
  std::optional<BrowseEvent> recv_for(std::chrono::milliseconds timeout, bool* closed = nullptr) {
    return queue_->pop_for(timeout, closed);
  }

 private:
  std::shared_ptr<BrowseQueue> queue_;
};

class MdnsResponder {
 public:
  virtual ~MdnsResponder() = default;

  // Announces the service. An error text when the responder refuses it.
  virtual Status register_service(const ServiceDescription& service) = 0;
  // Starts a browse of `service_type` ("_quillet._tcp.local."). Every call gives
  // a stream of its own; ending one (dropping its receiver) never ends or
  // starves another. A new browse of a type already browsed also resolves the
  // services known so far again, for every live stream of that type.
  virtual Result<BrowseReceiver> browse(const std::string& service_type) = 0;
  // Withdraws the registrations and closes every browse stream. Later calls do
  // nothing.
  virtual Status shutdown() = 0;
};

}  // namespace quillet::mdns
