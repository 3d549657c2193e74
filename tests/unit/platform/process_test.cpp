/*
 * Exercises the process helpers: run_program, which starts a program by name or path and collects
 * its standard output, standard error, exit code or ending signal; spawn_detached, which starts
 * one without waiting for it; and find_program, the PATH lookup. Each ProcessTest gets its own
 * empty folder under the system temp directory, removed again afterwards. Short sh scripts stand
 * in for real programs, so every test decides what is written, how the program ends and how long
 * it runs. Changes to PATH and other variables go through test::EnvGuard.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/env_guard.h"

namespace quillet::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name, so tests and concurrent runs of this
    // binary never share a folder.
    dir_ = fs::temp_directory_path() /
           ("quillet-process-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever an earlier run with the same process id and test name left behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Waits for a file that a detached program writes (its last act is a rename).
  static std::optional<std::string> wait_for_file(const fs::path& path) {
    for (int i = 0; i < 3000; ++i) {  // up to 30 s: a loaded machine starts programs slowly
      if (fs::exists(path)) return read_file(path);
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }
  // Prepends a shebang line and gives the owner read, write and execute rights, so the script can
  // be run directly or found through PATH.
  void write_script(const std::string& name, const std::string& body) {
    std::ofstream(dir_ / name) << "#!/bin/sh\n" << body;
    fs::permissions(dir_ / name, fs::perms::owner_all);
  }
  fs::path dir_;
};

TEST_F(ProcessTest, CapturesOutputErrorsAndExitCode) {
  auto r = run_program("sh", {"-c", "echo out; echo err >&2; printf partial; exit 3"});
  ASSERT_TRUE(r.ok()) << r.error();
  // printf partial adds no newline, so the output must come back byte for byte, with nothing
  // trimmed or appended.
  EXPECT_EQ(r->out, "out\npartial");
  EXPECT_EQ(r->err, "err\n");
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_FALSE(r->signal);
  EXPECT_FALSE(r->success());
}

TEST_F(ProcessTest, ArgumentsReachTheProgramUnchanged) {
  std::vector<std::string> args = {"%s|\n", "two words", "$(touch injected)", "a;b", "'q'",
                                   "*", "", "\"dq\""};
  // printf reuses its first argument, "%s|\n", for each of the seven others, so every argument
  // must show up as its own line. $(touch injected) is printed rather than run, * is not expanded,
  // and the empty argument gives a bare "|".
  auto r = run_program("printf", args, {.working_dir = dir_, .timeout = {}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->out, "two words|\n$(touch injected)|\na;b|\n'q'|\n*|\n|\n\"dq\"|\n");
  EXPECT_FALSE(fs::exists(dir_ / "injected"));
}

TEST_F(ProcessTest, LargeOutputOnBothStreams) {
  // More than a pipe buffer on each stream at once: reading must not deadlock.
  auto r = run_program("sh", {"-c", "head -c 300000 /dev/zero | tr '\\0' a; "
                                    "head -c 300000 /dev/zero | tr '\\0' b >&2; "
                                    "head -c 300000 /dev/zero | tr '\\0' c"});
  ASSERT_TRUE(r.ok()) << r.error();
  // Standard output must hold the 300000 a's followed by the 300000 c's, in the order written,
  // even though standard error filled up in between.
  EXPECT_EQ(r->out, std::string(300000, 'a') + std::string(300000, 'c'));
  EXPECT_EQ(r->err, std::string(300000, 'b'));
}

TEST_F(ProcessTest, StandardInputIsEmpty) {
  // cat reads standard input until end of file. An empty result with exit code 0 inside the 10 s
  // limit shows that standard input is at end of file from the start.
  auto r = run_program("cat", {}, {.working_dir = {}, .timeout = 10s});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->out, "");
  EXPECT_EQ(r->exit_code, 0);
}

TEST_F(ProcessTest, WorkingDirectoryAndPathLookup) {
  write_script("quillet-probe-tool", "pwd\necho \"$@\"\n");
  test::EnvGuard env;
  // dir_ comes first in PATH so the bare name finds the script. working_dir is /, so pwd prints /.
  env.set("PATH", dir_.string() + ":/usr/bin:/bin");
  auto r = run_program("quillet-probe-tool", {"x", "y"}, {.working_dir = fs::path("/"), .timeout = {}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->out, "/\nx y\n");

  auto path = find_program("quillet-probe-tool");
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, dir_ / "quillet-probe-tool");
}

TEST_F(ProcessTest, MissingOrNonExecutableProgram) {
  // A file made through ofstream has no execute bit, so it is present on PATH yet not runnable.
  std::ofstream(dir_ / "plain-file") << "not a program";
  test::EnvGuard env;
  env.set("PATH", dir_.string());
  for (const std::string name : {"quillet-no-such-program", "plain-file"}) {
    auto r = run_program(name, {});
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), "Program not found: " + name);
    auto d = spawn_detached(name, {});
    ASSERT_FALSE(d.ok()) << name;
    EXPECT_EQ(d.error(), "Program not found: " + name);
  }
  // The same two rejections apply to a full path to the non-executable file and to an empty name.
  // Only the failure is checked here, not the message.
  EXPECT_FALSE(run_program((dir_ / "plain-file").string(), {}).ok());
  EXPECT_FALSE(run_program("", {}).ok());
}

TEST_F(ProcessTest, EndedBySignal) {
  auto r = run_program("sh", {"-c", "kill -TERM $$"});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->signal, SIGTERM);
  // A program ended by a signal reports exit_code -1 and the signal number.
  EXPECT_EQ(r->exit_code, -1);
}

TEST_F(ProcessTest, TimeoutKillsTheProgram) {
  // exec replaces sh with sleep, so the process killed at 300 ms is the sleep itself. The error
  // carries the limit in milliseconds.
  auto r = run_program("sh", {"-c", "echo started; exec sleep 30"}, {.working_dir = {}, .timeout = 300ms});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("did not finish within 300 ms"), std::string::npos) << r.error();
}

TEST_F(ProcessTest, BackgroundChildHoldingThePipesDoesNotBlock) {
  // The program ends at once but leaves a child with its standard output open.
  auto r = run_program("sh", {"-c", "sleep 20 & echo done"}, {.working_dir = {}, .timeout = 10s});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->out, "done\n");
  EXPECT_EQ(r->exit_code, 0);
}

TEST_F(ProcessTest, DetachedProgramRunsWithItsArguments) {
  // The output is built in "$OUT.tmp" and then moved to "$OUT", so wait_for_file only ever sees
  // the complete text.
  write_script("record", "printf '%s\\n' \"$@\" > \"$OUT.tmp\"; pwd >> \"$OUT.tmp\"; "
                         "cat >> \"$OUT.tmp\"; mv \"$OUT.tmp\" \"$OUT\"\n");
  test::EnvGuard env;
  // OUT is set before spawning, so the detached program inherits it and knows where to write.
  env.set("OUT", (dir_ / "out.txt").string());
  auto s = spawn_detached((dir_ / "record").string(), {"a b", "$HOME", "--flag"},
                          {.working_dir = dir_, .timeout = {}});
  ASSERT_TRUE(s.ok()) << s.error();
  auto text = wait_for_file(dir_ / "out.txt");
  ASSERT_TRUE(text) << "the detached program did not run";
  // Standard input is /dev/null, so cat adds nothing.
  EXPECT_EQ(*text, "a b\n$HOME\n--flag\n" + dir_.string() + "\n");
}

}  // namespace
}  // namespace quillet::platform
