/*
 * Builds the update check's JSON body, posts it to the update service and keeps the release in the
 * answer as the pending update. Separately, it probes connectivity by resolving the probe host and
 * trying a TCP connection to port 443 on each address in turn. Both print what they do on standard
 * output.
 */
#include "updater/update_check.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "context/app_context.h"
#include "json/json.h"
#include "updater/endpoints.h"
#include "updater/http.h"
#include "updater/stdout_line.h"
#include "updater/pending_update.h"

namespace quillet::updater {
namespace {

constexpr const char* kPlatform = "WINDOWS";

// One connection attempt with a deadline; true when it is established.
bool connect_within(const addrinfo& address, int timeout_ms) {
  // Non-blocking, so connect returns at once and poll bounds the wait.
  int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    address.ai_protocol);
  if (fd < 0) return false;
  bool connected = false;
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
    connected = true;
  } else if (errno == EINPROGRESS) {
    pollfd waiting{fd, POLLOUT, 0};
    // poll answers 1 once the socket is writable, that is, once the attempt has ended; SO_ERROR
    // then tells success (0) from failure.
    if (::poll(&waiting, 1, timeout_ms) == 1) {
      int error = 0;
      socklen_t length = sizeof error;
      connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
  }
  ::close(fd);
  return connected;
}

}  // namespace

std::string version_code(std::string_view version) {
  std::string code;
  for (char c : version) {
    if (c != '.') code.push_back(c);
  }
  return code;
}

std::string update_check_body(std::string_view version) {
  std::string body;
  json::ObjectWriter writer(body);
  writer.field("origin", context::PRODUCT_NAME)
      .field("platform", kPlatform)
      .field("version_code", version_code(version));
  writer.end();
  return body;
}

Result<std::optional<records::UpdateInfo>> check_for_update() {
  std::string version = context::VERSION;
  std::string url = update_check_url();
  print_line("Checking update on: " + url);
  print_line("Checking update for: Version:" + version_code(version) + " Platform:" + kPlatform +
             " Origin:" + context::PRODUCT_NAME);

  auto response = http::post_json(url, update_check_body(version));
  if (!response) return std::move(response).take_error();
  // Any status outside 200..299, such as 404, is taken as no update and returns before the slot is
  // written.
  if (response->head.status < 200 || response->head.status > 299) {
    return std::optional<records::UpdateInfo>();  // no update; the pending one stays
  }
  auto answer = records::parse_api_response(response->body);
  if (!answer) return std::move(answer).take_error();
  // info wins over data when the answer carries both.
  std::optional<records::UpdateInfo> update = answer->info ? answer->info : answer->data;
  // Stored even when empty, so an answer with neither field clears an earlier pending update.
  set_pending_update(update);
  return update;
}

bool check_online() {
  std::string host = online_probe_host();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), "443", &hints, &found) != 0) {
    print_line("checkOnline: DNS resolution failed for " + host + ":443");
    return false;
  }
  bool online = false;
  // Stops at the first address that connects; with three addresses that all time out, the probe
  // can take about 9 seconds.
  for (addrinfo* address = found; address && !online; address = address->ai_next) {
    online = connect_within(*address, 3000);
  }
  ::freeaddrinfo(found);
  if (!online) print_line("checkOnline: TCP connection to " + host + ":443 failed");
  return online;
}

}  // namespace quillet::updater
