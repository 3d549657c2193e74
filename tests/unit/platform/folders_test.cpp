/*
 * Checks how the platform folders are resolved from environment variables. A table covers the
 * config, data and temp directories. A fixture with a temporary HOME covers downloads_dir() and
 * its user-dirs.dirs lookup. Another table feeds parse_user_dir() sample file texts directly.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/env_guard.h"

namespace quillet::platform {
namespace {

namespace fs = std::filesystem;
using test::EnvGuard;
using Opt = std::optional<std::string>;

// An empty optional in the inputs means the variable is unset. In the expectations it means no
// directory is returned.
struct FolderCase {
  const char* name;
  Opt home, xdg_config, xdg_data, tmpdir;
  Opt roaming, local, temp;
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class FolderTable : public ::testing::TestWithParam<FolderCase> {};

// Setting a variable to nullopt unsets it, so each case starts from exactly its listed variables.
TEST_P(FolderTable, FollowsEnvironment) {
  const auto& c = GetParam();
  EnvGuard env;
  env.set("HOME", c.home);
  env.set("XDG_CONFIG_HOME", c.xdg_config);
  env.set("XDG_DATA_HOME", c.xdg_data);
  env.set("TMPDIR", c.tmpdir);
  auto as_text = [](const std::optional<fs::path>& p) {
    return p ? Opt(p->string()) : std::nullopt;
  };
  EXPECT_EQ(as_text(roaming_app_data_dir()), c.roaming);
  EXPECT_EQ(as_text(local_app_data_dir()), c.local);
  // temp_dir() always yields a path and falls back to "/tmp" when TMPDIR is unset or empty.
  EXPECT_EQ(temp_dir().string(), c.temp);
}

// roaming is XDG_CONFIG_HOME, or else HOME/.config. local is XDG_DATA_HOME, or else
// HOME/.local/share. Empty and relative values count as unset, and without HOME only absolute XDG
// values give a result.
INSTANTIATE_TEST_SUITE_P(
    Environment, FolderTable,
    ::testing::Values(
        FolderCase{"home_only", "/home/me", {}, {}, {}, "/home/me/.config",
                   "/home/me/.local/share", "/tmp"},
        FolderCase{"xdg_overrides", "/home/me", "/cfg", "/data", "/var/tmp/me", "/cfg", "/data",
                   "/var/tmp/me"},
        // A relative XDG value is not a valid base directory: the HOME fallback applies.
        FolderCase{"relative_xdg_ignored", "/home/me", "cfg", "data", {}, "/home/me/.config",
                   "/home/me/.local/share", "/tmp"},
        FolderCase{"empty_values_count_as_unset", "/home/me", "", "", "", "/home/me/.config",
                   "/home/me/.local/share", "/tmp"},
        FolderCase{"no_home", {}, {}, {}, {}, {}, {}, "/tmp"},
        FolderCase{"empty_home", "", {}, {}, {}, {}, {}, "/tmp"},
        // An absolute XDG value does not need HOME.
        FolderCase{"no_home_but_xdg", {}, "/cfg", "/data", "/scratch", "/cfg", "/data",
                   "/scratch"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each test gets its own HOME, named with the process id and the test name. It starts with an
// empty .config, and XDG_CONFIG_HOME is unset so that .config is the folder searched.
class DownloadsDir : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() /
            ("quillet-folders-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_ / ".config");
    env_.set("HOME", home_.string());
    env_.set("XDG_CONFIG_HOME", std::nullopt);
  }
  void TearDown() override { fs::remove_all(home_); }
  // Writes user-dirs.dirs into the given config folder, creating the folder first.
  void write_user_dirs(const fs::path& config, const std::string& text) {
    fs::create_directories(config);
    std::ofstream(config / "user-dirs.dirs") << text;
  }
  fs::path home_;
  EnvGuard env_;
};

// With no user-dirs.dirs, the default is HOME/Downloads.
TEST_F(DownloadsDir, DefaultsToHomeDownloads) {
  EXPECT_EQ(downloads_dir(), home_ / "Downloads");
}

TEST_F(DownloadsDir, ReadsUserDirsFromConfigFolder) {
  // $HOME in the value is replaced by the HOME directory.
  write_user_dirs(home_ / ".config", "XDG_DOWNLOAD_DIR=\"$HOME/Telechargements\"\n");
  EXPECT_EQ(downloads_dir(), home_ / "Telechargements");
  // With XDG_CONFIG_HOME set, the file is looked up there instead.
  env_.set("XDG_CONFIG_HOME", (home_ / "elsewhere").string());
  // The file in .config is ignored once XDG_CONFIG_HOME points elsewhere, and the default applies
  // until that folder has its own file.
  EXPECT_EQ(downloads_dir(), home_ / "Downloads");
  write_user_dirs(home_ / "elsewhere", "XDG_DOWNLOAD_DIR=\"/srv/incoming\"\n");
  EXPECT_EQ(downloads_dir(), fs::path("/srv/incoming"));
}

// Without HOME there is no default to fall back to.
TEST_F(DownloadsDir, NoneWithoutHome) {
  env_.set("HOME", std::nullopt);
  EXPECT_EQ(downloads_dir(), std::nullopt);
}

struct UserDirCase {
  const char* name;
  const char* text;
  Opt expected;
};
void PrintTo(const UserDirCase& c, std::ostream* os) { *os << c.name; }

class UserDirsParsing : public ::testing::TestWithParam<UserDirCase> {};

// parse_user_dir() takes the file text, the key to look for and the home directory used for $HOME.
TEST_P(UserDirsParsing, DownloadEntry) {
  auto got = parse_user_dir(GetParam().text, "XDG_DOWNLOAD_DIR", "/home/me");
  EXPECT_EQ(got ? Opt(got->string()) : std::nullopt, GetParam().expected);
}

// Only an exact key at the start of a line counts. A later assignment overrides an earlier one.
// "$HOME/" yields the home directory itself, and backslash escapes inside the quotes are undone. A
// relative value or an unclosed quote yields nothing.
INSTANTIATE_TEST_SUITE_P(
    Files, UserDirsParsing,
    ::testing::Values(
        UserDirCase{"home_relative",
                    "# written by the session\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                    "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n",
                    "/home/me/Downloads"},
        UserDirCase{"absolute", "XDG_DOWNLOAD_DIR=\"/data/dl\"", "/data/dl"},
        UserDirCase{"home_itself", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "/home/me"},
        UserDirCase{"escaped_quote_and_space", "XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Files\\\"\"\n",
                    "/home/me/My \"Files\""},
        UserDirCase{"last_assignment_wins",
                    "XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", "/home/me/b"},
        UserDirCase{"commented_out", "#XDG_DOWNLOAD_DIR=\"$HOME/x\"\n", std::nullopt},
        UserDirCase{"other_key_with_same_prefix", "XDG_DOWNLOAD_DIR_OLD=\"$HOME/x\"\n",
                    std::nullopt},
        UserDirCase{"relative_value_refused", "XDG_DOWNLOAD_DIR=\"Downloads\"\n", std::nullopt},
        UserDirCase{"unterminated_quote", "XDG_DOWNLOAD_DIR=\"$HOME/x\n", std::nullopt},
        UserDirCase{"absent", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillet::platform
