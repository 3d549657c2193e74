#include "app/shared_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using quillet::core::file_args;

namespace {

// Runs each case in a fresh folder that is also the current folder, so that
// relative arguments are resolved against it.
class FileArgsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("quillet-args-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "Photos");
    std::ofstream(dir_ / "report.pdf") << "pdf";
    std::ofstream(dir_ / "-notes.txt") << "notes";
    std::ofstream(dir_ / "bad\xff.txt") << "x";
    fs::create_symlink(dir_ / "report.pdf", dir_ / "link.pdf");
    fs::create_symlink(dir_ / "gone.pdf", dir_ / "dangling.pdf");
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }
  std::string abs(const char* name) const { return (dir_ / name).string(); }
  fs::path old_cwd_, dir_;
};

TEST_F(FileArgsTest, KeepsExistingPathsInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> args, expected;
  };
  const Case cases[] = {
      {"options and missing paths dropped",
       {"/usr/bin/quillet", "--hidden", abs("report.pdf"), abs("missing.txt"), abs("Photos")},
       {abs("report.pdf"), abs("Photos")}},
      {"existing file named like an option", {"prog", "-notes.txt"}, {}},
      {"empty argument", {"prog", ""}, {}},
      {"relative paths kept as written", {"prog", "report.pdf", "./Photos/", "Photos/../report.pdf"},
       {"report.pdf", "./Photos/", "Photos/../report.pdf"}},
      {"repeats kept", {"prog", "report.pdf", "report.pdf"}, {"report.pdf", "report.pdf"}},
      {"links followed", {"prog", "link.pdf", "dangling.pdf"}, {"link.pdf"}},
      {"not UTF-8", {"prog", "bad\xff.txt"}, {}},
      {"program path itself never counts", {abs("report.pdf")}, {}},
      {"no arguments at all", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file_args(c.args), c.expected);
  }
}

TEST_F(FileArgsTest, StartupArgumentsComeFromArgv) {
  std::string prog = "quillet", file = abs("report.pdf"), flag = "--automation";
  char* argv[] = {prog.data(), flag.data(), file.data(), nullptr};
  EXPECT_EQ(quillet::core::startup_file_args(3, argv), std::vector<std::string>{file});
}

TEST(InitialSharedFiles, HandedOutOnce) {
  using quillet::core::get_initial_shared_files;
  (void)get_initial_shared_files();  // whatever an earlier case left
  EXPECT_TRUE(get_initial_shared_files().empty());

  quillet::core::keep_initial_shared_files({"/a", "/b"});
  EXPECT_EQ(get_initial_shared_files(), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_TRUE(get_initial_shared_files().empty());

  // A start without paths keeps nothing.
  quillet::core::keep_initial_shared_files({});
  EXPECT_TRUE(get_initial_shared_files().empty());
}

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

  quillet::core::SharedPaths empty("test paths");
  EXPECT_TRUE(quillet::core::get_initial_shared_files(empty).empty());
  EXPECT_FALSE(keep_until_first_request({"/late"}, empty));
}

}  // namespace
