#include "app/shared_files.h"

#include <filesystem>
#include <iterator>
#include <system_error>

#include "core/device_identity.h"
#include "platform/log.h"

namespace quillet::core {

SharedPaths init_initial_shared_files() { return SharedPaths("INITIAL_SHARED_FILES"); }

std::vector<std::string> file_args(const std::vector<std::string>& args) {
  std::vector<std::string> paths;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg.front() == '-' || !is_valid_utf8(arg)) continue;
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::status(arg, ec)) && !ec) paths.push_back(arg);
  }
  return paths;
}

std::vector<std::string> startup_file_args(int argc, char** argv) {
  return file_args(std::vector<std::string>(argv, argv + argc));
}

std::vector<std::string> second_instance_file_args(const std::vector<std::string>& args) {
  return file_args(args);
}

void keep_initial_shared_files(std::vector<std::string> paths, SharedPaths& held) {
  if (paths.empty()) return;
  log::get(log::CORE)->info("Received {} initial shared files on startup", paths.size());
  auto kept = held.lock();
  kept->paths.insert(kept->paths.begin(), std::make_move_iterator(paths.begin()),
                     std::make_move_iterator(paths.end()));
}

std::vector<std::string> get_initial_shared_files(SharedPaths& held) {
  auto kept = held.lock();
  kept->asked = true;
  return std::exchange(kept->paths, {});
}

bool keep_until_first_request(const std::vector<std::string>& paths, SharedPaths& held) {
  auto kept = held.lock();
  if (kept->asked) return false;
  kept->paths.insert(kept->paths.end(), paths.begin(), paths.end());
  return true;
}

}  // namespace quillet::core
