/*
 * Checks how command-line arguments become file paths, and how those paths are held for the page
 * until it first asks for them. The fixture builds a temporary tree, then makes its "run" folder
 * the current one. In that tree, two folders each hold a notes.txt. It also has links (one
 * dangling, one whose ".." leads elsewhere) and names that are not UTF-8. One table of cases
 * drives both file_args and second_instance_file_args. startup_file_args gets a real argv array.
 * The keep and get functions are checked for handing paths out once, with later starts joining the
 * held list until the first request.
 */
#include "app/shared_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using quillet::core::file_args;

namespace {

// Two starts' folders side by side: "run" stands for the running copy's own
// folder (and is this process's current folder during each case), "later" for
// the folder a later start was made in. Each holds a different notes.txt.
class FileArgsTest : public ::testing::Test {
 protected:
  // The process id in the folder name keeps test processes running side by side apart. remove_all
  // first clears anything left under the same name by an earlier run that stopped early.
  void SetUp() override {
    old_cwd_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("quillet-args-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    // "bad\xff" has a byte that is not valid UTF-8, for the case where the base folder itself
    // can't be taken as text.
    for (const char* folder : {"run", "later/Photos", "x/deep", "bad\xff"}) {
      fs::create_directories(dir_ / folder);
    }
    std::ofstream(dir_ / "run/notes.txt") << "the running copy's";
    std::ofstream(dir_ / "run/only-here.txt") << "run";
    std::ofstream(dir_ / "later/notes.txt") << "the later start's";
    std::ofstream(dir_ / "later/report.pdf") << "pdf";
    // The file exists on disk, so its case shows that a leading '-' alone makes an argument count
    // as an option.
    std::ofstream(dir_ / "later/-notes.txt") << "notes";
    std::ofstream(dir_ / "later/bad\xff.txt") << "x";
    std::ofstream(dir_ / "x/notes.txt") << "sibling";
    std::ofstream(dir_ / "bad\xff/a.txt") << "x";
    // One link leads to an existing file and one to a missing file, so following links keeps only
    // the first.
    fs::create_symlink(dir_ / "later/report.pdf", dir_ / "later/link.pdf");
    fs::create_symlink(dir_ / "later/gone.pdf", dir_ / "later/dangling.pdf");
    // "up/.." leads to x, where the link points, not back to later.
    fs::create_symlink(dir_ / "x/deep", dir_ / "later/up");
    // This comes last so that any argument wrongly resolved against the process folder would find
    // run's notes.txt or only-here.txt, which no case expects.
    fs::current_path(dir_ / "run");
  }
  // The old folder is restored before the tree is removed, so the process is never left inside a
  // deleted folder.
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }
  // Gives the absolute form of a name under the tree, which the expected lists are written in.
  std::string abs(const std::string& name) const { return (dir_ / name).string(); }
  fs::path old_cwd_, dir_;
};

// The first element of each args list is the program path and never a file. Both functions must
// give the same list for every case.
TEST_F(FileArgsTest, RelativePathsCountInTheFolderOfTheStartThatGaveThem) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string base;
    std::vector<std::string> expected;
  };
  const std::string later = abs("later");
  // The cases show that lexical cleaning stops at links. "Photos/../report.pdf" collapses to
  // later/report.pdf. "up/../notes.txt" is kept as written, because up is a link and collapsing it
  // would name later/notes.txt rather than x/notes.txt. An empty or relative base drops every
  // relative argument. Absolute arguments are never rewritten.
  const Case cases[] = {
      {"relative, as an absolute path",
       {"quillet", "report.pdf"},
       later,
       {abs("later/report.pdf")}},
      {"the later start's file, not the running copy's of the same name",
       {"quillet", "notes.txt"},
       later,
       {abs("later/notes.txt")}},
      {"only in the running copy's folder: dropped", {"quillet", "only-here.txt"}, later, {}},
      {"parent of the folder", {"quillet", "../x/notes.txt"}, later, {abs("x/notes.txt")}},
      {"cleaned",
       {"quillet", "./Photos/", "Photos/../report.pdf", "."},
       later,
       {abs("later/Photos"), abs("later/report.pdf"), later}},
      {"base given with a trailing separator",
       {"quillet", "report.pdf"},
       later + "/",
       {abs("later/report.pdf")}},
      {"a .. after a link keeps the file the link leads to",
       {"quillet", "up/../notes.txt"},
       later,
       {abs("later/up/../notes.txt")}},
      {"links followed, not resolved",
       {"quillet", "link.pdf", "dangling.pdf"},
       later,
       {abs("later/link.pdf")}},
      {"absolute kept exactly, whatever the base",
       {"/usr/bin/quillet", abs("later/./Photos/"), abs("later/Photos/../report.pdf")},
       abs("x"),
       {abs("later/./Photos/"), abs("later/Photos/../report.pdf")}},
      {"options and missing paths dropped",
       {"/usr/bin/quillet", "--hidden", abs("later/report.pdf"), "missing.txt", abs("missing.txt"),
        "Photos"},
       later,
       {abs("later/report.pdf"), abs("later/Photos")}},
      {"existing file named like an option", {"quillet", "-notes.txt"}, later, {}},
      {"empty argument", {"quillet", ""}, later, {}},
      {"repeats kept",
       {"quillet", "report.pdf", abs("later/report.pdf"), "report.pdf"},
       later,
       {abs("later/report.pdf"), abs("later/report.pdf"), abs("later/report.pdf")}},
      {"argument not UTF-8", {"quillet", "bad\xff.txt"}, later, {}},
      {"folder not UTF-8", {"quillet", "a.txt"}, abs("bad\xff"), {}},
      {"no folder: only absolute paths",
       {"quillet", "notes.txt", abs("x/notes.txt")},
       "",
       {abs("x/notes.txt")}},
      {"relative folder: only absolute paths",
       {"quillet", "notes.txt", abs("x/notes.txt")},
       "run",
       {abs("x/notes.txt")}},
      {"program path itself never counts", {abs("later/report.pdf")}, later, {}},
      {"no arguments at all", {}, later, {}},
  };
  // SCOPED_TRACE puts the case name on any failure inside the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file_args(c.args, c.base), c.expected);
    EXPECT_EQ(quillet::core::second_instance_file_args(c.args, c.base), c.expected);
  }
}

