#pragma once
// The shell of quillet-headless: the same core as the desktop program, with
// windows kept as in-memory models and the pages replaced by clients of an
// automation socket. A client invokes program commands as a page would, raises
// window events, lists the windows and hears every emitted event.
//
// Automation protocol (one JSON object per line in both directions):
//   {"id":N,"invoke":"<command>","args":<any JSON>,"window":"main"}
//       -> {"id":N,"ok":<value>} or {"id":N,"err":"<text>"}
//      ("bytes":"<base64>" instead of "args" carries a raw byte payload;
//       "window" defaults to "main" and must name an open window)
//   {"id":N,"window_event":"close_requested"|"focus_gained"|"focus_lost","window":"<label>"}
//       -> {"id":N,"ok":null}
//   {"id":N,"windows":null}
//       -> {"id":N,"ok":[{"label","url","title","visible","minimized","maximized",
//                         "focused","x","y","width","height","always_on_top",
//                         "decorations","in_taskbar","transparent","shadow",
//                         "resizable","maximizable"}...]}
//   every emitted event, to every client in emission order:
//       {"event":"<name>","payload":<value>,"target":null|"<label>"}
// Requests are carried out on the main thread one at a time, in arrival order.
//
// Window events reach the application's hook only when a client asks for them
// (window_event) and when a window is closed (CloseRequested, then Destroyed);
// show, focus, minimize and the like change the model without raising events,
// so a test decides exactly which events the application sees.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/headless/command_line.h"
#include "platform/shell/headless/headless_options.h"
#include "platform/shell/shell.h"

namespace quillet::shell::headless {

class HeadlessShell final : public Shell {
 public:
  explicit HeadlessShell(Options options = {});
  ~HeadlessShell() override;
  HeadlessShell(const HeadlessShell&) = delete;
  HeadlessShell& operator=(const HeadlessShell&) = delete;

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
  // Holds start-up while the file of Options::hold_start exists.
  Status preload(const std::vector<WindowConfig>& initial_windows) override;
  Result<int> run(Hooks hooks, std::vector<WindowConfig> initial_windows) override;

  // The socket the automation clients connect to, once run() listens.
  std::optional<std::filesystem::path> automation_socket() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillet::shell::headless
