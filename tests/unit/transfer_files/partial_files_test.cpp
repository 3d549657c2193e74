#include "transfer/files/partial_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "common/path_text.h"
#include "support/temp_dir.h"
#include "transfer/files/destination_file.h"

namespace quillet::transfer::tcp {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> out;
  for (auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

TEST(PartialName, HasOneRecognisableFormWithinTheNameLimit) {
  std::string accented;
  while (accented.size() < 300) accented += "\xc3\xa9";
  struct Case {
    std::string leaf;
    std::string expected;  // empty: only its properties are checked
  };
  const std::vector<Case> cases = {
      {"report.txt", ".quillet-partial-00000000000000ff-report.txt"},
      {".hidden", ".quillet-partial-00000000000000ff-.hidden"},
      {std::string(300, 'x'), ".quillet-partial-00000000000000ff-" + std::string(221, 'x')},
      {accented, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leaf);
    std::string name = partial_name(c.leaf, 255);
    if (!c.expected.empty()) {
      EXPECT_EQ(name, c.expected);
    }
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(is_valid_utf8(name));  // cut between characters, never inside one
    EXPECT_TRUE(is_partial_name(name));
  }
  EXPECT_NE(partial_name("a", 1), partial_name("a", 2));
}

TEST(PartialName, LookAlikesAreNotPartialNames) {
  for (std::string name : {".quillet-partial-0123456789ABCDEF-x", ".quillet-partial-0123456789abcdef",
                           ".quillet-partial-0123456789abcde-x", ".quillet-partial-0123456789abcdeg-x",
                           "quillet-partial-0123456789abcdef-x", "report.txt.quillet-partial",
                           ".quillet-partial-notes.txt", "x.quillet-partial-0123456789abcdef-x"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_partial_name(name));
  }
}

// A download folder holding what a killed run left, the files of transfers
// still running, and the user's own files, some with names much alike.
TEST(StalePartialFiles, OnlyUnheldLeftoversOfThisUserAreRemoved) {
  test::TempDir root;
  const fs::path folder = root.path() / "Quillet";
  const fs::path outside = root.path() / "outside";
  fs::create_directories(folder / "sub");
  fs::create_directories(outside);
  write_file(outside / "target", "keep");

  const std::string stale = partial_name("movie.bin", 1);
  const std::string stale_too = partial_name("other.bin", 2);
  write_file(folder / stale, "cut short");
  write_file(folder / stale_too, "");
  // Held by another program writing into the same folder.
  const std::string held = partial_name("theirs.bin", 3);
  write_file(folder / held, "still coming");
  int holder = ::open((folder / held).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  // Being received by this program right now.
  auto live = DestinationFile::create(folder, "live.bin");
  ASSERT_TRUE(live.ok()) << live.error();
  // Not this program's leftovers, whatever they are called.
  const std::string linked = partial_name("link", 4);
  const std::string hard = partial_name("hard", 5);
  const std::string dir = partial_name("dir", 6);
  fs::create_symlink(outside / "target", folder / linked);
  write_file(outside / "hard-original", "user's");
  fs::create_hard_link(outside / "hard-original", folder / hard);
  fs::create_directory(folder / dir);
  write_file(folder / "sub" / partial_name("deeper", 7), "");
  for (std::string mine : {".quillet-partial-notes.txt", "report.quillet-partial", "movie.bin"})
    write_file(folder / mine, "user's");

  std::set<std::string> expected = listing(folder);
  expected.erase(stale);
  expected.erase(stale_too);
  EXPECT_EQ(remove_stale_partial_files(folder), 3u);
  EXPECT_EQ(listing(folder), expected);
  EXPECT_TRUE(listing(folder / "sub").empty());
  EXPECT_EQ(listing(outside), (std::set<std::string>{"hard-original", "target"}));

  // The live file is still written and committed as usual.
  ASSERT_TRUE(live->write_all("live", 4).ok());
  ASSERT_TRUE(live->commit().ok());
  EXPECT_TRUE(fs::exists(folder / "live.bin"));
  // Once its holder is gone, the held file is a leftover too.
  ::close(holder);
  EXPECT_EQ(remove_stale_partial_files(folder), 1u);
  EXPECT_FALSE(fs::exists(folder / held));
  EXPECT_EQ(remove_stale_partial_files(root.path() / "missing"), 0u);
}

// A peer may name a file inside an existing subfolder, so a killed run may
// leave one there: the clearing walks the subfolders too, a bounded number of
// levels deep, and follows no link out of the folder.
TEST(StalePartialFiles, SubfoldersAreClearedAndLinksNotFollowed) {
  test::TempDir root;
  const fs::path folder = root.path() / "Quillet";
  const fs::path outside = root.path() / "outside";
  fs::create_directories(outside / "deep");
  const std::string leftover = partial_name("x.bin", 9);
  write_file(outside / leftover, "not the folder's");
  write_file(outside / "deep" / leftover, "not the folder's");

  // Leftovers at every level the walk takes, and one level past it.
  fs::path level = folder;
  std::vector<fs::path> cleared;
  for (int depth = 1; depth <= PARTIAL_SWEEP_DEPTH + 1; ++depth) {
    level /= "d" + std::to_string(depth);
    fs::create_directories(level);
    write_file(level / leftover, "cut short");
    if (depth <= PARTIAL_SWEEP_DEPTH) cleared.push_back(level / leftover);
  }
  const fs::path too_deep = level / leftover;
  // Links where subfolders would be, and a link of the leftover's form.
  fs::create_directory_symlink(outside, folder / "linked-folder");
  fs::create_directory_symlink(outside / "deep", folder / "d1" / "linked-deep");
  fs::create_symlink(outside / leftover, folder / "d1" / partial_name("link", 10));
  // A held file in a subfolder belongs to a transfer under way.
  auto live = DestinationFile::create(folder, "d1/d2/live.bin");
  ASSERT_TRUE(live.ok()) << live.error();

  EXPECT_EQ(remove_stale_partial_files(folder), cleared.size());
  for (const auto& path : cleared) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(too_deep));
  EXPECT_TRUE(fs::is_symlink(folder / "d1" / partial_name("link", 10)));
  EXPECT_EQ(listing(outside), (std::set<std::string>{"deep", leftover}));
  EXPECT_EQ(listing(outside / "deep"), std::set<std::string>{leftover});
  EXPECT_EQ(listing(folder / "d1" / "d2").size(), 2u) << "the live file and the next level";
  ASSERT_TRUE(live->write_all("live", 4).ok());
  ASSERT_TRUE(live->commit().ok());
}

}  // namespace
}  // namespace quillet::transfer::tcp
