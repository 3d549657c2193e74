#pragma once
// An in-memory responder for unit tests: it records what is registered and
// browsed, and the test delivers browse events to the live streams by hand.

#include <mutex>
#include <string>
#include <vector>

#include "discovery/mdns/responder.h"

namespace quillet::mdns {

class FakeMdnsResponder final : public MdnsResponder {
 public:
  Status register_service(const ServiceDescription& service) override;
  Result<BrowseReceiver> browse(const std::string& service_type) override;
  Status shutdown() override;

  // Test controls.
  void fail_registration(std::string error) { registration_error_ = std::move(error); }
  void fail_browse(std::string error) { browse_error_ = std::move(error); }
  // Delivers the event to every live stream; answers how many took it.
  size_t deliver(const BrowseEvent& event);
  // Ends every stream as a shutdown would, without marking the responder shut.
  void close_streams();

  std::vector<ServiceDescription> registered() const;
  std::vector<std::string> browse_requests() const;
  size_t live_streams() const;
  // The receivers of every stream given so far, closed ones too, that their
  // holder has not dropped yet.
  size_t open_receivers() const;
  bool is_shut_down() const;

 private:
  mutable std::mutex mutex_;
  std::string registration_error_, browse_error_;
  std::vector<ServiceDescription> registered_;
  std::vector<std::string> browse_requests_;
  std::vector<std::shared_ptr<BrowseQueue>> streams_;
  std::vector<std::shared_ptr<BrowseQueue>> given_;
  bool shut_down_ = false;
};

}  // namespace quillet::mdns
