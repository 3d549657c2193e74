/*
 * Implements the MdnsResponder interface on libavahi-client, driven by an avahi threaded poll
 * whose event thread runs every callback. start creates the poll and the client and then runs that
 * thread. register_service builds and commits one entry group per call. browse shares one avahi
 * service browser per service type among any number of subscriber queues. Browser callbacks keep
 * the set of announced services and start one resolution per service, which steps from IPv4 to
 * IPv6 to no address and publishes the result to every subscriber. Public methods take the poll
 * lock and callbacks already run under it, so browses_, groups_ and each TypeBrowse are only
 * touched with that lock held.
 */
#include "discovery/mdns/avahi_responder.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <map>
#include <set>
#include <string_view>
#include <tuple>

#include "platform/log.h"

namespace quillet::mdns {
namespace {

// "_quillet._tcp.local." -> type "_quillet._tcp", domain "local".
struct TypeAndDomain {
  std::string type;
  std::string domain;
};

// Cuts after the first "._tcp" or "._udp". For "_quillet._tcp.local." the trailing dot goes,
// "._tcp" is found at 8, end is 13, and full[13] is '.', giving type "_quillet._tcp" and domain
// "local". With nothing after the protocol, or no protocol at all, the domain is "local" and the
// whole text minus its trailing dot is the type.
TypeAndDomain split_service_type(std::string_view full) {
  if (!full.empty() && full.back() == '.') full.remove_suffix(1);
  for (std::string_view proto : {"._tcp", "._udp"}) {
    size_t at = full.find(proto);
    if (at == std::string_view::npos) continue;
    size_t end = at + proto.size();
    TypeAndDomain out{std::string(full.substr(0, end)), ""};
    if (end < full.size() && full[end] == '.') out.domain = std::string(full.substr(end + 1));
    if (out.domain.empty()) out.domain = "local";
    return out;
  }
  return {std::string(full), "local"};
}

std::string strip_trailing_dot(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return std::string(name);
}

// Builds the key of browses_ and the service_type of events, so "_quillet._tcp.local" and
// "_quillet._tcp.local." share one browse.
std::string full_type_text(const std::string& type, const std::string& domain) {
  return type + "." + domain + ".";
}

// avahi_service_name_join escapes dots and backslashes inside the instance name. If joining fails,
// the parts are concatenated unescaped instead. Either way the result ends with a dot.
std::string full_service_name(const char* name, const char* type, const char* domain) {
  char buffer[AVAHI_DOMAIN_NAME_MAX];
  if (avahi_service_name_join(buffer, sizeof buffer, name, type, domain) < 0) {
    return std::string(name) + "." + type + "." + domain + ".";
  }
  std::string out(buffer);
  if (out.empty() || out.back() != '.') out += '.';
  return out;
}

// Empty items are skipped. An item without '=' becomes a key with no value, and "a=" becomes key
// "a" with the empty value. Only the first '=' splits, so "k=v=w" gives key "k" and value "v=w".
std::vector<TxtProperty> read_txt(AvahiStringList* list) {
  std::vector<TxtProperty> out;
  for (AvahiStringList* item = list; item; item = avahi_string_list_get_next(item)) {
    std::string_view bytes(reinterpret_cast<const char*>(avahi_string_list_get_text(item)),
                           avahi_string_list_get_size(item));
    if (bytes.empty()) continue;
    size_t eq = bytes.find('=');
    if (eq == std::string_view::npos) {
      out.push_back({std::string(bytes), std::nullopt});
    } else {
      out.push_back({std::string(bytes.substr(0, eq)), std::string(bytes.substr(eq + 1))});
    }
  }
  // avahi keeps its lists newest first; hand them on in record order.
  return {out.rbegin(), out.rend()};
}

// Address lookup steps of one resolution: an IPv4 address first, then any
// IPv6 one, and finally the service without an address at all.
enum class ResolveStage { Ipv4, Ipv6, NoAddress };

}  // namespace

// Every avahi object it creates is freed by close_everything or the destructor. Objects reach the
// callbacks only through the raw pointers passed as userdata.
class AvahiResponder final : public MdnsResponder {
 public:
  AvahiResponder() = default;
  ~AvahiResponder() override;

  Status start();
  Status register_service(const ServiceDescription& service) override;
  Result<BrowseReceiver> browse(const std::string& service_type) override;
  Status shutdown() override;

