#pragma once
// The program's per-user data folder: "Quillet" under the user's roaming
// application-data folder, or under the current folder "." when there is none.
// It holds history.db, device_id.txt and floating_pos.json.

#include <filesystem>
#include <optional>

namespace quillet::core {

// The data folder; every call creates it with its missing parents and ignores a
// failure to do so (the path is used unchanged).
std::filesystem::path data_folder();

// The same rule over a given roaming folder (none: the current folder).
std::filesystem::path data_folder_in(const std::optional<std::filesystem::path>& roaming);

}  // namespace quillet::core
