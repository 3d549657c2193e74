#pragma once
// libcurl, loaded when the updater first reaches the network rather than with
// the program: together with the TLS, directory and SSH libraries it brings,
// it is most of what the program loads beyond the web view, and neither the
// first page nor anything before the first update check needs it.

#include <curl/curl.h>

#include "common/result.h"

namespace quillet::updater::http {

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

// The library, loaded and globally initialized by the first call (from any
// thread) and kept for the life of the process; the loader's error when it
// cannot be loaded.
Result<const CurlLibrary*> curl_library();

}  // namespace quillet::updater::http