 private:
  // The same instance name seen on two interfaces or protocols gives two keys, each browsed and
  // resolved on its own. The defaulted comparison orders the keys for the set and map below.
  struct ServiceKey {
    AvahiIfIndex interface;
    AvahiProtocol protocol;
    std::string name;
    std::string domain;
    auto operator<=>(const ServiceKey&) const = default;
  };
  struct Resolution;
  // Owned by browses_ through unique_ptr. Its address is the browser's userdata, so the browser
  // must be freed before the object is destroyed, as close_everything does.
  struct TypeBrowse {
    AvahiResponder* owner = nullptr;
    std::string type, domain;
    AvahiServiceBrowser* browser = nullptr;
    std::vector<std::shared_ptr<BrowseQueue>> subscribers;
    // Services announced right now: added on NEW, erased on REMOVE. It decides whether a failed
    // resolution goes on to its next stage.
    std::set<ServiceKey> known;
    // At most one live resolution per service; callers check contains before start_resolution,
    // which would overwrite the slot.
    std::map<ServiceKey, Resolution*> resolving;
  };
  // Allocated with new and owned through TypeBrowse::resolving. finish_resolution or
  // close_everything frees it. Its address is the resolver's userdata.
  struct Resolution {
    TypeBrowse* browse = nullptr;
    ServiceKey key;
    ResolveStage stage = ResolveStage::Ipv4;
    AvahiServiceResolver* resolver = nullptr;
  };

  // All below run with the poll lock held (avahi callbacks hold it already).
  void publish(TypeBrowse& browse, const BrowseEvent& event);
  void start_resolution(TypeBrowse& browse, const ServiceKey& key, ResolveStage stage);
  void finish_resolution(Resolution* resolution);
  void close_everything();

  static void on_client(AvahiClient* client, AvahiClientState state, void* self);
  static void on_group(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self);
  static void on_browse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                        AvahiBrowserEvent event, const char* name, const char* type,
                        const char* domain, AvahiLookupResultFlags, void* data);
  static void on_resolve(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol,
                         AvahiResolverEvent event, const char* name, const char* type,
                         const char* domain, const char* host_name, const AvahiAddress* address,
                         uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* data);

  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  // Set only once the event thread runs. It tells shutdown whether to stop that thread and tells
  // on_client whether a failure arrived after creation.
  bool poll_running_ = false;
  // Once set, register_service and browse refuse, and shutdown does nothing more.
  bool shut_down_ = false;
  std::vector<AvahiEntryGroup*> groups_;
  std::map<std::string, std::unique_ptr<TypeBrowse>> browses_;  // by full type text

  friend Result<std::shared_ptr<MdnsResponder>> create_avahi_responder();
};

namespace {
// Holds the threaded poll's lock for its scope. Avahi callbacks already hold that lock on the
// event thread, so code running inside a callback must not build one.
class PollLock {
 public:
  explicit PollLock(AvahiThreadedPoll* poll) : poll_(poll) { avahi_threaded_poll_lock(poll_); }
  ~PollLock() { avahi_threaded_poll_unlock(poll_); }
  PollLock(const PollLock&) = delete;
  PollLock& operator=(const PollLock&) = delete;

 private:
  AvahiThreadedPoll* poll_;
};
}  // namespace

// On a failed start the responder is dropped at once, and its destructor frees whatever start had
// created.
Result<std::shared_ptr<MdnsResponder>> create_avahi_responder() {
  auto responder = std::make_shared<AvahiResponder>();
  Status started = responder->start();
  if (!started) return std::move(started).take_error();
  return std::shared_ptr<MdnsResponder>(std::move(responder));
}

Status AvahiResponder::start() {
  poll_ = avahi_threaded_poll_new();
  if (!poll_) return fail(avahi_strerror(AVAHI_ERR_NO_MEMORY));
  int error = 0;
  // Without AVAHI_CLIENT_NO_FAIL, creation fails at once when no daemon runs.
  client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0),
                             &AvahiResponder::on_client, this, &error);
  if (!client_) return fail(avahi_strerror(error));
  if (avahi_threaded_poll_start(poll_) < 0) return fail("Failed to start the mDNS event thread");
  poll_running_ = true;
  return {};
}

// shutdown stops the event thread first, so no callback can run while the client and the poll are
// freed. The client goes before the poll it runs on.
AvahiResponder::~AvahiResponder() {
  (void)shutdown();
  if (client_) avahi_client_free(client_);
  if (poll_) avahi_threaded_poll_free(poll_);
}

