/*
 * Finds the per-user data folder and makes sure it exists before returning it.
 */
#include "core/data_folder.h"

#include <system_error>

#include "platform/folders.h"

namespace quillet::core {

std::filesystem::path data_folder_in(const std::optional<std::filesystem::path>& roaming) {
  std::filesystem::path folder = roaming.value_or(std::filesystem::path(".")) / "Quillet";
  std::error_code ignored;
  // Errors are dropped here; a folder that cannot be created is returned anyway.
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

std::filesystem::path data_folder() { return data_folder_in(platform::roaming_app_data_dir()); }

}  // namespace quillet::core
