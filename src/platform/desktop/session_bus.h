#pragma once
// The user's session bus, for the one call the program makes on it: asking the
// file manager (the freedesktop FileManager1 service) to show items.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace quillet::platform {

// The session bus address from these environment values: DBUS_SESSION_BUS_ADDRESS
// when set and not empty, else the bus socket "bus" in XDG_RUNTIME_DIR when that
// socket exists; none when there is no session bus. Never an address that would
// start a bus of its own.
std::optional<std::string> session_bus_address(const char* bus_address_env,
                                               const char* runtime_dir_env);
// The same from this process's environment.
std::optional<std::string> session_bus_address();

// The file: URI of an absolute path, every byte outside the unreserved set
// percent-encoded.
Result<std::string> file_uri(const std::filesystem::path& absolute);

// Calls METHOD ("ShowItems", "ShowFolders") of the file manager service on the
// bus at ADDRESS with URIS and an empty start-up id, and waits for its answer at
// most LIMIT (the call is abandoned afterwards, never the caller held longer).
Status call_file_manager(const std::string& address, const std::string& method,
                         const std::vector<std::string>& uris, std::chrono::milliseconds limit);

}  // namespace quillet::platform
