#pragma once
// The application's built-in, read-only context: its identity, package
// information and the configuration of the one window the shell opens at start.
// Built once at start-up on a thread of its own and handed to the shell.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "context/window_config.h"

namespace quillet::context {

inline constexpr const char* PRODUCT_NAME = "Quillet";
inline constexpr const char* VERSION = "1.1.0";
inline constexpr const char* IDENTIFIER = "com.corvantel.quillet";

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  // Windows created by the shell at start: exactly one, `main`.
  std::vector<WindowConfig> windows;
  // Used when the program is packaged, never at run time.
  std::vector<std::string> bundle_icons;
};

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
  std::string text() const;
};

struct AppPackage {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  AppConfig config;
  AppPackage package;
  // The pixels of the default window icon. The asset table, the global scripts
  // and the window capability table are constant data built into the program
  // beside it (embedded_assets.h, global_scripts.h, window_capability.h).
  const std::array<uint8_t, 4096>* window_icon = nullptr;
};

// The configuration of the main window as the shell creates it at start.
WindowConfig main_window_config();

// Assembles the context from the built-in data. It has no error result.
AppContext build_context();

}  // namespace quillet::context
