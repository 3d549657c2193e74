/*
 * Resolves libcurl at run time instead of at link time. A CurlLoader opens the shared object
 * through its injectable open function, looks up each call the HTTPS client uses into a
 * CurlLibrary, runs the global initialization, and keeps the table only when all three steps
 * succeeded. curl_library() sends every caller to one process-wide loader, or to a test loader set
 * with use_curl_loader_for_testing, and logs each failure. The loader's mutex makes concurrent
 * first calls load once; later calls get the kept table.
 */
#include "updater/curl_library.h"

#include <dlfcn.h>

#include <atomic>

#include "platform/log.h"

namespace quillet::updater::http {
namespace {

// Casts the symbol's address to the pointer type of INTO and reports whether the name was found; a
// missing name leaves INTO null.
template <class Function>
bool resolve(void* handle, const char* name, Function& into) {
  into = reinterpret_cast<Function>(::dlsym(handle, name));
  return into != nullptr;
}

std::atomic<CurlLoader*> loader_for_testing{nullptr};

std::string dl_error() {
  const char* text = ::dlerror();
  return text ? text : "unknown loader error";
}

}  // namespace

CurlLoader::CurlLoader(std::string soname, Open open) : soname_(std::move(soname)), open_(open) {}

Result<const CurlLibrary*> CurlLoader::get() {
  std::lock_guard lock(mutex_);
  // A kept table means open, lookup and initialization all succeeded earlier, so it is handed out
  // without reopening.
  if (loaded_) return &*loaded_;

  void* handle = open_(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // The loader's text names the file it missed, which is not always this
    // one (a library it needs may be the one missing).
    std::string why = dl_error();
    // The soname is put in front only when the text does not already start with "<soname>:", so a
    // message about a missing dependency still says which library was being loaded.
    if (why.rfind(soname_ + ":", 0) != 0) why = soname_ + ": " + why;
    return fail(kLibraryUnavailable + why);
  }
  CurlLibrary curl;
  decltype(&curl_global_init) global_init = nullptr;
  // The && chain stops at the first missing name, so the dl_error text below describes that name.
  bool complete = resolve(handle, "curl_global_init", global_init) &&
                  resolve(handle, "curl_easy_init", curl.easy_init) &&
                  resolve(handle, "curl_easy_setopt", curl.easy_setopt) &&
                  resolve(handle, "curl_easy_perform", curl.easy_perform) &&
                  resolve(handle, "curl_easy_getinfo", curl.easy_getinfo) &&
                  resolve(handle, "curl_easy_cleanup", curl.easy_cleanup) &&
                  resolve(handle, "curl_easy_strerror", curl.easy_strerror) &&
                  resolve(handle, "curl_slist_append", curl.slist_append) &&
                  resolve(handle, "curl_slist_free_all", curl.slist_free_all);
  if (!complete) {
    std::string why = soname_ + " lacks a call: " + dl_error();
    ::dlclose(handle);
    return fail(kLibraryUnavailable + why);
  }
  if (CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    std::string why = soname_ + " did not start: " + curl.easy_strerror(code);
    ::dlclose(handle);
    return fail(kLibraryUnavailable + why);
  }
  // Stored only after initialization succeeded; every failure after the open closes the handle and
  // leaves loaded_ empty, so the next get() tries again.
  loaded_ = curl;
  return &*loaded_;
}

Result<const CurlLibrary*> curl_library() {
  // Allocated and never deleted, so no destructor runs for it at exit.
  static CurlLoader& process_loader = *new CurlLoader(kCurlSoname, &::dlopen);
  CurlLoader* chosen = loader_for_testing.load();
  auto library = (chosen ? *chosen : process_loader).get();
  if (!library) log::get(log::UPDATER)->error("{}", library.error());
  return library;
}

void use_curl_loader_for_testing(CurlLoader* loader) {
  loader_for_testing.store(loader);
}

}  // namespace quillet::updater::http
