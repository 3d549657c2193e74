#pragma once
// Scripts the shell runs at the start of every page of every window, before the
// page's own scripts.

#include <array>
#include <string>
#include <string_view>

namespace quillet::context {

// The raw bridge `window.__QUILLET_INTERNALS__` for a window with this label:
// invoke(cmd, args), listen(event, handler), unlisten(event, id), emit(event,
// payload), windowLabel. The shell delivers events by calling
// `__QUILLET_INTERNALS__.__deliver(event, payload)`.
std::string bridge_script(std::string_view window_label);

// The three global scripts, in order: the global object `window.__QUILLET__`
// (core, event, window, webview, app, path namespaces), its dialog namespace and
// its notification namespace.
const std::array<std::string_view, 3>& global_scripts();

}  // namespace quillet::context
