#pragma once
// The user's standard folders, from the XDG base-directory variables and the
// user-dirs file, with the usual fallbacks under HOME. A folder that would need
// HOME while HOME is unset (or empty) is "none" (std::nullopt); callers apply
// their own fallbacks. Nothing here creates a folder.

#include <filesystem>
#include <optional>
#include <string>

namespace quillet::platform {

// Per-user configuration data: $XDG_CONFIG_HOME, else ~/.config.
std::optional<std::filesystem::path> roaming_app_data_dir();
// Per-user local data: $XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> local_app_data_dir();
// The user's download folder: XDG_DOWNLOAD_DIR of user-dirs.dirs (in the
// configuration folder above), else ~/Downloads.
std::optional<std::filesystem::path> downloads_dir();
// Temporary files: $TMPDIR, else /tmp. Always has a value.
std::filesystem::path temp_dir();

// Parses the text of a user-dirs.dirs file and gives the value of KEY
// (e.g. "XDG_DOWNLOAD_DIR") with "$HOME" expanded; none when the key is absent
// or its value is neither absolute nor relative to $HOME.
std::optional<std::filesystem::path> parse_user_dir(const std::string& file_text,
                                                    const std::string& key,
                                                    const std::filesystem::path& home);

}  // namespace quillet::platform