// An argc of 4 leaves out the trailing nullptr. The flag is dropped, and the relative name
// resolves against run, giving run/notes.txt.
TEST_F(FileArgsTest, StartupArgumentsComeFromArgv) {
  std::string prog = "quillet", file = abs("later/report.pdf"), flag = "--automation",
              relative = "notes.txt";
  char* argv[] = {prog.data(), flag.data(), file.data(), relative.data(), nullptr};
  EXPECT_EQ(quillet::core::startup_file_args(4, argv, abs("run")),
            (std::vector<std::string>{file, abs("run/notes.txt")}));
}

// These calls without a SharedPaths share one store in the process. So the first call drains
// whatever another test in this binary kept before the empty check.
TEST(InitialSharedFiles, HandedOutOnce) {
  using quillet::core::get_initial_shared_files;
  (void)get_initial_shared_files();  // whatever an earlier case left
  EXPECT_TRUE(get_initial_shared_files().empty());

  // The kept list comes back once, and the next call finds it empty.
  quillet::core::keep_initial_shared_files({"/a", "/b"});
  EXPECT_EQ(get_initial_shared_files(), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_TRUE(get_initial_shared_files().empty());

  // A start without paths keeps nothing.
  quillet::core::keep_initial_shared_files({});
  // The empty keep leaves the store empty.
  EXPECT_TRUE(get_initial_shared_files().empty());
}

// Until the first get, keep_until_first_request appends and returns true. The start's own paths go
// ahead of those appended earlier, and duplicates stay in order.
TEST(InitialSharedFiles, LaterStartsJoinUntilTheFirstRequest) {
  quillet::core::SharedPaths held("test paths");
  using quillet::core::keep_until_first_request;
  EXPECT_TRUE(keep_until_first_request({"/later"}, held));
  // The start's own paths come first even when kept after a hand-over.
  quillet::core::keep_initial_shared_files({"/own"}, held);
  EXPECT_TRUE(keep_until_first_request({"/again", "/later"}, held));
  EXPECT_EQ(quillet::core::get_initial_shared_files(held),
            (std::vector<std::string>{"/own", "/later", "/again", "/later"}));
  // Asked once, even with nothing left: the caller announces from now on.
  EXPECT_FALSE(keep_until_first_request({"/late"}, held));
  EXPECT_TRUE(quillet::core::get_initial_shared_files(held).empty());

  // A store that has never been filled still counts as asked once get is called, so the later keep
  // returns false.
  quillet::core::SharedPaths empty("test paths");
  EXPECT_TRUE(quillet::core::get_initial_shared_files(empty).empty());
  EXPECT_FALSE(keep_until_first_request({"/late"}, empty));
}

}  // namespace