// Each successful call adds one committed entry group to groups_, kept until shutdown. There is no
// way to withdraw a single registration.
Status AvahiResponder::register_service(const ServiceDescription& service) {
  PollLock lock(poll_);
  if (shut_down_ || !client_) return fail("The mDNS responder is shut down");

  TypeAndDomain type = split_service_type(service.service_type);
  std::string host = strip_trailing_dot(service.host_name);

  // From here on, refuse frees the group before returning, so a failed registration leaves no
  // half-filled group behind.
  AvahiEntryGroup* group = avahi_entry_group_new(client_, &AvahiResponder::on_group, this);
  if (!group) return fail(avahi_strerror(avahi_client_errno(client_)));
  auto refuse = [&](int code) {
    avahi_entry_group_free(group);
    return fail(avahi_strerror(code));
  };

  // The daemon announces its own host name with its addresses already; a
  // second address record under that name would only collide with it.
  const char* own_host = avahi_client_get_host_name_fqdn(client_);
  // avahi reports its own host name without a trailing dot, and host has had its dot stripped, so
  // the two compare like for like.
  if (!own_host || std::string_view(own_host) != host) {
    AvahiAddress address;
    if (!avahi_address_parse(service.address.c_str(), AVAHI_PROTO_UNSPEC, &address)) {
      return refuse(AVAHI_ERR_INVALID_ADDRESS);
    }
    // No reverse (PTR in in-addr.arpa) record: the daemon owns the one of this
    // address for its own host name.
    int r = avahi_entry_group_add_address(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                          AVAHI_PUBLISH_NO_REVERSE, host.c_str(), &address);
    if (r < 0) return refuse(r);
  }

  AvahiStringList* txt = nullptr;
  for (const TxtProperty& property : service.txt) {
    // Values go in as arbitrary bytes, so they may contain '=' or non-text bytes. Properties
    // without a value become a bare key.
    if (property.value) {
      txt = avahi_string_list_add_pair_arbitrary(
          txt, property.key.c_str(), reinterpret_cast<const uint8_t*>(property.value->data()),
          property.value->size());
    } else {
      txt = avahi_string_list_add(txt, property.key.c_str());
    }
  }
  int r = avahi_entry_group_add_service_strlst(
      group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
      service.instance_name.c_str(), type.type.c_str(), type.domain.c_str(), host.c_str(),
      service.port, txt);
  avahi_string_list_free(txt);
  if (r < 0) return refuse(r);

  // The record lifetimes are the daemon's defaults, which are the ones asked
  // for: 120 s for address and SRV records, 4500 s for PTR and TXT records.
  r = avahi_entry_group_commit(group);
  if (r < 0) return refuse(r);
  // Success here means only that the commit was accepted. A later name collision or failure
  // arrives through on_group and is only logged.
  groups_.push_back(group);
  return {};
}

// The first call for a type creates its browser, and later calls join it. Each new queue gets
// SearchStarted before any other event.
Result<BrowseReceiver> AvahiResponder::browse(const std::string& service_type) {
  PollLock lock(poll_);
  if (shut_down_ || !client_) return fail("The mDNS responder is shut down");

  TypeAndDomain type = split_service_type(service_type);
  std::string key = full_type_text(type.type, type.domain);
  auto queue = std::make_shared<BrowseQueue>();
  queue->push(event::SearchStarted{key});

  auto found = browses_.find(key);
  if (found == browses_.end()) {
    auto browse = std::make_unique<TypeBrowse>();
    browse->owner = this;
    browse->type = type.type;
    browse->domain = type.domain;
    browse->browser = avahi_service_browser_new(
        client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, browse->type.c_str(),
        browse->domain.c_str(), AvahiLookupFlags(0), &AvahiResponder::on_browse, browse.get());
    // On failure the unique_ptr frees the TypeBrowse and nothing is stored, so the next call for
    // this type tries again.
    if (!browse->browser) return fail(avahi_strerror(avahi_client_errno(client_)));
    browse->subscribers.push_back(queue);
    browses_.emplace(key, std::move(browse));
  } else {
    // The type is browsed already: the new stream learns the services known so
    // far, and all of them are resolved again so that every live stream hears
    // that they are still there.
    TypeBrowse& browse = *found->second;
    for (const ServiceKey& service : browse.known) {
      queue->push(event::ServiceFound{
          key, full_service_name(service.name.c_str(), browse.type.c_str(), service.domain.c_str())});
    }
    // The new queue joins before the resolutions start, so it also hears results of resolutions
    // already in flight, which are not duplicated.
    browse.subscribers.push_back(queue);
    for (const ServiceKey& service : browse.known) {
      if (!browse.resolving.contains(service)) start_resolution(browse, service, ResolveStage::Ipv4);
    }
  }
  return BrowseReceiver(std::move(queue));
}

