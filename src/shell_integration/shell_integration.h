#pragma once
// Ties the program into the desktop shell for the current user: a "Share with
// Quillet" verb on every file and folder (per-user registry classes, written
// with `reg`), a Send To shortcut (made by a PowerShell script) and a sparse
// package declaring a share target (a manifest and logos in the local
// application-data folder, registered by a PowerShell script). Every tool is
// started by name with an argument vector, never through a shell.
//
// Outside Windows `reg` and `powershell` normally do not exist: registration
// then only writes the package folder and logs that the tools failed.
//
// Folders: the roaming application-data folder is the platform's per-user
// configuration folder and the local one its per-user data folder
// (platform/folders.h); the Send To folder is Microsoft/Windows/SendTo inside
// the roaming one and the package folder Quillet/Package inside the local one.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace quillet::shell_integration {

// What a registration is written for.
struct Target {
  std::string exe;  // the program's full path as text (ill-formed UTF-8 as U+FFFD)
  std::optional<std::filesystem::path> roaming;  // roaming application-data folder, if known
  std::optional<std::filesystem::path> local;    // local application-data folder, if known
};

// The running program and the user's folders. Fails with
// "Failed to get current exe path: {}" when the program's path is unknown.
Result<Target> current_target();

// The three commands. Registration fails only when the program's own path is
// unknown; the failures of its steps are logged and do not fail it. Removal and
// the query never fail.
Status register_shell_integration();
void unregister_shell_integration();
bool is_shell_integration_registered();

// The same for a given target.
void register_for(const Target& target);
void unregister_for(const Target& target);

// Runs `reg` with ARGS and waits; a non-zero exit code is logged as a warning
// with what it wrote to its error output and still counts as success. Fails
// with "Failed to run reg.exe: {}" when it cannot be started.
Status run_reg(const std::vector<std::string>& args);

}  // namespace quillet::shell_integration
