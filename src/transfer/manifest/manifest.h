#pragma once
// The transfer manifest: every regular file under the selected files and
// folders, each with its path relative to the folder holding the selected item,
// its size and an id of its own, and the total size. Built by request_transfer,
// which answers the manifest's id; nothing keeps the manifest afterwards.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"

namespace quillet::transfer {

struct ManifestEntry {
  std::string id;
  std::string path;           // the file's own path, as the walk met it
  std::string relative_path;  // "/"-separated, UTF-8 (invalid bytes become U+FFFD)
  uint64_t size = 0;
};

struct TransferManifest {
  std::string id;
  std::vector<ManifestEntry> files;
  uint64_t total_size = 0;
};

// Walks the paths in order; paths and items that cannot be read are left out
// (a missing path is logged). Never fails.
TransferManifest build_manifest(std::vector<std::string> paths);

// The regular files under FOLDER, as a dropped or picked folder is sent: the
// walk of build_manifest, ordered by relative path so that a folder lists the
// same way on every run. "Not a folder" for anything else (a file, a missing
// path); an empty folder gives no files.
Result<std::vector<ManifestEntry>> folder_files(const std::string& folder);

// The body of the command request_transfer: "Update required" while a forced
// update is pending (nothing is read then), else the id of the manifest built.
Result<std::string> request_transfer(const std::string& device_id, std::vector<std::string> file_paths,
                                     bool forced_update_pending);

}  // namespace quillet::transfer
