#include "platform/shell/gtk/page_scheme.h"

#include "context/embedded_assets.h"

namespace quillet::shell::gtk {
namespace {

constexpr const char* kScheme = "quillet";

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  std::string key = context::asset_key(webkit_uri_scheme_request_get_path(request));
  auto bytes = context::load_asset(key);
  if (!bytes) {
    // A missing asset finishes the request with a not-found error that names the key.
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no asset %s", key.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The asset moves into a heap string owned by the GBytes, whose free function deletes it once
  // the stream lets go.
  auto* owner = new std::string(std::move(*bytes));
  gsize size = owner->size();
  GBytes* data = g_bytes_new_with_free_func(
      owner->data(), size, +[](gpointer p) { delete static_cast<std::string*>(p); }, owner);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  std::string type(context::content_type(key));
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), type.c_str());
  g_object_unref(stream);
}

}  // namespace

std::string page_address(const std::string& url) {
  if (url.rfind("quillet://", 0) == 0) return url;
  std::string address(kPageOrigin);
  address += url.empty() || url.front() != '/' ? url : url.substr(1);
  return address;
}

void register_page_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kScheme, &on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace quillet::shell::gtk
