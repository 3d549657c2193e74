#pragma once
// The HTTPS client of the updater, over libcurl: a JSON POST and a streamed GET.
// Only https addresses are reached; certificates are verified against the
// system's authorities or QUILLET_CA_FILE. No time-out is set.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quillet::updater::http {

// Header names in lower case; the last value of a repeated header.
using Headers = std::map<std::string, std::string>;

struct Head {
  long status = 0;
  Headers headers;
  std::optional<std::string> header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
};

struct Response {
  Head head;
  std::string body;
};

// POSTs BODY with Content-Type application/json and reads the whole answer of
// a 2xx status. An answer with another status (a redirect that is followed
// aside) is given with its head alone: its body is not read. Errors are the
// client's description of a transport, TLS or read failure, or the loader's
// (beginning with kLibraryUnavailable of curl_library.h) when the library is
// not there.
Result<Response> post_json(const std::string& url, const std::string& body);

// What a streamed GET reports. on_head is called once, when the answer's head
// has arrived (before the first piece); on_piece for every piece of the body.
// Either returns an error text to stop the transfer with that error.
struct Stream {
  std::function<Status(const Head&)> on_head;
  std::function<Status(std::string_view piece)> on_piece;
};

enum class StreamFailure {
  Library,  // the HTTPS library could not be loaded: nothing was sent
  Request,  // the request could not be made or no head arrived
  Body,     // the body broke off after the head
  Handler,  // a handler stopped it
};

struct StreamError {
  StreamFailure kind;
  std::string message;  // the handler's text, or the client's description
};

// GETs URL (following https redirects). Answers the head on success.
std::optional<StreamError> get(const std::string& url, const Stream& stream);

// The scheme test the downloads apply before any request.
bool is_https(std::string_view url);

}  // namespace quillet::updater::http
