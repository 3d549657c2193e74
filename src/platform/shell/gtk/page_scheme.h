#pragma once
// The program's own pages, served from the embedded assets under
// quillet://localhost/: the scheme's handler, and the addresses of the pages.

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace quillet::shell::gtk {

// The origin of every page of the program.
inline constexpr std::string_view kPageOrigin = "quillet://localhost/";

// The address a window loads for URL: a page path under the origin, or a
// quillet:// address as it stands.
std::string page_address(const std::string& url);

// Serves the scheme in CONTEXT, as a secure scheme that may be fetched from.
void register_page_scheme(WebKitWebContext* context);

}  // namespace quillet::shell::gtk
