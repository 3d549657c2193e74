#pragma once
// The bodies of the program's commands, one group per subsystem; each group is
// defined in its own file (core.cpp, transfer.cpp, discovery.cpp, history.cpp,
// windows.cpp, shell_integration.cpp, updater.cpp) and the table that routes
// names to them is in dispatcher.cpp.
//
// A body reads its own arguments with Call::read, in the order the command
// lists them, and answers with the JSON text of its result or an error text.
// Main-thread bodies run inside the dispatcher on the main thread; task bodies
// run on the asynchronous runtime and read their arguments there.

#include <asio/awaitable.hpp>

#include "app/commands/call.h"

namespace quillet::core::commands {

using Task = asio::awaitable<Answer>;

// Application core (core.cpp).
Answer get_device_name(Call& call);
Answer get_local_ip(Call& call);
Answer get_initial_shared_files(Call& call);
Answer exit_app(Call& call);  // also `exitApp`
Answer get_platform(Call& call);  // `getPlatform`
Answer check_file_exists(Call& call);

// Peer connections and file transfer (transfer.cpp).
Task request_connection(Call& call);
Answer accept_connection(Call& call);
Answer reject_connection(Call& call);
Answer busy_connection(Call& call);
Task disconnect_device(Call& call);
Task send_files(Call& call);
Task accept_transfer(Call& call);
Task reject_transfer(Call& call);
Task cancel_transfer(Call& call);
Task request_transfer(Call& call);
Task list_folder_files(Call& call);
Answer get_file_size(Call& call);
Answer get_download_path(Call& call);
Answer get_current_transfer_progress(Call& call);

// Device discovery (discovery.cpp); the forced-update guard of
// get_nearby_devices is in core.cpp.
Task scan_devices(Call& call);
Answer get_nearby_devices(Call& call);
Answer nearby_devices_list(Call& call);  // the discovery service's list, unguarded
Answer clear_discovered_devices(Call& call);
Answer remove_discovered_device(Call& call);

// Transfer history store (history.cpp).
Answer get_history_sessions(Call& call);
Answer get_session_files(Call& call);
Answer delete_history_session(Call& call);
Answer clear_history_sessions(Call& call);
Answer get_lifetime_stats(Call& call);

// Desktop windows (windows.cpp).
Task show_floating_window(Call& call);
Task close_floating_window(Call& call);
Task restore_main_from_floating(Call& call);
Answer move_window_by(Call& call);
Answer app_start_dragging(Call& call);
Answer app_minimize(Call& call);
Answer app_toggle_maximize(Call& call);
Answer app_is_maximized(Call& call);
Answer app_close(Call& call);
Task reveal_file(Call& call);
Task open_update_window(Call& call);    // `openUpdateWindow`
Answer close_update_window(Call& call);  // `closeUpdateWindow`

// Shell integration (shell_integration.cpp).
Answer register_shell_integration(Call& call);
Answer unregister_shell_integration(Call& call);
Answer is_shell_integration_registered(Call& call);

// Updater (updater.cpp).
Task check_update(Call& call);              // `checkUpdate`
Task silent_update(Call& call);             // `silentUpdate`
Task download_update(Call& call);           // `downloadUpdate`
Task download_update_progress(Call& call);  // `downloadUpdateProgress`
Answer install_update(Call& call);          // `installUpdate`
Answer app_version(Call& call);             // `appVersion`
Answer check_online(Call& call);            // `checkOnline`
Answer get_pending_update(Call& call);      // `getPendingUpdate`
Answer set_pending_update(Call& call);      // `setPendingUpdate`

}  // namespace quillet::core::commands
