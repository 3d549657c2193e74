#pragma once
// The web front end, built into the program: every file of the built pages,
// brotli-compressed at build time and decompressed when served.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::context {

struct StoredAsset {
  std::string_view key;         // "/index.html", "/assets/...", ...
  std::string_view compressed;  // one brotli stream; identical files share one
  size_t size;                  // plain size in bytes
};

// The table as built (generated source).
const std::vector<StoredAsset>& stored_assets();
// CSP hashes of the script bundle ("'sha256-...'"); no policy applies them.
const std::vector<std::string>& script_hashes();

// The key of a page address or request path: a leading "/" added, the query
// string and fragment dropped ("index.html?window=floating" -> "/index.html").
std::string asset_key(std::string_view address);

// The plain bytes of an asset, or nothing for a key not in the table.
std::optional<std::string> load_asset(std::string_view key);

// The content type served for a key, by its extension.
std::string_view content_type(std::string_view key);

}  // namespace quillet::context
