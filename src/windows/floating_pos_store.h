#pragma once
// The floating window's remembered position: a process-wide cache (FLOATING_POS)
// in front of the file floating_pos.json in the data folder, which keeps it
// across runs.
//
// The cache starts empty, is filled by the first successful read of the file or
// by a move of the floating window, and is never emptied again. A file that is
// missing, unreadable or not a position leaves the cache empty, so the next
// load reads the file again.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "core/shared_state.h"
#include "records/update_records.h"

namespace quillet::windows {

class FloatingPosStore {
 public:
  // PATH gives the file's place; it is asked at every read and write (so the
  // data folder is created again should it have gone).
  using PathFn = std::function<std::filesystem::path()>;
  explicit FloatingPosStore(PathFn path);

  // The remembered position: the cached one, else the file's (which is then
  // cached), else none. Holds the cache's lock while it reads the file.
  std::optional<records::WindowPos> load();

  // The floating window was moved to POS: cached, then written to the file
  // (after the lock is released). The file's failure is answered for the log;
  // the cache holds POS either way.
  Status remember(records::WindowPos pos);

 private:
  PathFn path_;
  core::Guarded<std::optional<records::WindowPos>> cached_;
};

// floating_pos.json in the data folder (the folder is created).
std::filesystem::path floating_pos_path();

// FLOATING_POS: the process's store, on floating_pos_path().
FloatingPosStore& floating_pos();

// Replaces the content of PATH with TEXT through a temporary file in the same
// folder and a rename, so a reader sees the old content or the new, never a
// part.
Status write_file_replacing(const std::filesystem::path& path, std::string_view text);

}  // namespace quillet::windows
