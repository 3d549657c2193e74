#include "updater/curl_library.h"

#include <dlfcn.h>

#include <string>

namespace quillet::updater::http {
namespace {

// The library's run-time name: its binary interface has kept the number 4.
constexpr const char* kSoname = "libcurl.so.4";

template <class Function>
bool resolve(void* handle, const char* name, Function& into) {
  into = reinterpret_cast<Function>(::dlsym(handle, name));
  return into != nullptr;
}

Result<CurlLibrary> load() {
  void* handle = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return fail(std::string("cannot load ") + kSoname + ": " + ::dlerror());
  CurlLibrary curl;
  decltype(&curl_global_init) global_init = nullptr;
  bool complete = resolve(handle, "curl_global_init", global_init) &&
                  resolve(handle, "curl_easy_init", curl.easy_init) &&
                  resolve(handle, "curl_easy_setopt", curl.easy_setopt) &&
                  resolve(handle, "curl_easy_perform", curl.easy_perform) &&
                  resolve(handle, "curl_easy_getinfo", curl.easy_getinfo) &&
                  resolve(handle, "curl_easy_cleanup", curl.easy_cleanup) &&
                  resolve(handle, "curl_easy_strerror", curl.easy_strerror) &&
                  resolve(handle, "curl_slist_append", curl.slist_append) &&
                  resolve(handle, "curl_slist_free_all", curl.slist_free_all);
  if (!complete) return fail(std::string(kSoname) + " lacks a call: " + ::dlerror());
  global_init(CURL_GLOBAL_DEFAULT);
  return curl;
}

}  // namespace

Result<const CurlLibrary*> curl_library() {
  static const Result<CurlLibrary> loaded = load();
  if (!loaded) return fail(loaded.error());
  return &*loaded;
}

}  // namespace quillet::updater::http
