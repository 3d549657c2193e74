#pragma once
// What the desktop shell is made with: where its web views keep their data,
// whether a web driver drives it, and what it says about the application.

#include <filesystem>
#include <string>

namespace quillet::shell::gtk {

struct Options {
  // Where the web views keep local storage and caches (shared by every window).
  std::filesystem::path web_data_folder;
  // Driven by WebKitWebDriver: no ordinary window is opened; the automation
  // session's web view becomes the first configured window.
  bool automation = false;
  // What the shell answers about the application itself.
  std::string app_name = "Quillet";
  std::string app_version;
  std::string app_identifier;
};

}  // namespace quillet::shell::gtk
