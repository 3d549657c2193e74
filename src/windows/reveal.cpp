#include "windows/reveal.h"

#include <filesystem>
#include <system_error>

#include "platform/log.h"

namespace quillet::windows {

Status reveal_file(const std::string& path, platform::FileManager& file_manager) {
  log::get(log::CORE)->info("Revealing file: {}", path);
  // A NUL would cut the path short on its way to the system: such a path names
  // nothing.
  if (path.empty() || path.find('\0') != std::string::npos) return fail(FILE_NOT_FOUND);
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return fail(FILE_NOT_FOUND);
  bool is_folder = std::filesystem::is_directory(status);
  // Absolute, so that neither the file manager nor the opener sees a relative
  // path, and a name beginning with "-" never reads as an option.
  std::filesystem::path item = std::filesystem::absolute(path, ec);
  if (ec) return fail(FILE_NOT_FOUND);

  auto shown = file_manager.show(item, is_folder);
  if (shown) return {};
  log::get(log::CORE)->debug("no file manager showed {}: {}", path, shown.error());
  return file_manager.open_folder(is_folder ? item : item.parent_path());
}

}  // namespace quillet::windows
