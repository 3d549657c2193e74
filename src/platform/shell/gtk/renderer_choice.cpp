// How WebKit draws the pages on this machine (see prepare_process_environment
// in renderer_choice.h): in shared memory at once where there is no GPU render node.

#include <cstdlib>
#include <filesystem>

#include "platform/shell/gtk/renderer_choice.h"

namespace quillet::shell::gtk {

void prepare_process_environment(const Options& options) {
  if (options.automation || std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) return;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return;
  }
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}  // namespace quillet::shell::gtk
