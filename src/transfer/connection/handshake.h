#pragma once
// Pieces shared by the two single-line exchanges that open a connection (the
// answering side's first line, the requesting side's answer) and by the probe
// answer: reading one line within a time limit through a small buffered
// reader, the device a probe reports, and the one-shot channel that carries
// the user's decision to a waiting handshake.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "records/front_end_records.h"
#include "records/transfer_msg.h"
#include "transfer/wire/line_reader.h"
#include "transfer/session/registry.h"

namespace quillet::transfer::tcp {

enum class FirstLine {
  Message,     // one message was read
  NoLine,      // the limit passed, reading failed (bytes that are not UTF-8 included),
               // or the stream ended before any byte
  Unreadable,  // a line came but is no message (blank, refused, or too long)
};

struct FirstLineResult {
  FirstLine outcome = FirstLine::NoLine;
  std::optional<records::TransferMsg> msg;
};

// Reads one line through `reader` within `limit` (from the start of the read)
// and parses it.
asio::awaitable<FirstLineResult> read_first_line(asio::ip::tcp::socket& socket,
                                                 LineReader& reader,
                                                 std::chrono::steady_clock::duration limit);

// The device a discovery_ping from `ip` reports (the ping carries a name).
records::DeviceInfo device_from_ping(const records::DiscoveryPing& ping, const std::string& ip);

struct DecisionChannel {
  DecisionSender sender;
  std::shared_ptr<AsyncQueue<ConnectionDecision>> receiver;
};
DecisionChannel make_decision_channel(const asio::any_io_executor& executor);

}  // namespace quillet::transfer::tcp
