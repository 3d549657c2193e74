#pragma once
// What a connection's command channel carries to its session.

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "records/transfer_msg.h"

namespace quillet::transfer::tcp {

struct SessionCmd {
  // Write this message to the peer unchanged, as one line.
  struct Send {
    records::TransferMsg msg;
    // Released by the session once it is done with the command (written, or
    // the session ended): lets a caller wait until its line went out.
    std::shared_ptr<void> done = nullptr;
  };
  // Offer these files to the peer.
  struct SendFiles {
    std::string name;  // this device's name as the page gives it
    std::vector<std::string> file_paths;
    std::string transfer_id;
  };
  // Stop the running transfer, both directions.
  struct Cancel {};
  // Tell the peer and end the session.
  struct Disconnect {};

  std::variant<Send, SendFiles, Cancel, Disconnect> v;
};

}  // namespace quillet::transfer::tcp
