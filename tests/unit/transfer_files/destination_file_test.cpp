/*
 * Checks DestinationFile, which receives a file into a download folder. create checks the name and
 * opens a temporary file in the target's folder, write_all fills it, commit puts it under the
 * final name and remove deletes it. remove_unfinished_files deletes the temporary files of those
 * still open. The fixture puts an outside folder beside the download folder, so that any escape
 * shows in outside_listing; partials finds temporary files by is_partial_name.
 */
#include "transfer/files/destination_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "transfer/files/partial_files.h"

namespace quillet::transfer::tcp {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, so it is closed and flushed at the end of the statement and the text
// is on disk before the next read.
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
      // rfind at position 0 is a prefix test: everything under Downloads is skipped, so only
      // changes outside the download folder alter the listing.
      if (rel.rfind("Downloads", 0) == 0) continue;
      out += rel + (e.is_regular_file() ? "=" + read_file(e.path()) : "") + ";";
    }
    return out;
  }

  // The temporary files in `folder`.
  static std::vector<std::string> partials(const fs::path& folder) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(folder)) {
      std::string name = e.path().filename().string();
      if (is_partial_name(name)) out.push_back(name);
    }
    return out;
  }

  fs::path root_, folder_, outside_;
};

TEST_F(DestinationFileTest, NamesThatWouldLeaveTheFolderAreRefused) {
  const std::string before = outside_listing();
  // Each name must be refused both by check_destination_name and by create. The name holding a NUL
  // is built with an explicit length of 7, because a plain literal would end at the NUL.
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
      // The form of a file being received is never a received file's name.
      ".quillet-partial-0123456789abcdef-x",
      "sub/.quillet-partial-",
  };
  // sub exists, so names through it are refused for their form, not for a missing folder.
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
  // One link to a file and one to a folder, both pointing outside; writing through either, or to
  // the link name itself, must fail.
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
  // The error carries the system's text for the missing folder, and create makes no folders.
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder_ / "missing"));

  fs::create_directories(folder_ / "sub");
  auto file = DestinationFile::create(folder_, "sub/a.txt");
  ASSERT_TRUE(file.ok()) << file.error();
  ASSERT_TRUE(file->write_all("hello", 5).ok());
  EXPECT_EQ(partials(folder_ / "sub").size(), 1u);
  ASSERT_TRUE(file->commit().ok());
  EXPECT_EQ(read_file(folder_ / "sub" / "a.txt"), "hello");
  EXPECT_TRUE(partials(folder_ / "sub").empty());
}

TEST_F(DestinationFileTest, AnOlderFileIsReplacedOnlyByACommit) {
  write_file(folder_ / "a.txt", "a much longer old content");
  auto file = DestinationFile::create(folder_, "a.txt");
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(file->write_all("new", 3).ok());
  // Writing touches only the temporary file: the older content stays under its name until commit.
  EXPECT_EQ(read_file(folder_ / "a.txt"), "a much longer old content");
  ASSERT_EQ(partials(folder_).size(), 1u);
  EXPECT_EQ(read_file(folder_ / partials(folder_)[0]), "new");
  ASSERT_TRUE(file->commit().ok());
  EXPECT_EQ(read_file(folder_ / "a.txt"), "new");
  EXPECT_TRUE(partials(folder_).empty());
  EXPECT_FALSE(file->remove().ok());  // a committed file is the user's now
  EXPECT_EQ(read_file(folder_ / "a.txt"), "new");
}

TEST_F(DestinationFileTest, EveryOtherEndRemovesOnlyTheTemporaryFile) {
  using Ending = std::function<void(Result<DestinationFile>&)>;
  // Every ending but a successful commit must leave the older a.txt as it was and no temporary
  // file behind.
  const std::vector<std::pair<std::string, Ending>> endings = {
      {"remove", [](auto& f) { EXPECT_TRUE(f->remove().ok()); }},
      {"destroyed", [](auto& f) { f = fail("gone"); }},
      {"replaced by a move", [this](auto& f) {
         auto other = DestinationFile::create(folder_, "other.txt");
         ASSERT_TRUE(other.ok());
         *f = std::move(other).value();
         EXPECT_TRUE(f->remove().ok());
       }},
      {"program ends", [](auto&) { remove_unfinished_files(); }},
      {"commit finds a folder under the name", [this](auto& f) {
         // a.txt becomes a folder so that commit fails; the old file is then restored so the check
         // after the ending holds.
         fs::remove(folder_ / "a.txt");
         fs::create_directory(folder_ / "a.txt");
         EXPECT_FALSE(f->commit().ok());
         fs::remove(folder_ / "a.txt");
         write_file(folder_ / "a.txt", "old");
       }},
  };
  for (const auto& [what, end] : endings) {
    SCOPED_TRACE(what);
    write_file(folder_ / "a.txt", "old");
    auto file = DestinationFile::create(folder_, "a.txt");
    ASSERT_TRUE(file.ok()) << file.error();
    ASSERT_TRUE(file->write_all("partial", 7).ok());
    end(file);
    EXPECT_EQ(read_file(folder_ / "a.txt"), "old");
    EXPECT_TRUE(partials(folder_).empty());
  }
}

