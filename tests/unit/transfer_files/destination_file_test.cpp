#include "transfer/files/destination_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quillet::transfer::tcp {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// A download folder next to a folder that must never be touched.
class DestinationFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quillet-dest-XXXXXX";
    root_ = fs::path(::mkdtemp(tmpl));
    folder_ = root_ / "Downloads" / "Quillet";
    outside_ = root_ / "outside";
    fs::create_directories(folder_);
    fs::create_directories(outside_);
    write_file(outside_ / "victim", "keep me");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Everything outside the download folder, with contents.
  std::string outside_listing() const {
    std::string out;
    for (auto& e : fs::recursive_directory_iterator(root_)) {
      auto rel = fs::relative(e.path(), root_).string();
      if (rel.rfind("Downloads", 0) == 0) continue;
      out += rel + (e.is_regular_file() ? "=" + read_file(e.path()) : "") + ";";
    }
    return out;
  }

  fs::path root_, folder_, outside_;
};

TEST_F(DestinationFileTest, NamesThatWouldLeaveTheFolderAreRefused) {
  const std::string before = outside_listing();
  const std::vector<std::string> names = {
      "",
      ".",
      "..",
      "/",
      (root_ / "outside" / "victim").string(),
      "/tmp/quillet-escape",
      "../outside/victim",
      "../../outside/victim",
      "sub/../../outside/victim",
      "a/..",
      "sub/",
      "sub/.",
      std::string("vic\0tim", 7),
  };
  fs::create_directories(folder_ / "sub");
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(check_destination_name(name).empty());
    auto file = DestinationFile::create(folder_, name);
    ASSERT_FALSE(file.ok());
  }
  EXPECT_EQ(outside_listing(), before);
  EXPECT_FALSE(fs::exists("/tmp/quillet-escape"));
}

TEST_F(DestinationFileTest, PlantedLinksAreNotFollowed) {
  fs::create_symlink(outside_ / "victim", folder_ / "file-link");
  fs::create_symlink(outside_, folder_ / "dir-link");
  const std::string before = outside_listing();

  for (std::string name : {"file-link", "dir-link/victim", "dir-link/new-file", "dir-link"}) {
    SCOPED_TRACE(name);
    auto file = DestinationFile::create(folder_, name);
    EXPECT_FALSE(file.ok());
  }
  EXPECT_EQ(outside_listing(), before);
  EXPECT_TRUE(fs::is_symlink(folder_ / "file-link"));
}

TEST_F(DestinationFileTest, MissingSubfolderFailsExistingOneWorks) {
  auto missing = DestinationFile::create(folder_, "missing/a.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder_ / "missing"));

  fs::create_directories(folder_ / "sub");
  auto file = DestinationFile::create(folder_, "sub/a.txt");
  ASSERT_TRUE(file.ok()) << file.error();
  ASSERT_TRUE(file->write_all("hello", 5).ok());
  file->close();
  EXPECT_EQ(read_file(folder_ / "sub" / "a.txt"), "hello");
}

TEST_F(DestinationFileTest, ExistingFileIsEmptiedAndWrittenOver) {
  write_file(folder_ / "a.txt", "a much longer old content");
  auto file = DestinationFile::create(folder_, "a.txt");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(fs::file_size(folder_ / "a.txt"), 0u);
  ASSERT_TRUE(file->write_all("new", 3).ok());
  file->close();
  EXPECT_EQ(read_file(folder_ / "a.txt"), "new");
}

TEST_F(DestinationFileTest, RemoveTakesTheFileItWroteEvenIfThePathWasSwapped) {
  fs::create_directories(folder_ / "sub");
  auto file = DestinationFile::create(folder_, "sub/victim");
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(file->write_all("partial", 7).ok());
  // The folder is swapped for a link to the outside while the file is open.
  fs::rename(folder_ / "sub", folder_ / "moved");
  fs::create_symlink(outside_, folder_ / "sub");
  const std::string before = outside_listing();

  ASSERT_TRUE(file->remove().ok());
  EXPECT_FALSE(fs::exists(folder_ / "moved" / "victim"));
  EXPECT_EQ(outside_listing(), before);
  EXPECT_EQ(read_file(outside_ / "victim"), "keep me");
}

TEST_F(DestinationFileTest, UnusualButContainedNamesStayInside) {
  for (std::string name : {"..hidden", "a..b", "C:evil", "..\\..\\x", "./dot.txt"}) {
    SCOPED_TRACE(name);
    auto file = DestinationFile::create(folder_, name);
    ASSERT_TRUE(file.ok()) << file.error();
    file->close();
  }
  EXPECT_TRUE(fs::exists(folder_ / "..hidden"));
  EXPECT_TRUE(fs::exists(folder_ / "..\\..\\x"));
  EXPECT_TRUE(fs::exists(folder_ / "dot.txt"));
}

}  // namespace
}  // namespace quillet::transfer::tcp

namespace quillet::transfer::tcp {
namespace {

TEST_F(DestinationFileTest, FilesStillOpenWhenTheProgramEndsAreRemoved) {
  auto done = DestinationFile::create(folder_, "done.bin");
  auto partial = DestinationFile::create(folder_, "partial.bin");
  ASSERT_TRUE(done.ok() && partial.ok());
  ASSERT_TRUE(done->write_all("ok", 2).ok());
  done->close();
  DestinationFile moved = std::move(partial).value();  // still tracked after a move
  ASSERT_TRUE(moved.write_all("half", 4).ok());

  remove_unfinished_files();
  EXPECT_TRUE(fs::exists(folder_ / "done.bin"));
  EXPECT_FALSE(fs::exists(folder_ / "partial.bin"));
  EXPECT_EQ(read_file(outside_ / "victim"), "keep me");
}

}  // namespace
}  // namespace quillet::transfer::tcp
