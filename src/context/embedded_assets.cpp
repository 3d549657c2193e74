/*
 * Serves the built web pages from a table compiled into the program. A page address or request
 * path becomes a table key, the key is found by a linear search, and its brotli stream is
 * decompressed into a new string. The key's extension picks the content type. Nothing is cached,
 * so each load decompresses again.
 */
#include "context/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace quillet::context {

std::string asset_key(std::string_view address) {
  // The query and fragment are cut at whichever of "?" or "#" comes first, so "/a.js#x?y" gives
  // "/a.js", and both "" and "?q" give "/".
  address = address.substr(0, address.find_first_of("?#"));
  std::string key;
  if (address.empty() || address.front() != '/') key.push_back('/');
  key.append(address);
  return key;
}

std::optional<std::string> load_asset(std::string_view key) {
  const auto& table = stored_assets();
  auto it = std::find_if(table.begin(), table.end(),
                         [&](const StoredAsset& asset) { return asset.key == key; });
  if (it == table.end()) return std::nullopt;
  std::string plain(it->size, '\0');
  size_t decoded = plain.size();
  auto result = BrotliDecoderDecompress(it->compressed.size(),
                                        reinterpret_cast<const uint8_t*>(it->compressed.data()),
                                        &decoded, reinterpret_cast<uint8_t*>(plain.data()));
  // The table is built with the program: a stream that does not decode to its
  // recorded size is a build fault, served as a missing asset.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != it->size) return std::nullopt;
  return plain;
}

std::string_view content_type(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".ttf", "font/ttf"},
      {".woff2", "font/woff2"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".wav", "audio/wav"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  for (const auto& [extension, type] : kTypes) {
    // Matching is by suffix, case-sensitive, and the first hit in table order wins: "/x.mjs"
    // matches only ".mjs", while "/LOGO.PNG" matches nothing and gets the default type.
    if (key.size() >= extension.size() && key.substr(key.size() - extension.size()) == extension) {
      return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace quillet::context
