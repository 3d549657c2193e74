#pragma once
// libcurl, loaded when the updater first reaches the network rather than with
// the program: together with the TLS, directory and SSH libraries it brings,
// it is most of what the program loads beyond the web view, and neither the
// first page nor anything before the first update check needs it. Since it is
// not linked, a package of the program names it as a dependency of its own
// (docs/packaging.md).

#include <curl/curl.h>

#include <mutex>
#include <optional>
#include <string>

#include "common/result.h"

namespace quillet::updater::http {

// The library's run-time name: its binary interface has kept the number 4.
inline constexpr const char* kCurlSoname = "libcurl.so.4";

// How every error of a library that cannot be loaded or used begins. The
// update pages show such a text as it is: it is no fault of the network.
inline constexpr const char* kLibraryUnavailable = "HTTPS library not available: ";

// The calls of libcurl that the HTTPS client makes.
struct CurlLibrary {
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

// Loads the library by its run-time name through OPEN (dlopen's signature).
// Only a load that succeeded is kept: a failed one (no file descriptor or
// memory to spare at that moment, the package not yet installed) is tried
// again by the next call. Calls from any thread.
class CurlLoader {
 public:
  using Open = void* (*)(const char* soname, int flags);
  explicit CurlLoader(std::string soname, Open open);
  CurlLoader(const CurlLoader&) = delete;
  CurlLoader& operator=(const CurlLoader&) = delete;

  // The library, loaded and globally initialized; a text beginning with
  // kLibraryUnavailable when it cannot be loaded, lacks a call or does not
  // start.
  Result<const CurlLibrary*> get();

 private:
  std::mutex mutex_;
  const std::string soname_;
  const Open open_;
  std::optional<CurlLibrary> loaded_;
};

// The process's loader of kCurlSoname (never destroyed); each failure is also
// logged.
Result<const CurlLibrary*> curl_library();

// Makes curl_library() use LOADER, which outlives that use (tests); null
// gives the process's own back.
void use_curl_loader_for_testing(CurlLoader* loader);

}  // namespace quillet::updater::http
