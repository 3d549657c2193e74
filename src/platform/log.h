#pragma once
// Logging: one spdlog logger per target ("quillet_desktop",
// "quillet_desktop::transfer::tcp", ...), all writing to standard error. The
// level filter comes from QUILLET_LOG ("info", or "target=level,..."), default
// error. Targets are created on first use and pick up the filter then.

#include <spdlog/spdlog.h>

#include <optional>

#include <memory>
#include <string>

namespace quillet::log {

inline constexpr const char* CORE = "quillet_desktop";
inline constexpr const char* TCP = "quillet_desktop::transfer::tcp";
inline constexpr const char* MANIFEST = "quillet_desktop::transfer::manifest";
inline constexpr const char* MDNS = "quillet_desktop::discovery::mdns";
inline constexpr const char* DISCOVERY = "quillet_desktop::discovery";
inline constexpr const char* DB = "quillet_desktop::storage::db";
inline constexpr const char* SHELL_INTEGRATION = "quillet_desktop::shell_integration";
inline constexpr const char* UPDATER = "quillet_desktop::updater";

// Reads QUILLET_LOG once; later calls do nothing.
void setup();
// The logger of a target (created on first use, level from the filter).
std::shared_ptr<spdlog::logger> get(const std::string& target);

}  // namespace quillet::log
