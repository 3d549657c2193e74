/*
 * Routes each invocation by name to one body in a fixed table of commands. Each body either runs
 * on the main thread and returns its Answer directly, or is a task awaited on the asynchronous
 * runtime. invoke_handler finds the entry with find_command. A task body gets a Call moved into a
 * detached coroutine, run_task, which awaits the body, turns a thrown std::exception into an error
 * answer and delivers the answer. A main body gets a Call on the stack and is answered before
 * invoke_handler returns. An unknown name returns false before any Call exists, so nothing is
 * answered here.
 */
#include "app/commands/dispatcher.h"

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <exception>
#include <string_view>

#include "app/commands/bodies.h"
#include "core/runtime.h"
#include "platform/log.h"

namespace quillet::core::commands {
namespace {

using MainBody = Answer (*)(Call&);
using TaskBody = Task (*)(Call&);

// invoke_handler tests task first and otherwise calls main, so every entry must be built with
// on_main or as_task to have exactly one body set.
struct Command {
  std::string_view name;
  MainBody main = nullptr;  // runs on the main thread, inside the dispatcher
  TaskBody task = nullptr;  // runs as a task of the asynchronous runtime
};

constexpr Command on_main(std::string_view name, MainBody body) { return {name, body, nullptr}; }
constexpr Command as_task(std::string_view name, TaskBody body) { return {name, nullptr, body}; }

// Every command of the program. Names match exactly (case included).
constexpr std::array kCommands = {
    on_main("get_device_name", get_device_name),
    on_main("get_local_ip", get_local_ip),
    on_main("get_initial_shared_files", get_initial_shared_files),
    on_main("exit_app", exit_app),
    on_main("exitApp", exit_app),
    on_main("getPlatform", get_platform),
    on_main("check_file_exists", check_file_exists),
    on_main("app_minimize", app_minimize),
    as_task("request_connection", request_connection),
    on_main("accept_connection", accept_connection),
    on_main("reject_connection", reject_connection),
    on_main("busy_connection", busy_connection),
    as_task("disconnect_device", disconnect_device),
    as_task("send_files", send_files),
    as_task("accept_transfer", accept_transfer),
    as_task("reject_transfer", reject_transfer),
    as_task("cancel_transfer", cancel_transfer),
    as_task("request_transfer", request_transfer),
    as_task("list_folder_files", list_folder_files),
    on_main("get_file_size", get_file_size),
    on_main("get_download_path", get_download_path),
    on_main("get_current_transfer_progress", get_current_transfer_progress),
    as_task("scan_devices", scan_devices),
    on_main("get_nearby_devices", get_nearby_devices),
    on_main("clear_discovered_devices", clear_discovered_devices),
    on_main("remove_discovered_device", remove_discovered_device),
    on_main("get_history_sessions", get_history_sessions),
    on_main("get_session_files", get_session_files),
    on_main("delete_history_session", delete_history_session),
    on_main("clear_history_sessions", clear_history_sessions),
    on_main("get_lifetime_stats", get_lifetime_stats),
    as_task("show_floating_window", show_floating_window),
    as_task("close_floating_window", close_floating_window),
    as_task("restore_main_from_floating", restore_main_from_floating),
    on_main("move_window_by", move_window_by),
    on_main("app_start_dragging", app_start_dragging),
    on_main("app_toggle_maximize", app_toggle_maximize),
    on_main("app_is_maximized", app_is_maximized),
    on_main("app_close", app_close),
    as_task("reveal_file", reveal_file),
    on_main("register_shell_integration", register_shell_integration),
    on_main("unregister_shell_integration", unregister_shell_integration),
    on_main("is_shell_integration_registered", is_shell_integration_registered),
    as_task("openUpdateWindow", open_update_window),
    on_main("closeUpdateWindow", close_update_window),
    as_task("checkUpdate", check_update),
    as_task("silentUpdate", silent_update),
    as_task("downloadUpdate", download_update),
    as_task("downloadUpdateProgress", download_update_progress),
    on_main("installUpdate", install_update),
    on_main("appVersion", app_version),
    on_main("checkOnline", check_online),
    on_main("getPendingUpdate", get_pending_update),
    on_main("setPendingUpdate", set_pending_update),
};
// Pins the table's length, so adding or removing a command without updating this count fails the
// build. Some bodies appear under two names, such as exit_app and exitApp.
static_assert(kCommands.size() == 54);

// Length first, then the characters, and only among names of that length;
// nothing is allocated before a name has matched.
const Command* find_command(std::string_view name) {
  // A linear scan in table order where the first match wins, so a repeated name would hide its
  // later entry; no match gives nullptr.
  for (const Command& c : kCommands) {
    if (c.name.size() == name.size() && c.name == name) return &c;
  }
  return nullptr;
}

// Call is taken by value so the coroutine frame owns it for the whole await, and the body's Call&
// refers into this frame. The initial fail("") only gives result a value; both paths below
// overwrite it.
asio::awaitable<void> run_task(TaskBody body, Call call) {
  Answer result = fail("");
  try {
    result = co_await body(call);
  } catch (const std::exception& e) {
    // The task ends; its page still hears of it.
    log::get(log::CORE)->error("command {} failed: {}", call.command(), e.what());
    // The exception's text becomes the error answer the page receives.
    result = fail(e.what());
  }
  // Sits after the try so that both a normal result and a caught failure are answered exactly
  // once.
  call.answer(std::move(result));
}

}  // namespace

bool invoke_handler(const AppHandle& app, shell::Invocation&& invocation) {
  const Command* command = find_command(invocation.command);
  if (!command) return false;
  if (command->task) {
    // Runs detached, so this returns true before the body has read any argument. The Call copies
    // app and takes over the invocation.
    asio::co_spawn(runtime::io(), run_task(command->task, Call(app, std::move(invocation))),
                   asio::detached);
    return true;
  }
  // Main-thread path: the body's result goes straight to answer, and call is destroyed only after
  // it has been answered.
  Call call(app, std::move(invocation));
  call.answer(command->main(call));
  return true;
}

}  // namespace quillet::core::commands
