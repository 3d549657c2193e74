#include "transfer/manifest/manifest.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "common/uuid.h"
#include "platform/log.h"
#include "common/path_text.h"

namespace quillet::transfer {

namespace {

// A path cut into components the way paths are compared: repeated separators
// and "." components after the first are dropped, a trailing separator ignored.
struct Components {
  bool absolute = false;
  std::vector<std::string> parts;  // a leading "." is kept as a part
};

Components components_of(std::string_view path) {
  Components c;
  c.absolute = !path.empty() && path.front() == '/';
  if (!c.absolute && (path == "." || path.substr(0, 2) == "./")) c.parts.emplace_back(".");
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    auto part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") c.parts.emplace_back(part);
    start = slash + 1;
  }
  return c;
}

std::string join(const Components& c, size_t from) {
  std::string out = c.absolute && from == 0 ? "/" : "";
  for (size_t i = from; i < c.parts.size(); ++i) {
    if (i > from) out += '/';
    out += c.parts[i];
  }
  return out;
}

// The base relative paths are taken from: the path's parent; for a path
// without one, the path itself unless it is a regular file, then nothing.
Components base_of(const std::string& path, bool is_regular_file) {
  Components c = components_of(path);
  if (c.parts.empty()) {
    // "/" (or "") has no parent.
    return is_regular_file ? Components{} : c;
  }
  c.parts.pop_back();
  return c;
}

std::string relative_text(const std::string& item, const Components& base) {
  Components c = components_of(item);
  bool prefixed = c.absolute == base.absolute && c.parts.size() >= base.parts.size() &&
                  std::equal(base.parts.begin(), base.parts.end(), c.parts.begin());
  if (base.parts.empty() && !base.absolute) prefixed = true;  // the empty base prefixes everything
  std::string rest;
  if (prefixed) {
    Components tail;
    tail.absolute = c.absolute && base.parts.empty() && !base.absolute;
    tail.parts.assign(c.parts.begin() + static_cast<long>(base.parts.size()), c.parts.end());
    rest = join(tail, 0);
  } else {
    rest = c.parts.empty() ? std::string{} : c.parts.back();
  }
  std::string text = lossy_utf8(rest);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::string child_path(const std::string& folder, const char* name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Depth first, each folder's items in the order the file system lists them.
// Only the selected path itself is followed when it is a link to a folder.
template <class Visit>
void walk(const std::string& folder, Visit& visit) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    log::get(log::MANIFEST)->debug("Cannot list {}", folder);
    return;
  }
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string item = child_path(folder, entry->d_name);
    visit(item);
    struct stat st;
    if (::lstat(item.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) walk(item, visit);
  }
  ::closedir(dir);
}

}  // namespace

TransferManifest build_manifest(std::vector<std::string> paths) {
  TransferManifest manifest;
  for (const auto& path : paths) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      log::get(log::MANIFEST)->error("Path does not exist: {}", path);
      continue;
    }
    Components base = base_of(path, S_ISREG(st.st_mode));
    auto visit = [&](const std::string& item) {
      struct stat item_st;
      if (::stat(item.c_str(), &item_st) != 0 || !S_ISREG(item_st.st_mode)) return;
      ManifestEntry entry;
      entry.path = item;
      entry.relative_path = relative_text(item, base);
      entry.size = static_cast<uint64_t>(item_st.st_size);
      entry.id = new_uuid_v4();
      manifest.total_size += entry.size;
      manifest.files.push_back(std::move(entry));
    };
    visit(path);
    if (S_ISDIR(st.st_mode)) walk(path, visit);
  }
  log::get(log::MANIFEST)->info("Built manifest with {} files, total size: {} bytes", manifest.files.size(),
                                manifest.total_size);
  manifest.id = new_uuid_v4();
  return manifest;
}

Result<std::vector<ManifestEntry>> folder_files(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail("Not a folder");
  std::vector<ManifestEntry> files = build_manifest({folder}).files;
  std::sort(files.begin(), files.end(),
            [](const ManifestEntry& a, const ManifestEntry& b) { return a.relative_path < b.relative_path; });
  return files;
}

Result<std::string> request_transfer(const std::string& device_id, std::vector<std::string> file_paths,
                                     bool forced_update_pending) {
  if (forced_update_pending) return fail("Update required");
  TransferManifest manifest = build_manifest(std::move(file_paths));
  log::get(log::CORE)->info("Requesting transfer to {} with {} files", device_id, manifest.files.size());
  return manifest.id;
}

}  // namespace quillet::transfer