Status AvahiResponder::shutdown() {
  {
    // poll_ is null only when start failed at its first step, and then there is nothing to lock or
    // free.
    if (!poll_) return {};
    PollLock lock(poll_);
    if (shut_down_) return {};
    shut_down_ = true;
    close_everything();
  }
  // Stopped after the lock is released, because stopping waits for the event thread, which may be
  // waiting for that same lock.
  if (poll_running_) {
    avahi_threaded_poll_stop(poll_);
    poll_running_ = false;
  }
  return {};
}

// Each resolver is freed before its Resolution, and the browser before the TypeBrowse that is its
// userdata, so no callback sees freed memory. Closing the queues ends every receiver's stream.
void AvahiResponder::close_everything() {
  for (auto& [key, browse] : browses_) {
    for (auto& [service, resolution] : browse->resolving) {
      if (resolution->resolver) avahi_service_resolver_free(resolution->resolver);
      delete resolution;
    }
    browse->resolving.clear();
    if (browse->browser) avahi_service_browser_free(browse->browser);
    browse->browser = nullptr;
    for (auto& queue : browse->subscribers) queue->close();
    browse->subscribers.clear();
  }
  browses_.clear();
  // Freeing a group withdraws its records: the daemon sends the goodbyes.
  for (AvahiEntryGroup* group : groups_) avahi_entry_group_free(group);
  groups_.clear();
}

// A queue whose push fails is dropped from subscribers, so it gets no later events.
void AvahiResponder::publish(TypeBrowse& browse, const BrowseEvent& event) {
  auto& subscribers = browse.subscribers;
  std::erase_if(subscribers, [&](const std::shared_ptr<BrowseQueue>& queue) {
    return !queue->push(event);
  });
}

// Ipv4 asks for an INET address, Ipv6 for an INET6 one, and NoAddress sets
// AVAHI_LOOKUP_NO_ADDRESS, resolving host, port and TXT only. If the resolver cannot be created,
// it is logged and the service gets no further resolution until a NEW event or a new browse call.
void AvahiResponder::start_resolution(TypeBrowse& browse, const ServiceKey& key,
                                      ResolveStage stage) {
  auto* resolution = new Resolution{&browse, key, stage, nullptr};
  AvahiProtocol address_protocol = stage == ResolveStage::Ipv6 ? AVAHI_PROTO_INET6
                                                               : AVAHI_PROTO_INET;
  AvahiLookupFlags flags =
      stage == ResolveStage::NoAddress ? AVAHI_LOOKUP_NO_ADDRESS : AvahiLookupFlags(0);
  resolution->resolver = avahi_service_resolver_new(
      client_, key.interface, key.protocol, key.name.c_str(), browse.type.c_str(),
      key.domain.c_str(), address_protocol, flags, &AvahiResponder::on_resolve, resolution);
  if (!resolution->resolver) {
    log::get(log::MDNS)->warn("Failed to resolve mDNS service {}: {}", key.name,
                              avahi_strerror(avahi_client_errno(client_)));
    delete resolution;
    return;
  }
  browse.resolving[key] = resolution;
}

// The caller must copy any field it still needs first, as on_resolve does with key and stage.
void AvahiResponder::finish_resolution(Resolution* resolution) {
  resolution->browse->resolving.erase(resolution->key);
  avahi_service_resolver_free(resolution->resolver);
  delete resolution;
}

// Only a failure after start is handled. The queues are closed and dropped, but the browsers,
// resolvers and groups stay allocated until shutdown.
void AvahiResponder::on_client(AvahiClient* client, AvahiClientState state, void* self) {
  auto* responder = static_cast<AvahiResponder*>(self);
  // During creation the failure is reported by avahi_client_new itself.
  if (state != AVAHI_CLIENT_FAILURE || !responder->poll_running_) return;
  // The daemon went away: nothing more will arrive, so the streams end.
  log::get(log::MDNS)->warn("The mDNS daemon connection failed: {}",
                            avahi_strerror(avahi_client_errno(client)));
  for (auto& [key, browse] : responder->browses_) {
    for (auto& queue : browse->subscribers) queue->close();
    browse->subscribers.clear();
  }
}

