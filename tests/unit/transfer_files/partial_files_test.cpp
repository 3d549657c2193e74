#include "transfer/files/partial_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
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

// At most `free` more descriptors can be opened while it lives: a new
// descriptor takes the lowest free number, so the limit is set just past the
// `free` lowest ones.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(int free) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    int past = 0;
    for (int found = 0; found < free; ++past)
      if (::fcntl(past, F_GETFD) < 0) ++found;
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(past);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit saved_{};
};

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

// A peer may name a file inside an existing subfolder at any depth, so a
// killed run may leave one there: the clearing walks every level of
// subfolders, with a few handles open at a time, and follows no link out of
// the folder.
TEST(StalePartialFiles, SubfoldersAreClearedAtAnyDepthAndLinksNotFollowed) {
  test::TempDir root;
  const fs::path folder = root.path() / "Quillet";
  const fs::path outside = root.path() / "outside";
  fs::create_directories(outside / "deep");
  const std::string leftover = partial_name("x.bin", 9);
  write_file(outside / leftover, "not the folder's");
  write_file(outside / "deep" / leftover, "not the folder's");

  // Leftovers at every level, far deeper than anyone keeps folders, beside
  // the user's own files.
  constexpr int kDepth = 40;
  fs::path level = folder;
  std::vector<fs::path> cleared, kept;
  for (int depth = 1; depth <= kDepth; ++depth) {
    level /= "d" + std::to_string(depth);
    fs::create_directories(level);
    write_file(level / leftover, "cut short");
    cleared.push_back(level / leftover);
    write_file(level / "photo.jpg", "the user's");
    kept.push_back(level / "photo.jpg");
  }
  // A second branch, visited after the deep one is left.
  fs::create_directories(folder / "d1" / "side");
  write_file(folder / "d1" / "side" / leftover, "cut short");
  cleared.push_back(folder / "d1" / "side" / leftover);
  // Links where subfolders would be, and a link of the leftover's form.
  fs::create_directory_symlink(outside, folder / "linked-folder");
  fs::create_directory_symlink(outside / "deep", folder / "d1" / "linked-deep");
  fs::create_symlink(outside / leftover, folder / "d1" / partial_name("link", 10));
  // A held file in a subfolder belongs to a transfer under way.
  auto live = DestinationFile::create(folder, "d1/d2/live.bin");
  ASSERT_TRUE(live.ok()) << live.error();

  {
    // A handle held for every level down would run out long before the end.
    DescriptorLimit few(8);
    EXPECT_EQ(remove_stale_partial_files(folder), cleared.size());
  }
  for (const auto& path : cleared) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::is_symlink(folder / "d1" / partial_name("link", 10)));
  EXPECT_EQ(listing(outside), (std::set<std::string>{"deep", leftover}));
  EXPECT_EQ(listing(outside / "deep"), std::set<std::string>{leftover});
  EXPECT_EQ(listing(folder / "d1" / "d2").size(), 3u) << "the live file, the user's and the next level";
  ASSERT_TRUE(live->write_all("live", 4).ok());
  ASSERT_TRUE(live->commit().ok());
}

// What the walk is told of its subfolders: those named "mounted..." lie on
// another file system, as a share or a memory file system mounted there would.
std::optional<dev_t> mounted_elsewhere(int dir_fd, const char* name) {
  std::optional<dev_t> device = folder_device(dir_fd, name);
  if (device && std::string_view(name).starts_with("mounted")) return *device + 1;
  return device;
}

// Something mounted inside the folder is not the folder's: a network share
// that no longer answers would hold the clearing for good, and what a memory
// file system holds is no leftover of this folder.
TEST(StalePartialFiles, FoldersOnAnotherFileSystemAreNotEntered) {
  test::TempDir root;
  const fs::path folder = root.path() / "Quillet";
  const std::string leftover = partial_name("x.bin", 11);
  const std::vector<fs::path> elsewhere = {folder / "mounted" / leftover, folder / "mounted" / "deeper" / leftover,
                                           folder / "sub" / "mounted-share" / leftover};
  const std::vector<fs::path> here = {folder / leftover, folder / "sub" / leftover,
                                      folder / "sub" / "not-mounted" / leftover};
  for (const auto& path : elsewhere) {
    fs::create_directories(path.parent_path());
    write_file(path, "cut short");
  }
  for (const auto& path : here) {
    fs::create_directories(path.parent_path());
    write_file(path, "cut short");
  }

  EXPECT_EQ(remove_stale_partial_files(folder, &mounted_elsewhere), here.size());
  for (const auto& path : here) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : elsewhere) EXPECT_TRUE(fs::exists(path)) << path;
  // All on one file system in truth: told so, the walk takes them too.
  EXPECT_EQ(remove_stale_partial_files(folder), elsewhere.size());
}

}  // namespace
}  // namespace quillet::transfer::tcp
