/*
 * Tests build_manifest, folder_files and request_transfer against real files made under a fresh
 * temporary folder for each test. Each manifest entry carries the file's path relative to the
 * parent of the selected item, its size and its own id. The manifest also carries a total size and
 * an id of its own. The tests check paths, sizes, walk order, link handling and name conversion,
 * and how missing, empty and duplicate selections are treated. by_path gives a compact
 * path-to-size view of a manifest, and the tests compare it with files.size() where duplicates
 * matter.
 */
#include "transfer/manifest/manifest.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "common/uuid.h"

namespace quillet::transfer {
namespace {

namespace fs = std::filesystem;

class ManifestTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the X's to make a unique folder, so tests never share files, and TearDown
  // removes it with everything inside.
  void SetUp() override {
    char tmpl[] = "/tmp/quillet-manifest-XXXXXX";
    root_ = fs::path(::mkdtemp(tmpl));
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes `size` 'x' bytes at a path under the root, creating the parent folders first; only the
  // size matters to the manifest.
  void file(const fs::path& rel, size_t size) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << std::string(size, 'x');
  }
  std::string at(const char* rel) const { return (root_ / rel).string(); }

  // Keys entries by relative path, so an entry listed twice shows up once here; tests compare
  // files.size() to see duplicates.
  static std::map<std::string, uint64_t> by_path(const TransferManifest& m) {
    std::map<std::string, uint64_t> out;
    for (const auto& e : m.files) out[e.relative_path] = e.size;
    return out;
  }

