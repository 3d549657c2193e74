/*
 * Checks the table of compressed front-end files built into the program. Its keys must match the
 * built output exactly, each key must serve its file decompressed and byte for byte, the two logo
 * keys must share one stored stream, and exactly one script hash must be published. Further tests
 * check how page addresses become keys and how a key's extension picks its content type. The
 * fixture's tests compare against the files under QUILLET_UI_DIST, so they need the front end
 * built first.
 */
#include "context/embedded_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <set>
#include <sstream>

namespace quillet::context {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string, so the
// comparison that follows fails rather than crashing.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Every key the table must hold, each starting with a slash. The hashed file names must match the
// build output this table is made from.
const std::set<std::string> kKeys = {
    "/index.html",
    "/update.html",
    "/assets/index-f6d35e10.js",
    "/assets/index-a4b66bba.css",
    "/assets/Poppins-Regular-7e65201e.ttf",
    "/assets/Poppins-Medium-90373e7d.ttf",
    "/assets/Poppins-SemiBold-d3bf1bda.ttf",
    "/assets/Poppins-Bold-98367651.ttf",
    "/assets/Quillet-logo-a2a060c2.png",
    "/logo.png",
    "/notif_received.wav",
    "/notif_closed.wav",
    "/flags/br.png",
    "/flags/cn.png",
    "/flags/de.png",
    "/flags/es.png",
    "/flags/fr.png",
    "/flags/gb.png",
    "/flags/in.png",
    "/flags/jp.png",
    "/flags/kr.png",
    "/flags/ru.png",
    "/flags/sa.png",
};

// The table is made from the built front end. A developer's tree may not have
// built it yet; under CI a missing front end is a failure, never a skip.
class EmbeddedAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips only outside CI. When the CI variable is set, a missing index.html lets the tests run
    // and fail.
    if (!fs::exists(fs::path(QUILLET_UI_DIST) / "index.html") && !std::getenv("CI")) {
      GTEST_SKIP() << "the front end is not built (npm run build in ui/)";
    }
  }
};

TEST_F(EmbeddedAssets, TableHoldsExactlyTheBuiltPages) {
  std::set<std::string> keys;
  for (const auto& asset : stored_assets()) keys.insert(std::string(asset.key));
  EXPECT_EQ(keys, kKeys);
  // Gathering keys into a set drops repeats, so a size mismatch against the raw table means some
  // key is listed twice.
  EXPECT_EQ(stored_assets().size(), kKeys.size()) << "a key appears twice";
}

TEST_F(EmbeddedAssets, EveryKeyServesTheDecompressedFile) {
  const fs::path dist = QUILLET_UI_DIST;
  for (const auto& asset : stored_assets()) {
    auto served = load_asset(asset.key);
    ASSERT_TRUE(served.has_value()) << asset.key;
    // substr(1) removes the key's leading slash, turning the key into a path relative to the build
    // folder.
    std::string expected = read_file(dist / std::string(asset.key).substr(1));
    EXPECT_EQ(served->size(), expected.size()) << asset.key;
    EXPECT_TRUE(*served == expected) << asset.key << " differs from its file";
    // If the served bytes equaled the stored ones, the asset would have been passed through
    // without decompression.
    EXPECT_NE(*served, std::string(asset.compressed)) << asset.key << " served compressed";
  }
}

TEST_F(EmbeddedAssets, LogoKeysShareOneStream) {
  const StoredAsset* a = nullptr;
  const StoredAsset* b = nullptr;
  for (const auto& asset : stored_assets()) {
    if (asset.key == "/logo.png") a = &asset;
    if (asset.key == "/assets/Quillet-logo-a2a060c2.png") b = &asset;
  }
  ASSERT_TRUE(a && b);
  // Equal data pointers show that both keys refer to one compressed stream rather than holding two
  // copies.
  EXPECT_EQ(a->compressed.data(), b->compressed.data());
  EXPECT_EQ(load_asset("/logo.png"), load_asset("/assets/Quillet-logo-a2a060c2.png"));
}

TEST_F(EmbeddedAssets, ScriptHashNamesTheBundle) {
  ASSERT_EQ(script_hashes().size(), 1u);
  const std::string& hash = script_hashes().front();
  // rfind from position 0 is a prefix test.
  EXPECT_EQ(hash.rfind("'sha256-", 0), 0u);
  EXPECT_EQ(hash.back(), '\'');
  // 8 characters for the quote and sha256- prefix, then 44 for base64 of 32 bytes (11 groups of 3
  // bytes, 4 characters each), then 1 closing quote: 53 in all.
  EXPECT_EQ(hash.size(), 8u + 44u + 1u);  // 32 bytes of digest in padded base64
}

TEST(AssetKeys, PageAddressesMapToKeys) {
  struct Case {
    const char* address;
    const char* key;
  } cases[] = {
      {"index.html", "/index.html"},
      {"index.html?window=floating", "/index.html"},
      {"/update.html", "/update.html"},
      {"/assets/index-f6d35e10.js#x", "/assets/index-f6d35e10.js"},
      {"", "/"},
  };
  // The cases require that query and fragment are cut off, a leading slash is added when absent,
  // and an empty address becomes the root key.
  for (const auto& c : cases) EXPECT_EQ(asset_key(c.address), c.key) << c.address;
  EXPECT_EQ(load_asset(asset_key("index.html?window=floating")), load_asset("/index.html"));
  EXPECT_FALSE(load_asset("/missing.html").has_value());
  EXPECT_FALSE(load_asset("index.html").has_value()) << "keys carry their leading slash";
}

TEST(AssetKeys, ContentTypeByExtension) {
  struct Case {
    const char* key;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-f6d35e10.js", "text/javascript; charset=utf-8"},
      {"/assets/index-a4b66bba.css", "text/css; charset=utf-8"},
      {"/assets/Poppins-Bold-98367651.ttf", "font/ttf"},
      {"/flags/br.png", "image/png"},
      {"/notif_closed.wav", "audio/wav"},
      {"/unknown.bin", "application/octet-stream"},
  };
  // Text types carry a UTF-8 charset. An extension not in the table falls back to
  // application/octet-stream.
  for (const auto& c : cases) EXPECT_EQ(content_type(c.key), c.type) << c.key;
}

}  // namespace
}  // namespace quillet::context