void AvahiResponder::on_group(AvahiEntryGroup* group, AvahiEntryGroupState state, void*) {
  if (state == AVAHI_ENTRY_GROUP_COLLISION) {
    // Another host owns the name: the daemon withdrew the records. There is no
    // renaming; the device is simply not announced.
    log::get(log::MDNS)->error("Failed to register mDNS service: {}",
                               avahi_strerror(AVAHI_ERR_COLLISION));
  } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
    log::get(log::MDNS)->error(
        "Failed to register mDNS service: {}",
        avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
  }
}

// A repeated NEW for a known key leaves the set unchanged and starts no second resolution while
// one is in flight.
void AvahiResponder::on_browse(AvahiServiceBrowser*, AvahiIfIndex interface,
                               AvahiProtocol protocol, AvahiBrowserEvent event, const char* name,
                               const char* type, const char* domain, AvahiLookupResultFlags,
                               void* data) {
  auto& browse = *static_cast<TypeBrowse*>(data);
  AvahiResponder& self = *browse.owner;
  std::string type_text = full_type_text(browse.type, browse.domain);
  switch (event) {
    case AVAHI_BROWSER_NEW: {
      ServiceKey key{interface, protocol, name, domain};
      browse.known.insert(key);
      self.publish(browse, event::ServiceFound{type_text, full_service_name(name, type, domain)});
      if (!browse.resolving.contains(key)) self.start_resolution(browse, key, ResolveStage::Ipv4);
      break;
    }
    case AVAHI_BROWSER_REMOVE: {
      ServiceKey key{interface, protocol, name, domain};
      browse.known.erase(key);
      // The in-flight resolution is cancelled before ServiceRemoved is published, so no
      // ServiceResolved for this key follows the removal.
      if (auto it = browse.resolving.find(key); it != browse.resolving.end()) {
        self.finish_resolution(it->second);
      }
      self.publish(browse, event::ServiceRemoved{type_text, full_service_name(name, type, domain)});
      break;
    }
    // Only logged: the subscribers stay open and the known services are kept.
    case AVAHI_BROWSER_FAILURE:
      log::get(log::MDNS)->warn("mDNS browse of {} failed: {}", type_text,
                                avahi_strerror(avahi_client_errno(self.client_)));
      break;
    case AVAHI_BROWSER_ALL_FOR_NOW:
    case AVAHI_BROWSER_CACHE_EXHAUSTED:
      break;
  }
}

// Every callback ends this resolution. A failure moves it to the next stage, so Ipv4, then Ipv6,
// then NoAddress. A failure at NoAddress publishes nothing.
void AvahiResponder::on_resolve(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol,
                                AvahiResolverEvent event, const char* name, const char* type,
                                const char* domain, const char* host_name,
                                const AvahiAddress* address, uint16_t port, AvahiStringList* txt,
                                AvahiLookupResultFlags, void* data) {
  auto* resolution = static_cast<Resolution*>(data);
  TypeBrowse& browse = *resolution->browse;
  AvahiResponder& self = *browse.owner;

  if (event != AVAHI_RESOLVER_FOUND) {
    // No address of this family (or no answer at all): try the next step, as
    // long as the service is still announced.
    ServiceKey key = resolution->key;
    ResolveStage stage = resolution->stage;
    self.finish_resolution(resolution);
    // A service removed while this resolution ran gets no further stage.
    if (!browse.known.contains(key)) return;
    if (stage == ResolveStage::Ipv4) self.start_resolution(browse, key, ResolveStage::Ipv6);
    else if (stage == ResolveStage::Ipv6) self.start_resolution(browse, key, ResolveStage::NoAddress);
    return;
  }

  event::ServiceResolved resolved;
  resolved.full_name = full_service_name(name, type, domain);
  resolved.host_name = host_name ? host_name : "";
  // In the NoAddress stage any address given is ignored. Otherwise the address is flagged as IPv4
  // when its protocol is INET.
  if (address && resolution->stage != ResolveStage::NoAddress) {
    char text[AVAHI_ADDRESS_STR_MAX];
    avahi_address_snprint(text, sizeof text, address);
    resolved.addresses.push_back({address->proto == AVAHI_PROTO_INET, text});
  }
  resolved.port = port;
  resolved.txt = read_txt(txt);
  // The service stays in known after this, so a later browse call for the type resolves it again
  // and republishes it.
  self.finish_resolution(resolution);
  self.publish(browse, std::move(resolved));
}

}  // namespace quillet::mdns