  fs::path root_;
};

TEST_F(ManifestTest, FilesAndFoldersRelativeToTheSelectedItemsParent) {
  file("me/report.pdf", 10);
  file("me/Photos/a.jpg", 20);
  file("me/Photos/2020/b.jpg", 30);
  file("me/Photos/2020/deep/c.jpg", 40);
  fs::create_directories(root_ / "me/Photos/empty");

  auto m = build_manifest({at("me/report.pdf"), at("me/Photos"), at("me/Photos/")});
  // The parent "me" is dropped from every path, so "me/Photos/2020/b.jpg" becomes
  // "Photos/2020/b.jpg"; the empty folder adds no entry.
  std::map<std::string, uint64_t> expected = {
      {"report.pdf", 10}, {"Photos/a.jpg", 20}, {"Photos/2020/b.jpg", 30}, {"Photos/2020/deep/c.jpg", 40}};
  EXPECT_EQ(by_path(m), expected);
  EXPECT_EQ(m.files.size(), 7u);  // the folder was selected twice, with and without its slash
  // Worked: 10 for report.pdf plus 90 for the three photos, once per selection of the folder,
  // gives 190.
  EXPECT_EQ(m.total_size, 10u + 2 * (20 + 30 + 40));
  EXPECT_TRUE(is_uuid_text(m.id));
  std::set<std::string> ids{m.id};
  for (const auto& e : m.files) ids.insert(e.id);
  EXPECT_EQ(ids.size(), 8u);  // every entry and the manifest have ids of their own
}

TEST_F(ManifestTest, WalkIsDepthFirst) {
  file("top/x/1", 1);
  file("top/x/2", 1);
  file("top/x/sub/3", 1);
  file("top/y/4", 1);
  file("top/y/5", 1);
  auto m = build_manifest({at("top")});
  ASSERT_EQ(m.files.size(), 5u);
  // Whatever order the folders are listed in, each folder's files come together.
  auto folder_of = [](const std::string& rel) { return rel.substr(0, 5); };
  std::vector<std::string> runs;
  for (const auto& e : m.files) {
    if (runs.empty() || runs.back() != folder_of(e.relative_path)) runs.push_back(folder_of(e.relative_path));
  }
  EXPECT_EQ(runs.size(), 2u);
}

TEST_F(ManifestTest, MissingPathsAndEmptyFoldersContributeNothing) {
  file("a.txt", 5);
  fs::create_directories(root_ / "only/folders/inside");
  // A missing path is skipped without failing the build, and a folder holding only folders adds no
  // entry.
  auto m = build_manifest({at("missing"), at("only"), at("a.txt")});
  EXPECT_EQ(by_path(m), (std::map<std::string, uint64_t>{{"a.txt", 5}}));
  EXPECT_EQ(m.total_size, 5u);

  auto empty = build_manifest({});
  EXPECT_TRUE(empty.files.empty());
  EXPECT_EQ(empty.total_size, 0u);
  EXPECT_TRUE(is_uuid_text(empty.id));
}

TEST_F(ManifestTest, LinksInsideAFolderAreNotDescended) {
  file("target/t.bin", 123);
  file("sel/real.bin", 7);
  fs::create_symlink(root_ / "target/t.bin", root_ / "sel/file-link");
  fs::create_symlink(root_ / "target", root_ / "sel/dir-link");
  fs::create_symlink(root_ / "nowhere", root_ / "sel/broken");
  auto m = build_manifest({at("sel")});
  // Inside a selected folder, a link to a file is listed under the link's name with its target's
  // size, while links to folders and broken links are left out.
  EXPECT_EQ(by_path(m), (std::map<std::string, uint64_t>{{"sel/real.bin", 7}, {"sel/file-link", 123}}));
}

TEST_F(ManifestTest, SelectedLinkToAFolderIsFollowed) {
  file("target/t.bin", 3);
  fs::create_symlink(root_ / "target", root_ / "chosen");
  auto m = build_manifest({at("chosen")});
  // The entry is named after the link, not after the folder it points to.
  EXPECT_EQ(by_path(m), (std::map<std::string, uint64_t>{{"chosen/t.bin", 3}}));
}

TEST_F(ManifestTest, NamesBecomeTextWithForwardSlashes) {
  file("sel/back\\slash", 1);
  file("sel/bad\xFFname", 2);
  auto m = build_manifest({at("sel")});
  // A backslash inside a name turns into a separator, and a byte that is not valid UTF-8 becomes
  // the UTF-8 replacement character.
  EXPECT_EQ(by_path(m), (std::map<std::string, uint64_t>{{"sel/back/slash", 1}, {"sel/bad\xEF\xBF\xBDname", 2}}));
}

TEST_F(ManifestTest, FolderFilesAreTheFilesUnderAFolderInPathOrder) {
  file("box/z last.bin", 3);
  file("box/deep/er/a.txt", 0);
  file("box/m/b.txt", 2);
  fs::create_directories(root_ / "box/empty");
  auto files = folder_files(at("box"));
  ASSERT_TRUE(files.ok()) << files.error();
  std::vector<std::tuple<std::string, std::string, uint64_t>> got;
  for (const auto& f : *files) got.emplace_back(f.path, f.relative_path, f.size);
  // Sorted bytewise by relative path, so "deep" comes before "m" and "z last.bin"; a zero-byte
  // file is still listed, and path holds the full location.
  decltype(got) expected = {{at("box/deep/er/a.txt"), "box/deep/er/a.txt", 0},
                            {at("box/m/b.txt"), "box/m/b.txt", 2},
                            {at("box/z last.bin"), "box/z last.bin", 3}};
  EXPECT_EQ(got, expected);

  auto empty = folder_files(at("box/empty"));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  // A regular file and a missing path are refused alike, with the same message.
  for (const char* not_a_folder : {"box/m/b.txt", "missing"}) {
    auto refused = folder_files(at(not_a_folder));
    ASSERT_FALSE(refused.ok()) << not_a_folder;
    EXPECT_EQ(refused.error(), "Not a folder");
  }
}

TEST_F(ManifestTest, RequestTransferRefusesDuringAForcedUpdate) {
  file("a.txt", 1);
  // The third argument marks a forced update; while it is true, no transfer id is handed out.
  auto refused = request_transfer("device", {at("a.txt")}, true);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Update required");

  auto id = request_transfer("device", {at("a.txt")}, false);
  ASSERT_TRUE(id.ok());
  EXPECT_TRUE(is_uuid_text(*id));
}

}  // namespace
}  // namespace quillet::transfer
