#include "app/window_events.h"

#include "app/shared_files.h"
#include "core/lifecycle.h"
#include "json/json.h"

namespace quillet::core {

void on_window_event(shell::Shell& shell, const std::string& label, shell::WindowEvent event) {
  if (label != "main") return;
  switch (event) {
    case shell::WindowEvent::CloseRequested:
      // Nothing holds the close back; the peers' disconnects are waited for
      // (briefly) only when the process ends.
      lifecycle().run_main_window_close();
      break;
    case shell::WindowEvent::FocusGained:
      if (shell.has_window("floating")) (void)shell.close("floating");
      break;
    default:
      break;
  }
}

void on_second_instance(shell::Shell& shell, const std::vector<std::string>& args,
                        const std::string& cwd, SharedPaths& held) {
  bool has_main = shell.has_window("main");
  if (has_main) {
    (void)shell.show("main");
    (void)shell.unminimize("main");
    (void)shell.focus("main");
  }
  // Its relative paths name files in its own working folder, not in ours.
  std::vector<std::string> paths = second_instance_file_args(args, cwd);
  if (paths.empty() || keep_until_first_request(paths, held) || !has_main) return;
  json::Array items;
  for (auto& p : paths) items.emplace_back(std::move(p));
  shell.emit("shared-files-received", json::to_string(json::Value(std::move(items))));
}

}  // namespace quillet::core
