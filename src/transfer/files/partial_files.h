#pragma once
// The temporary name under which a received file is written until it has
// arrived whole and checked out, and the clearing of such files that a killed
// or crashed run left behind.
//
// A file being received lives in the folder of its final name as
// ".quillet-partial-<16 hex digits>-<final name>": hidden, plainly unfinished,
// random so that two transfers never meet, and refused as a name from a peer
// (destination_file.cpp), so no received file ever looks like one. While it is
// written its writer holds an exclusive lock on it (flock); the lock goes with
// the process, however that ends. So a file of that form that nobody holds
// locked is a leftover, and one that is held belongs to a transfer still
// running, possibly in another program sharing the folder.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::transfer::tcp {

inline constexpr std::string_view PARTIAL_PREFIX = ".quillet-partial-";

// The temporary name for `leaf`, made unique by `token`. A long final name is
// cut (at a character boundary) so that the whole stays within the system's
// limit on a name.
std::string partial_name(std::string_view leaf, uint64_t token);

// Whether `leaf` has exactly the form partial_name gives.
bool is_partial_name(std::string_view leaf);

// The file system (device number) of the entry `name` of the folder `dir_fd`
// when it is a folder, told from what the system already knows of it, so
// that a network file system that no longer answers is not waited for; none
// for anything else. Tests give the sweep one that tells of a mount where
// there is none.
using FolderDevice = std::optional<dev_t> (*)(int dir_fd, const char* name);
std::optional<dev_t> folder_device(int dir_fd, const char* name);

// Removes the leftovers in `folder` and in its subfolders at every depth:
// regular files of the temporary form, owned by this user, with no other link,
// that no one holds locked. Anything else is left alone; a link (to a file or
// a folder) is never followed, and a subfolder on another file system than
// `folder` (something mounted there) is never entered. Holds a few handles
// at a time, whatever the depth. Returns how many were removed. Blocking: run
// it on the pool for blocking work.
size_t remove_stale_partial_files(const std::filesystem::path& folder, FolderDevice device_of = folder_device);

}  // namespace quillet::transfer::tcp
