/*
 * Exercises reveal_file against a FakeFileManager that records "show file", "show folder" and
 * "open" calls and can be set to fail the show or the open step. A path that names nothing on disk
 * is rejected with "FILE_NOT_FOUND" before any call. A file is shown selected, and a folder is
 * shown as itself. When showing fails, the opener receives the file's parent folder or the folder
 * itself, and only an opener failure becomes the result.
 */
#include "windows/reveal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "support/fake_file_manager.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillet::windows {
namespace {

namespace fs = std::filesystem;
using test::FakeFileManager;
using Calls = std::vector<std::string>;

class RevealTest : public ::testing::Test {
 protected:
  // The fixture provides one folder and one regular file, plus a symlink whose target does not
  // exist.
  void SetUp() override {
    fs::create_directories(dir_.path() / "Photos");
    std::ofstream(dir_.path() / "report.pdf") << "x";
    fs::create_symlink(dir_.path() / "nowhere", dir_.path() / "broken");
  }
  std::string path(const char* name) const { return (dir_.path() / name).string(); }

  test::TempDir dir_;
  FakeFileManager fm_;
};

TEST_F(RevealTest, WhatNamesNothingIsNotFoundAndNothingStarts) {
  // Each case fails to name an existing entry. They are a missing file, a dangling link, a path
  // that continues under a regular file, a URL, an empty string and a name with an embedded NUL.
  const std::string cases[] = {
      path("missing.txt"),
      path("broken"),  // a link to nothing
      path("report.pdf") + "/inside",
      "https://example.invalid/report.pdf",
      "",
      path("report.pdf") + std::string(1, '\0') + "x",
  };
  for (const auto& p : cases) {
    SCOPED_TRACE(p);
    Status revealed = reveal_file(p, fm_);
    ASSERT_FALSE(revealed.ok());
    EXPECT_EQ(revealed.error(), "FILE_NOT_FOUND");
  }
  // Rejection happens before the file manager is touched, for every case above.
  EXPECT_TRUE(fm_.calls().empty());
}

TEST_F(RevealTest, TheFileManagerShowsAFileSelectedOrAFolderOpened) {
  ASSERT_TRUE(reveal_file(path("report.pdf"), fm_).ok());
  ASSERT_TRUE(reveal_file(path("Photos"), fm_).ok());
  EXPECT_EQ(fm_.calls(),
            (Calls{"show file " + path("report.pdf"), "show folder " + path("Photos")}));
}

TEST_F(RevealTest, WithoutAFileManagerTheOpenerGetsTheFolder) {
  // When the show step fails, the opener gets the folder: the file's parent in one case, the
  // folder itself in the other. The call still succeeds.
  fm_.show_result = fail("no session bus");
  ASSERT_TRUE(reveal_file(path("report.pdf"), fm_).ok());
  ASSERT_TRUE(reveal_file(path("Photos"), fm_).ok());
  EXPECT_EQ(fm_.calls(), (Calls{"show file " + path("report.pdf"), "open " + dir_.path().string(),
                                "show folder " + path("Photos"), "open " + path("Photos")}));
}

TEST_F(RevealTest, AnOpenerThatCannotStartIsTheAnswer) {
  fm_.show_result = fail("no session bus");
  // Only when both steps fail does the opener's error text come back, unchanged.
  fm_.open_result = fail("Program not found: xdg-open");
  Status revealed = reveal_file(path("report.pdf"), fm_);
  ASSERT_FALSE(revealed.ok());
  EXPECT_EQ(revealed.error(), "Program not found: xdg-open");
}

TEST_F(RevealTest, RelativePathsReachTheDesktopAbsolute) {
  // A name that begins with "-" reaches the opener as an absolute path, never
  // as something that could read as an option.
  std::ofstream(dir_.path() / "-rf") << "x";
  fs::create_directories(dir_.path() / "--help");
  fm_.show_result = fail("no session bus");
  // getcwd with a null buffer allocates, hence the free below. The working directory is restored
  // before any assertion, so a failure cannot leave the process inside the temporary folder.
  char* old = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  Status file = reveal_file("-rf", fm_);
  Status folder = reveal_file("--help", fm_);
  ASSERT_EQ(::chdir(old), 0);
  std::free(old);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(folder.ok());
  // Both dash-led relative names are resolved against the working directory into full paths before
  // any call.
  EXPECT_EQ(fm_.calls(), (Calls{"show file " + path("-rf"), "open " + dir_.path().string(),
                                "show folder " + path("--help"), "open " + path("--help")}));
}

TEST_F(RevealTest, EveryRevealIsLogged) {
  test::LogCapture log("quillet_desktop");
  (void)reveal_file(path("missing.txt"), fm_);
  (void)reveal_file(path("report.pdf"), fm_);
  // A line is logged for each reveal, including the one that then fails as not found.
  std::string text = log.text();
  EXPECT_NE(text.find("info Revealing file: " + path("missing.txt")), std::string::npos) << text;
  EXPECT_NE(text.find("info Revealing file: " + path("report.pdf")), std::string::npos) << text;
}

}  // namespace
}  // namespace quillet::windows
