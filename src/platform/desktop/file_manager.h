#pragma once
// The desktop's file manager, as the program reaches it to show a received file
// or folder to the user. The real one asks the file manager on the user's
// session bus and starts the desktop's opener program; tests use a fake.

#include <filesystem>
#include <memory>

#include "common/result.h"

namespace quillet::platform {

class FileManager {
 public:
  virtual ~FileManager() = default;

  // Asks the file manager running on the user's session bus to show ITEM, an
  // absolute path: a folder is opened, a file is shown selected in its folder.
  // An error when there is no session bus, no file manager on it, or it does
  // not answer in time.
  virtual Status show(const std::filesystem::path& item, bool is_folder) = 0;

  // Starts the desktop's opener program (xdg-open) on FOLDER, an absolute path,
  // as its one argument and without a shell; does not wait for it. An error
  // (the system's text) when the program cannot be started.
  virtual Status open_folder(const std::filesystem::path& folder) = 0;
};

// The desktop's file manager (one for the process, never destroyed).
FileManager& desktop_file_manager();

}  // namespace quillet::platform
