/*
 * Carries out the one-line exchanges that open a peer contact. read_first_line races a line read
 * against a timer and sorts the result into a parsed message, an unreadable line or nothing.
 * device_from_ping builds the device record that a discovery probe reports. make_decision_channel
 * pairs a sender with a one-slot queue, and a waiting handshake pops the user's answer from that
 * queue.
 */
#include "transfer/connection/handshake.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "transfer/wire/framing.h"
#include "transfer/wire/line_text.h"
#include "transfer/connection/server.h"

namespace quillet::transfer::tcp {

using namespace asio::experimental::awaitable_operators;

asio::awaitable<FirstLineResult> read_first_line(asio::ip::tcp::socket& socket,
                                                 LineReader& reader,
                                                 std::chrono::steady_clock::duration limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  std::string line;
  // Whichever operation finishes first cancels the other; index 0 means the read finished, and it
  // carries the read's status.
  auto raced = co_await (reader.read_line(socket, line) ||
                         timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
  FirstLineResult result;
  if (raced.index() != 0) co_return result;  // the limit passed
  switch (std::get<0>(raced)) {
    case LineReader::Status::Eof:
    case LineReader::Status::Error:
      co_return result;
    case LineReader::Status::TooLong:
      result.outcome = FirstLine::Unreadable;
      co_return result;
    case LineReader::Status::Line:
      break;
  }
  if (!is_valid_utf8(line)) co_return result;  // a read error, like the stream's
  std::string error;
  std::string_view trimmed;
  // A blank or refused line ends as Unreadable, like a too-long one, so callers can tell a line
  // that came from silence.
  if (parse_line(line, result.msg, error, trimmed) == LineParse::Message) {
    result.outcome = FirstLine::Message;
  } else {
    result.outcome = FirstLine::Unreadable;
  }
  co_return result;
}

records::DeviceInfo device_from_ping(const records::DiscoveryPing& ping, const std::string& ip) {
  records::DeviceInfo device;
  // Precondition: ping.name is set; the server checks it before calling.
  const std::string& name = *ping.name;
  if (ping.device_id && !ping.device_id->empty()) {
    device.id = *ping.device_id;
  } else {
    std::string spaced = name;
    std::replace(spaced.begin(), spaced.end(), ' ', '_');
    device.id = spaced + "_" + ip;
  }
  device.name = name;
  device.os = ping.os.value_or("Unknown");
  // Lower-cased in the Unicode sense (root locale) before the search.
  std::string lowered;
  icu::UnicodeString::fromUTF8(device.os).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
  // A plain substring match, so "Android 14" and "iOS 17" are Mobile; any other os, "Unknown"
  // included, is Desktop.
  bool mobile = lowered.find("android") != std::string::npos ||
                lowered.find("ios") != std::string::npos;
  device.platform = mobile ? "Mobile" : "Desktop";
  device.ip = ip;
  device.port = ping.port.value_or(kTransferPort);
  device.mac = ping.mac.value_or("Unknown MAC");
  return device;
}

DecisionChannel make_decision_channel(const asio::any_io_executor& executor) {
  auto signal = std::make_shared<Signal>(executor);
  // Capacity 1 holds the single decision, so answer_request's try_send of it never has to wait.
  auto queue = std::make_shared<AsyncQueue<ConnectionDecision>>(executor, 1, signal);
  return DecisionChannel{DecisionSender(queue), queue};
}

}  // namespace quillet::transfer::tcp