TEST_F(DestinationFileTest, AFinalNameThatCannotBeWrittenIsRefusedUpFront) {
  fs::create_directory(folder_ / "dir");
  ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);  // opening it for writing would wait forever
  // 256 bytes, one over the 255-byte name limit of common Linux filesystems.
  const std::string too_long(256, 'x');
  struct Case {
    std::string name;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{{"dir", "Is a directory"},
                                         {"fifo", "not a regular file"},
                                         {too_long, "File name too long"}}) {
    SCOPED_TRACE(c.name);
    auto file = DestinationFile::create(folder_, c.name);
    ASSERT_FALSE(file.ok());
    EXPECT_NE(file.error().find(c.error), std::string::npos) << file.error();
  }
  // The refused names stay as they were and no temporary file is left.
  EXPECT_TRUE(fs::is_directory(folder_ / "dir") && fs::is_fifo(folder_ / "fifo"));
  EXPECT_TRUE(partials(folder_).empty());
}

TEST_F(DestinationFileTest, TheLongestNameFitsItsTemporaryForm) {
  // 127 two-byte characters make 254 bytes, and z brings the name to 255, the longest accepted;
  // its temporary name must still fit in 255 bytes.
  std::string longest;
  while (longest.size() + 2 <= 255) longest += "\xc3\xa9";  // é, 254 bytes
  longest += "z";
  auto file = DestinationFile::create(folder_, longest);
  ASSERT_TRUE(file.ok()) << file.error();
  ASSERT_TRUE(file->write_all("x", 1).ok());
  ASSERT_EQ(partials(folder_).size(), 1u);
  EXPECT_LE(partials(folder_)[0].size(), 255u);
  ASSERT_TRUE(file->commit().ok());
  EXPECT_EQ(read_file(folder_ / longest), "x");
}

// The folder is swapped for a link to the outside while the file is written:
// removing and committing both act in the folder the file was started in.
TEST_F(DestinationFileTest, RemoveAndCommitStayInTheFolderTheFileWasStartedIn) {
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "remove");
    fs::create_directories(folder_ / "sub");
    auto file = DestinationFile::create(folder_, "sub/victim");
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file->write_all("received", 8).ok());
    // After the write, sub is moved away and a link to the outside folder takes its name, so a
    // fresh lookup by path would land outside.
    fs::rename(folder_ / "sub", folder_ / "moved");
    fs::create_symlink(outside_, folder_ / "sub");
    const std::string before = outside_listing();

    ASSERT_TRUE((commit ? file->commit() : file->remove()).ok());
    if (commit) {
      // The commit lands in the moved folder where the file was started, and remove leaves that
      // folder empty.
      EXPECT_EQ(read_file(folder_ / "moved" / "victim"), "received");
    } else {
      EXPECT_TRUE(fs::is_empty(folder_ / "moved"));
    }
    EXPECT_EQ(outside_listing(), before);
    // fs::remove deletes the link, not the outside folder it points to.
    fs::remove(folder_ / "sub");
    fs::remove_all(folder_ / "moved");
  }
}

TEST_F(DestinationFileTest, UnusualButContainedNamesStayInside) {
  // Dots inside a name, a colon and backslashes are plain characters in a POSIX name, and a
  // leading ./ still names a file in the folder, so each of these is accepted.
  for (std::string name : {"..hidden", "a..b", "C:evil", "..\\..\\x", "./dot.txt"}) {
    SCOPED_TRACE(name);
    auto file = DestinationFile::create(folder_, name);
    ASSERT_TRUE(file.ok()) << file.error();
    ASSERT_TRUE(file->commit().ok());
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
  write_file(folder_ / "partial.bin", "older");
  auto done = DestinationFile::create(folder_, "done.bin");
  auto partial = DestinationFile::create(folder_, "partial.bin");
  ASSERT_TRUE(done.ok() && partial.ok());
  ASSERT_TRUE(done->write_all("ok", 2).ok());
  ASSERT_TRUE(done->commit().ok());
  // The file is moved out of its Result before the program-end cleanup, which must still find it.
  DestinationFile moved = std::move(partial).value();  // still tracked after a move
  ASSERT_TRUE(moved.write_all("half", 4).ok());

  remove_unfinished_files();
  EXPECT_EQ(read_file(folder_ / "done.bin"), "ok");
  // The committed file keeps its content and the older partial.bin is untouched; only the
  // temporary file is gone.
  EXPECT_EQ(read_file(folder_ / "partial.bin"), "older");
  EXPECT_TRUE(partials(folder_).empty());
  EXPECT_EQ(read_file(outside_ / "victim"), "keep me");
}

}  // namespace
}  // namespace quillet::transfer::tcp
