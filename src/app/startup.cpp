#include "app/startup.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/commands/dispatcher.h"
#include "app/context_thread.h"
#include "app/shared_files.h"
#include "app/signals.h"
#include "app/window_events.h"
#include "context/app_context.h"
#include "core/app_handle.h"
#include "core/data_folder.h"
#include "core/lifecycle.h"
#include "core/runtime.h"
#include "discovery/active_scan.h"
#include "discovery/mdns/mdns_discovery.h"
#include "platform/log.h"
#include "platform/single_instance.h"
#include "shell_integration/shell_integration.h"
#include "storage/db/history_db.h"
#include "transfer/connection/server.h"
#include "transfer/files/progress.h"
#include "transfer/session/receiving.h"
#include "transfer/session/registry.h"

namespace quillet {
namespace {

constexpr int FATAL_EXIT = 101;

// A fatal start-up error: the message on standard error, then status 101.
int fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  return FATAL_EXIT;
}

// This device on the local network: the mDNS registration and the browse
// thread (discovery). Start-up goes on when the responder cannot be created.
// Closing the main window withdraws the announcement first of all.
void register_device_service() {
  discovery::register_device_service();
  core::on_main_window_close(core::CloseStep::StopMdns, discovery::shutdown_mdns);
}

// Start-up steps 4 to 6, which the pages do not wait for: the history
// database, the paths to share given on this command line and this device on
// the local network. They run on a thread of their own while the main thread
// gets the main window's page loading (the web engine's start is the longest
// part of start-up), and are done before any window shows. Their records keep
// this order.
Result<std::shared_ptr<storage::DbState>> start_services(const std::filesystem::path& folder,
                                                         int argc, char** argv,
                                                         const std::string& cwd) {
  // 4. The history database.
  auto connection = storage::init_database(folder / "history.db");
  if (!connection) return fail("Failed to initialize database: " + connection.error());
  auto db = std::make_shared<storage::DbState>(std::move(*connection));
  // 5. The paths to share given on this command line, relative ones against
  //    the folder this start was made in.
  core::keep_initial_shared_files(core::startup_file_args(argc, argv, cwd));
  // 6. This device on the local network.
  register_device_service();
  return db;
}

using Services = std::future<Result<std::shared_ptr<storage::DbState>>>;

Services start_services_beside(const std::filesystem::path& folder, int argc, char** argv,
                               const std::string& cwd) {
  auto steps = [folder, argc, argv, cwd] { return start_services(folder, argc, argv, cwd); };
  try {
    return std::async(std::launch::async, steps);
  } catch (const std::system_error&) {
    // No thread to spare: the steps run on the main thread when waited for.
    return std::async(std::launch::deferred, steps);
  }
}

// Run once by the shell on the main thread, before its loop.
void setup_app(const core::AppHandle& app) {
  runtime::start();
  // 1. The shell integration; its result is not looked at.
  (void)shell_integration::register_shell_integration();
  // 2. The peer TCP server, for the life of the process (transfer). Closing
  //    the main window sends every connected peer a disconnect. What files
  //    being received when an earlier run was killed left behind is cleared
  //    meanwhile (the files of transfers under way are never taken for it).
  transfer::tcp::install_connection_hooks();
  transfer::tcp::start_tcp_transfer_server(app);
  transfer::tcp::clear_leftover_partial_files();
  // 3. The periodic scan, at once and then every 12 seconds (discovery).
  //    Scans stand aside while a file is on its way, and connected peers stay
  //    in the device list.
  discovery::set_transfer_active_source(transfer::tcp::transfer_active);
  discovery::set_connected_peers_source(transfer::tcp::connected_peer_ips);
  discovery::start_periodic_scan();
}

}  // namespace

int run_application(int argc, char** argv, shell::Shell& shell) {
  // 1. Logging: standard error, filter from QUILLET_LOG, errors only by default.
  log::setup();
  // The runtime exists before the exit handler, so that the handler runs while
  // the runtime is still there.
  (void)runtime::io();
  core::install_exit_handler();
  // 2.
  log::get(log::CORE)->info("Starting Quillet Desktop Core");
  // 3. The data folder (created; a failure shows at the database opening).
  std::filesystem::path folder = core::data_folder();
  // The folder this start was made in: its relative paths, and those it hands
  // to a running copy, are read against it. Unknown (empty) when it cannot be
  // read, and relative paths are then dropped.
  std::error_code cwd_error;
  const std::string cwd = std::filesystem::current_path(cwd_error).string();
  // 4.-6. On a thread of their own, beside what follows (start_services).
  Services services = start_services_beside(folder, argc, argv, cwd);

  // 8. The application context, on its own thread: the windows' configuration.
  auto ctx = core::build_context_on_thread();
  if (!ctx) return fatal(ctx.error());

  // 9. One running copy, settled before any window is made: a later start
  //    hands its arguments to the running one and, once that one has taken
  //    them (its start-up through) and its own steps 4 to 6 are done, ends here
  //    with status 0. What arrives before the main page asks for this start's
  //    paths joins them (on_second_instance).
  std::unique_ptr<platform::InstanceListener> instance;
  std::vector<std::string> args(argv, argv + argc);
  if (auto socket = platform::instance_socket_path(folder); !socket) {
    log::get(log::CORE)->error("single instance: {}", socket.error());
  } else {
    auto claim = platform::claim_single_instance(
        *socket, args, cwd, shell, [&shell](std::vector<std::string> later, std::string dir) {
          core::on_second_instance(shell, later, dir);
        });
    if (!claim) {
      // Neither first nor able to reach the running copy: run alone.
      log::get(log::CORE)->error("single instance: {}", claim.error());
    } else if (!claim->is_first()) {
      auto started = services.get();
      return started ? 0 : fatal(started.error());
    } else {
      instance = std::move(claim->listener);
    }
  }

  // The main window's page starts loading, out of sight.
  if (Status loading = shell.preload(ctx->config.windows); !loading) {
    return fatal("error while running the application: " + loading.error());
  }
  // Steps 4 to 6 are done before any window shows: without its database the
  // program ends having shown none.
  auto db = services.get();
  if (!db) return fatal(db.error());

  // 7. The shell's hooks, the managed database state and the command handler.
  core::AppHandle app(shell);
  app.manage(*db);
  shell::Hooks hooks;
  hooks.setup = [app](shell::Shell&) { setup_app(app); };
  hooks.on_window_event = [](shell::Shell& s, const std::string& label, shell::WindowEvent e) {
    core::on_window_event(s, label, e);
  };
  hooks.on_invoke = [app](shell::Shell&, shell::Invocation&& invocation) {
    return core::commands::invoke_handler(app, std::move(invocation));
  };

  // Run until the application ends.
  core::end_on_termination_signals(shell);
  Result<int> ran = shell.run(std::move(hooks), ctx->config.windows);
  if (!ran) return fatal("error while running the application: " + ran.error());
  core::lifecycle().run_exit();
  return *ran;
}

void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

}  // namespace quillet
