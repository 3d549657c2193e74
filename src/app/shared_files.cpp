#include "app/shared_files.h"

#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>

#include "core/device_identity.h"
#include "platform/log.h"

namespace quillet::core {

SharedPaths init_initial_shared_files() {
  return SharedPaths("INITIAL_SHARED_FILES");
}

namespace {

namespace fs = std::filesystem;

bool names_existing(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec)) && !ec;
}

// The path an argument names, as this process keeps it, or empty when it
// names nothing. An absolute argument is kept exactly as given. A relative one
// is joined to the folder of the start that gave it and kept in its clean form
// ("a/./b/../c/" as "a/c"), which is what a user reads back; links are not
// resolved. The clean form is taken only where it names the same file as the
// joined path, as the system resolves that (a ".." after a link leads out of
// the link's target, not back to the folder holding the link); elsewhere the
// joined path is kept as it is, still absolute.
std::optional<std::string> resolve(const std::string& arg, const fs::path& base) {
  fs::path path(arg);
  if (path.is_absolute()) {
    if (!names_existing(path)) return std::nullopt;
    return arg;
  }
  // Without the start's own folder a relative argument could only be placed
  // in some other folder, naming a file the user never meant: dropped.
  if (base.empty() || !base.is_absolute()) return std::nullopt;
  fs::path joined = base / path;
  if (!names_existing(joined)) return std::nullopt;
  fs::path clean = joined.lexically_normal();
  if (!clean.has_filename() && clean.has_relative_path()) clean = clean.parent_path();
  std::error_code ec;
  if (clean != joined && fs::equivalent(joined, clean, ec) && !ec) return clean.string();
  return joined.string();
}

}  // namespace

std::vector<std::string> file_args(const std::vector<std::string>& args, const fs::path& base) {
  std::vector<std::string> paths;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg.front() == '-' || !is_valid_utf8(arg)) continue;
    std::optional<std::string> path = resolve(arg, base);
    // The folder may carry bytes that are not UTF-8 even where the argument
    // does not; the page receives the paths as JSON text.
    if (path && is_valid_utf8(*path)) paths.push_back(std::move(*path));
  }
  return paths;
}

std::vector<std::string> startup_file_args(int argc, char** argv, const fs::path& base) {
  return file_args(std::vector<std::string>(argv, argv + argc), base);
}

std::vector<std::string> second_instance_file_args(const std::vector<std::string>& args,
                                                   const fs::path& base) {
  return file_args(args, base);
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
