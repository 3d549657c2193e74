/*
 * Runs the updater's HTTPS requests through the loaded libcurl table. Each request keeps a
 * Transfer on its stack, and make_easy points curl's header and body callbacks at it. on_header
 * collects lower-cased headers and, for post_json, can end the transfer at the head of a non-2xx
 * answer. on_body reports the head once, then appends each piece to a string or hands it to the
 * Stream handlers. After easy_perform returns, post_json and get turn the Transfer's flags and
 * curl's code into a Response or a StreamError.
 */
#include "updater/http.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "updater/curl_library.h"
#include "updater/endpoints.h"

namespace quillet::updater::http {
namespace {

// Frees the easy handle through the loaded table, because the client reaches curl only through
// that table.
struct CurlDeleter {
  const CurlLibrary* library;
  void operator()(CURL* curl) const { library->easy_cleanup(curl); }
};
using Easy = std::unique_ptr<CURL, CurlDeleter>;

// Leading blanks are only spaces and tabs, but trailing whitespace includes the CR and LF ending
// each header line; for example " text/html\r\n" gives "text/html".
std::string trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(begin, end - begin));
}

// State shared with the callbacks of one transfer.
struct Transfer {
  const CurlLibrary* library = nullptr;
  CURL* curl = nullptr;
  Head head;
  bool head_reported = false;
  const Stream* stream = nullptr;
  std::string* sink = nullptr;  // post_json: the whole body
  // The text of the handler that refused. get checks it before curl's code, because a refusal also
  // makes easy_perform fail.
  std::optional<std::string> handler_error;
  // post_json: an answer outside 2xx ends the transfer at its head, so that
  // its body (which is not looked at) cannot turn it into a failure.
  bool stop_unless_success = false;
  // Set when on_header ends the transfer on purpose, so post_json can tell that stop from a real
  // failure of easy_perform.
  bool stopped_at_head = false;

  // Fills the status from curl and calls on_head at most once: head_reported is set before the
  // handler runs. Returns false only when on_head refused.
  bool report_head() {
    if (head_reported) return true;
    head_reported = true;
    library->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
    if (stream && stream->on_head) {
      Status status = stream->on_head(head);
      if (!status) {
        handler_error = status.error();
        return false;
      }
    }
    return true;
  }
};

// The status of an answer that curl follows to another address.
bool followed_redirect(long status, const Headers& headers) {
  // A redirect status without a location header ends the chain, so it counts as a final answer
  // like any other status.
  bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  return redirect && headers.count("location") > 0;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // Curl passes the blank line ending every head, including interim and redirect heads, so this
  // branch runs once per answer in the chain.
  if (line == "\r\n" || line == "\n") {  // the end of a head
    if (transfer->stop_unless_success) {
      long status = 0;
      transfer->library->easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
      // 1xx heads and followed redirects pass because another head follows them. Only a final
      // non-2xx answer stops here: a 404 sets head.status to 404 and returns 0, which curl treats
      // as a write error.
      bool interim = status >= 100 && status < 200;
      bool success = status >= 200 && status <= 299;
      if (!interim && !success && !followed_redirect(status, transfer->head.headers)) {
        transfer->head.status = status;
        transfer->head_reported = true;
        transfer->stopped_at_head = true;
        return 0;  // ends the transfer here
      }
    }
    return line.size();
  }
  // A new status line starts the head of another answer (after a redirect).
  if (line.rfind("HTTP/", 0) == 0) {
    // Headers of an earlier answer, such as a redirect or a 100 Continue, are dropped so
    // head.headers describes only the latest answer.
    transfer->head.headers.clear();
    return line.size();
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Names are lower-cased to match Head::header lookups, and a repeated name keeps its last
    // value; a line without a colon is skipped.
    transfer->head.headers[name] = trim(line.substr(colon + 1));
  }
  return line.size();
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  // The first body piece proves the head is final, so it is reported here; a refused head stops
  // the transfer before any body is kept.
  if (!transfer->report_head()) return CURL_WRITEFUNC_ERROR;
  // post_json sets sink and get sets stream, so only one of the two branches applies to a
  // transfer.
  if (transfer->sink) {
    transfer->sink->append(data, length);
  } else if (transfer->stream && transfer->stream->on_piece) {
    Status status = transfer->stream->on_piece(std::string_view(data, length));
    if (!status) {
      transfer->handler_error = status.error();
      return CURL_WRITEFUNC_ERROR;
    }
  }
  return length;
}

