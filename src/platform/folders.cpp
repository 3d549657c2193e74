/*
 * Resolves the user's standard folders from environment variables. env treats an unset and an
 * empty variable alike as absent; home builds on it, and xdg_dir chooses between an absolute XDG
 * variable and a path under HOME. downloads_dir reads user-dirs.dirs from the configuration folder
 * and hands its text to parse_user_dir, which keeps the last valid assignment of a key. temp_dir
 * alone never depends on HOME.
 */
#include "platform/folders.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace quillet::platform {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::optional<fs::path> home() {
  auto value = env("HOME");
  if (!value) return std::nullopt;
  return fs::path(*value);
}

// An XDG base-directory variable counts only when it holds an absolute path;
// otherwise HOME joined with the fallback.
std::optional<fs::path> xdg_dir(const char* variable, const char* fallback_under_home) {
  // A relative value such as XDG_CONFIG_HOME=cfg is ignored and gives HOME/.config instead.
  if (auto value = env(variable); value && fs::path(*value).is_absolute()) return fs::path(*value);
  auto h = home();
  if (!h) return std::nullopt;
  return *h / fallback_under_home;
}

}  // namespace

std::optional<fs::path> roaming_app_data_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::optional<fs::path> local_app_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::optional<fs::path> downloads_dir() {
  // HOME is checked first: without it there is no download folder, even if user-dirs.dirs holds an
  // absolute path.
  auto h = home();
  if (!h) return std::nullopt;
  if (auto config = roaming_app_data_dir()) {
    std::ifstream in(*config / "user-dirs.dirs");
    // A missing or unreadable file falls through to HOME/Downloads.
    if (in) {
      std::stringstream text;
      text << in.rdbuf();
      if (auto dir = parse_user_dir(text.str(), "XDG_DOWNLOAD_DIR", *h)) return dir;
    }
  }
  return *h / "Downloads";
}

fs::path temp_dir() {
  if (auto value = env("TMPDIR")) return fs::path(*value);
  return fs::path("/tmp");
}

std::optional<fs::path> parse_user_dir(const std::string& file_text, const std::string& key,
                                       const fs::path& home_dir) {
  std::istringstream lines(file_text);
  std::string line;
  std::optional<fs::path> found;
  while (std::getline(lines, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::string_view rest = std::string_view(line).substr(start);
    // Only a prefix match: a longer key such as XDG_DOWNLOAD_DIRX passes here but fails the '='
    // test below.
    if (rest.substr(0, key.size()) != key) continue;
    rest.remove_prefix(key.size());
    size_t eq = rest.find_first_not_of(" \t");
    if (eq == std::string_view::npos || rest[eq] != '=') continue;
    rest.remove_prefix(eq + 1);
    size_t q = rest.find_first_not_of(" \t");
    if (q == std::string_view::npos || rest[q] != '"') continue;
    rest.remove_prefix(q + 1);
    // The value is a double-quoted shell word; the file's writer escapes with backslashes.
    std::string value;
    bool closed = false;
    for (size_t i = 0; i < rest.size(); ++i) {
      char c = rest[i];
      // A backslash takes the next byte literally, so an escaped quote stays in the value instead
      // of closing it.
      if (c == '\\' && i + 1 < rest.size()) {
        value += rest[++i];
      } else if (c == '"') {
        closed = true;
        break;
      } else {
        value += c;
      }
    }
    // A value without its closing quote is dropped.
    if (!closed) continue;
    std::optional<fs::path> dir;
    if (value == "$HOME") {
      dir = home_dir;
    } else if (value.rfind("$HOME/", 0) == 0) {
      // Example: "$HOME/Downloads" gives tail Downloads and home_dir/Downloads; "$HOME/" leaves
      // tail empty and gives home_dir itself.
      std::string tail = value.substr(6);
      dir = tail.empty() ? home_dir : home_dir / tail;
    } else if (!value.empty() && value[0] == '/') {
      dir = fs::path(value);
    }
    // As with a shell sourcing the file, the last assignment wins.
    if (dir) found = dir;
  }
  return found;
}

}  // namespace quillet::platform
