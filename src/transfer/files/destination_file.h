#pragma once
// A received file being written inside the download folder.
//
// Peers name the files they send. Whatever the name, nothing outside the
// download folder is ever created, written or removed: a name that is
// absolute, empty, "." or "..", holds a NUL or a ".." component, or has the
// form of a file being received (partial_files.h) is refused; the remaining
// components are opened one by one below the folder without following
// symbolic links, so a link planted inside the folder leads nowhere. A
// subfolder is never created: a name with a missing subfolder fails.
//
// The data go to a temporary file beside the final name (partial_files.h);
// only commit() gives it the final name, in one step that replaces an older
// file of that name. Until then the user's file of that name stays as it was,
// and every other end (remove(), the value destroyed, the program's exit step)
// removes the temporary file alone, through the handle of its folder, never by
// path. A run killed outright leaves the temporary file, which the next start
// clears (remove_stale_partial_files).
//
// Blocking calls: run them on the runtime's pool for blocking work (or on the
// caller's thread when they are small).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quillet::transfer::tcp {

// Why a peer's file name cannot be used, or an empty text when it can.
std::string check_destination_name(std::string_view name);

class DestinationFile {
 public:
  DestinationFile() = default;
  DestinationFile(DestinationFile&& other) noexcept;
  DestinationFile& operator=(DestinationFile&& other) noexcept;
  DestinationFile(const DestinationFile&) = delete;
  DestinationFile& operator=(const DestinationFile&) = delete;
  // Removes the temporary file unless committed.
  ~DestinationFile();

  // Starts the file `name` inside `folder`: fails as opening it for writing
  // would (a link, a folder, a file this user may not write, a missing
  // subfolder), but touches nothing of that name yet. `folder` itself must
  // exist; it is the one path that is resolved as the system resolves paths.
  static Result<DestinationFile> create(const std::filesystem::path& folder, std::string_view name);

  bool is_open() const { return fd_ >= 0; }
  // Writes every byte, retrying short writes.
  Status write_all(const void* data, size_t size);
  // Where the next write goes: the bytes written so far.
  Result<uint64_t> position() const;
  // Cuts the file back to its first `size` bytes; the next write goes there.
  Status truncate(uint64_t size);
  // Closes the file and gives it its final name, replacing a file of that name.
  // On failure the temporary file is removed.
  Status commit();
  // Closes the file if open and removes the temporary file.
  Status remove();

 private:
  int fd_ = -1;
  int dir_fd_ = -1;
  std::string leaf_;     // the final name in its folder
  std::string partial_;  // the temporary name; empty once committed or removed
  uint64_t unfinished_id_ = 0;  // its entry among the unfinished files, 0: none
};

// For tests of a failing disk: from now on every seek (position()) or every
// truncate() of a destination file fails with `err` (0: works again).
enum class DestinationFault { Seek, Truncate };
void inject_destination_fault(DestinationFault fault, int err);

// Removes every temporary file still being written. The program runs it once
// as it ends; a file removed here is written to no further.
void remove_unfinished_files();

// Where the peer's name puts the file: `folder` joined with the name, as logs
// and the history show it.
std::filesystem::path destination_path(const std::filesystem::path& folder, std::string_view name);

}  // namespace quillet::transfer::tcp