// Only https is allowed, both for the first request and for redirects. At most 10 redirects are
// followed, and peer and host name are verified. Curl keeps TRANSFER's address and ERROR_BUFFER,
// so both must outlive the returned handle.
Easy make_easy(const CurlLibrary& library, const std::string& url, Transfer& transfer,
               char* error_buffer) {
  Easy easy(library.easy_init(), CurlDeleter{&library});
  CURL* curl = easy.get();
  transfer.library = &library;
  transfer.curl = curl;
  library.easy_setopt(curl, CURLOPT_URL, url.c_str());
  library.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  library.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  library.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  library.easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  library.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  library.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  library.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (auto ca = ca_file()) library.easy_setopt(curl, CURLOPT_CAINFO, ca->c_str());
  library.easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  library.easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  library.easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  library.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  library.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  return easy;
}

std::string describe(const CurlLibrary& library, CURLcode code, const char* error_buffer) {
  // Prefers curl's detailed message in the error buffer over the generic text for the code.
  if (error_buffer && *error_buffer) return error_buffer;
  return library.easy_strerror(code);
}

}  // namespace

bool is_https(std::string_view url) {
  if (url.size() < 8) return false;
  std::string scheme(url.substr(0, 8));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme == "https://";
}

Result<Response> post_json(const std::string& url, const std::string& body) {
  auto library = curl_library();
  if (!library) return fail(library.error());
  const CurlLibrary& curl = **library;
  Transfer transfer;
  Response response;
  transfer.sink = &response.body;
  transfer.stop_unless_success = true;
  char error_buffer[CURL_ERROR_SIZE] = {0};
  Easy easy = make_easy(curl, url, transfer, error_buffer);
  // Curl only references the header list and BODY, so both must stay valid until easy_perform
  // returns; the list is freed right after it.
  curl_slist* headers = curl.slist_append(nullptr, "Content-Type: application/json");
  curl.easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers);
  curl.easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.data());
  // An explicit size makes curl send exactly body.size() bytes instead of stopping at a NUL.
  curl.easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  CURLcode code = curl.easy_perform(easy.get());
  curl.slist_free_all(headers);
  // A deliberate stop also leaves easy_perform with an error code, so it is checked first. The
  // body is emptied and the non-2xx head is returned as a success.
  if (transfer.stopped_at_head) {
    response.head = std::move(transfer.head);
    response.body.clear();
    return response;
  }
  if (code != CURLE_OK) return fail(describe(curl, code, error_buffer));
  // Covers an answer without a body, where on_body never ran; with no stream, report_head cannot
  // refuse here.
  transfer.report_head();
  response.head = std::move(transfer.head);
  return response;
}

std::optional<StreamError> get(const std::string& url, const Stream& stream) {
  auto library = curl_library();
  if (!library) return StreamError{StreamFailure::Library, library.error()};
  const CurlLibrary& curl = **library;
  Transfer transfer;
  transfer.stream = &stream;
  char error_buffer[CURL_ERROR_SIZE] = {0};
  Easy easy = make_easy(curl, url, transfer, error_buffer);
  CURLcode code = curl.easy_perform(easy.get());
  // A handler's refusal takes precedence over curl's code, which is only the write error the
  // refusal caused.
  if (transfer.handler_error) return StreamError{StreamFailure::Handler, *transfer.handler_error};
  if (code != CURLE_OK) {
    // head_reported tells whether body had started: a failure before it is a failed request, a
    // failure after it is a broken-off body.
    StreamFailure kind = transfer.head_reported ? StreamFailure::Body : StreamFailure::Request;
    return StreamError{kind, describe(curl, code, error_buffer)};
  }
  // An empty body: the head is reported at the end.
  if (!transfer.report_head()) {
    // report_head returns false only after setting handler_error, so the empty fallback is not
    // expected to show.
    return StreamError{StreamFailure::Handler, transfer.handler_error.value_or("")};
  }
  return std::nullopt;
}

}  // namespace quillet::updater::http
