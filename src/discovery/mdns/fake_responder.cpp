#include "discovery/mdns/fake_responder.h"

#include <algorithm>

namespace quillet::mdns {
namespace {

// Counts the queues whose receiver side is still held by someone.
size_t with_receiver(const std::vector<std::shared_ptr<BrowseQueue>>& queues) {
  return static_cast<size_t>(std::count_if(queues.begin(), queues.end(),
                                           [](const auto& q) { return q->receiver_alive(); }));
}

}  // namespace

Status FakeMdnsResponder::register_service(const ServiceDescription& service) {
  std::lock_guard lock(mutex_);
  if (shut_down_) return fail("The mDNS responder is shut down");
  if (!registration_error_.empty()) return fail(registration_error_);
  registered_.push_back(service);
  return {};
}

// The request is recorded before the shut-down and error checks, so refused calls still appear in
// browse_requests.
Result<BrowseReceiver> FakeMdnsResponder::browse(const std::string& service_type) {
  std::lock_guard lock(mutex_);
  browse_requests_.push_back(service_type);
  if (shut_down_) return fail("The mDNS responder is shut down");
  if (!browse_error_.empty()) return fail(browse_error_);
  auto queue = std::make_shared<BrowseQueue>();
  streams_.push_back(queue);
  given_.push_back(queue);
  return BrowseReceiver(queue);
}

// A second call does nothing. given_ is left as it is, so open_receivers still counts receivers
// that are now closed.
Status FakeMdnsResponder::shutdown() {
  std::lock_guard lock(mutex_);
  if (shut_down_) return {};
  shut_down_ = true;
  for (auto& queue : streams_) queue->close();
  streams_.clear();
  return {};
}

size_t FakeMdnsResponder::deliver(const BrowseEvent& event) {
  std::lock_guard lock(mutex_);
  // Queues that refuse the push leave streams_. What remains is exactly the queues that took the
  // event.
  std::erase_if(streams_, [&](const auto& queue) { return !queue->push(event); });
  return streams_.size();
}

void FakeMdnsResponder::close_streams() {
  std::lock_guard lock(mutex_);
  for (auto& queue : streams_) queue->close();
  streams_.clear();
}

std::vector<ServiceDescription> FakeMdnsResponder::registered() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

std::vector<std::string> FakeMdnsResponder::browse_requests() const {
  std::lock_guard lock(mutex_);
  return browse_requests_;
}

size_t FakeMdnsResponder::live_streams() const {
  std::lock_guard lock(mutex_);
  return with_receiver(streams_);
}

size_t FakeMdnsResponder::open_receivers() const {
  std::lock_guard lock(mutex_);
  return with_receiver(given_);
}

bool FakeMdnsResponder::is_shut_down() const {
  std::lock_guard lock(mutex_);
  return shut_down_;
}

}  // namespace quillet::mdns
