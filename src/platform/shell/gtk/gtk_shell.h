#pragma once
// The desktop shell: GTK 3 windows, one WebKitGTK web view each, pages served
// from the embedded assets under quillet://localhost/. GTK and WebKit stay in
// the implementation files of this folder (each names its part in its opening
// comment; gtk_shell.cpp is the shell's public face and its loop).

#include <filesystem>
#include <memory>
#include <string>

#include "platform/shell/gtk/renderer_choice.h"
#include "platform/shell/gtk/shell_options.h"
#include "platform/shell/shell.h"

namespace quillet::shell::gtk {

class GtkShell final : public Shell {
 public:
  // Starts GTK and opens the display: make the shell on the main thread before
  // the program starts any thread (GTK's start writes the environment).
  explicit GtkShell(Options options);
  ~GtkShell() override;

  void emit(const std::string& event, const std::string& payload_json) override;
  Status emit_to(const std::string& label, const std::string& event,
                 const std::string& payload_json) override;

  bool has_window(const std::string& label) override;
  Status create_window(const WindowConfig& config) override;
  std::optional<WindowState> window_state(const std::string& label) override;
  std::vector<WindowState> windows() override;
  Status show(const std::string& label) override;
  Status hide(const std::string& label) override;
  Status focus(const std::string& label) override;
  Status minimize(const std::string& label) override;
  Status unminimize(const std::string& label) override;
  Status maximize(const std::string& label) override;
  Status unmaximize(const std::string& label) override;
  Result<bool> is_maximized(const std::string& label) override;
  Status close(const std::string& label) override;
  Status start_dragging(const std::string& label) override;
  Result<Position> outer_position(const std::string& label) override;
  Status set_outer_position(const std::string& label, int32_t x, int32_t y) override;
  Result<std::optional<Monitor>> primary_monitor() override;

  void post(std::function<void()> fn) override;
  void exit(int code) override;
  Status preload(const std::vector<WindowConfig>& initial_windows) override;
  Result<int> run(Hooks hooks, std::vector<WindowConfig> initial_windows) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillet::shell::gtk
