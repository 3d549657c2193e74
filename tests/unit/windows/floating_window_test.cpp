/*
 * Drives show_floating_window and its companions against a FakeShell that records each window
 * operation as a string and each emitted event. A FloatingPosStore writes to a JSON file in a
 * temporary directory. The tests pin down several behaviours: the order of operations when
 * showing, reuse of an already open window, the one progress event sent on show, the fallback
 * placement, how refusals from the window system are treated, and which moves get remembered.
 * Because a store is backed by that file, a second store built on the same path sees what the
 * first one saved.
 */
#include "windows/floating_window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace quillet::windows {
namespace {

namespace fs = std::filesystem;
using records::TransferProgress;
using records::WindowPos;
using test::FakeShell;
using Ops = std::vector<std::string>;

// The filename contains quotes, which must arrive escaped in the JSON. The speed and time strings
// never appear in the emitted payload.
TransferProgress receiving() {
  return {"report \"final\".pdf", 42, "receiving", 4200, 10000, "1.2 MB/s", "00:05"};
}

class FloatingWindowTest : public ::testing::Test {
 protected:
  // Every test starts with a "main" window, so showing the floating window has something to
  // minimize.
  void SetUp() override { shell_.add_window("main"); }
  fs::path file() const { return dir_.path() / "floating_pos.json"; }
  // Reads the saved file's raw bytes, so tests can compare the exact JSON text the store writes.
  std::string content() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The provider lambda hands show_floating_window whatever progress is currently held. By default
  // nothing is held, so no event is expected.
  Status show(std::optional<TransferProgress> held = std::nullopt) {
    return show_floating_window(shell_, positions_, [held] { return held; });
  }

  FakeShell shell_;
  test::TempDir dir_;
  // The store asks the lambda for its path on each use. It is declared after dir_, so the
  // temporary directory is built first.
  FloatingPosStore positions_{[this] { return file(); }};
};

TEST_F(FloatingWindowTest, OpensAtTheMonitorSpotAndMinimizesMain) {
  ASSERT_TRUE(show().ok());
  // The window is moved to the monitor spot before it is shown and focused. The main window is
  // minimized last.
  EXPECT_EQ(shell_.operations(), (Ops{"create floating", "move floating 1740 30", "show floating",
                                      "focus floating", "minimize main"}));
  auto floating = shell_.window_state("floating");
  ASSERT_TRUE(floating);
  EXPECT_EQ(floating->url, "index.html?window=floating");
  EXPECT_EQ(floating->title, "Quillet Progress");
  EXPECT_EQ((std::pair{floating->width, floating->height}), (std::pair{150u, 150u}));
  EXPECT_EQ((std::pair{floating->x, floating->y}), (std::pair{1740, 30}));
  EXPECT_TRUE(floating->always_on_top && floating->skip_taskbar && floating->transparent);
  EXPECT_FALSE(floating->decorations || floating->shadow || floating->resizable ||
               floating->maximizable);
  EXPECT_TRUE(floating->focused);
  EXPECT_TRUE(shell_.window_state("main")->minimized);
  // No progress held: no event.
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(FloatingWindowTest, TheHeldProgressGoesOutOnceWithFiveSortedKeys) {
  ASSERT_TRUE(show(receiving()).ok());
  auto emitted = shell_.emitted();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].event, "transfer_progress");
  EXPECT_EQ(emitted[0].target, std::nullopt);
  // Exactly five keys are sent, in alphabetical order. The quotes in the name are escaped, and the
  // speed and remaining-time fields are left out.
  EXPECT_EQ(emitted[0].payload,
            R"({"direction":"receiving","filename":"report \"final\".pdf","pct":42,)"
            R"("total_bytes":10000,"transferred_bytes":4200})");
  // A finished transfer's progress (still held) is sent at 100 %.
  TransferProgress done{"big.iso", 100, "sending", 18446744073709551615u, 18446744073709551615u,
                        "",        ""};
  // A payload holding the largest 64-bit count must print every digit, with no rounding through a
  // floating type.
  ASSERT_TRUE(show(done).ok());
  EXPECT_EQ(shell_.emitted().back().payload,
            R"({"direction":"sending","filename":"big.iso","pct":100,)"
            R"("total_bytes":18446744073709551615,"transferred_bytes":18446744073709551615})");
}

TEST_F(FloatingWindowTest, ShowingAgainMovesTheOpenWindowBack) {
  ASSERT_TRUE(show().ok());
  (void)shell_.set_outer_position("floating", 5, 5);  // moved by the desktop, not remembered
  (void)shell_.unminimize("main");
  // The second show reuses the open window and moves it back to the monitor spot. The desktop-side
  // move through set_outer_position was never saved, so nothing overrides the spot.
  ASSERT_TRUE(show().ok());
  Ops ops = shell_.operations();
  // The last four operations are the second show. Unlike the first, it has no "create floating".
  Ops second(ops.end() - 4, ops.end());
  EXPECT_EQ(second,
            (Ops{"move floating 1740 30", "show floating", "focus floating", "minimize main"}));
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "create floating"), 1);
  EXPECT_EQ(shell_.windows().size(), 2u);
  EXPECT_TRUE(shell_.window_state("main")->minimized);
}

TEST_F(FloatingWindowTest, ARememberedPositionWinsOverTheMonitor) {
  // A saved position with a negative x is used as-is, and no monitor is present to compete with
  // it.
  std::ofstream(file()) << R"({"x":-5,"y":20})";
  shell_.set_monitor(std::nullopt);
  ASSERT_TRUE(show().ok());
  EXPECT_EQ(shell_.window_state("floating")->x, -5);
  EXPECT_EQ(shell_.window_state("floating")->y, 20);
}

TEST_F(FloatingWindowTest, WithoutMonitorOrMainWindow) {
  // With neither a monitor nor a main window, the window lands at the {100, 100} fallback. No
  // minimize is attempted, but the held progress is still sent.
  shell_.set_monitor(std::nullopt);
  (void)shell_.close("main");
  ASSERT_TRUE(show(receiving()).ok());
  EXPECT_EQ(shell_.window_state("floating")->x, 100);
  EXPECT_EQ(shell_.window_state("floating")->y, 100);
  for (const auto& op : shell_.operations()) EXPECT_NE(op, "minimize main");
  EXPECT_EQ(shell_.emitted().size(), 1u);
}

TEST_F(FloatingWindowTest, ACreationFailureIsTheAnswerAndNothingElseHappens) {
  shell_.set_fail_operations(true);
  Status shown = show(receiving());
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error(), "window system refused");
  // A refused creation stops everything after it: no move, no show and no event. The refusal's
  // text is what show returns.
  EXPECT_EQ(shell_.operations(), Ops{"create floating"});
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(FloatingWindowTest, LaterRefusalsAreIgnored) {
  ASSERT_TRUE(show().ok());
  shell_.set_fail_operations(true);
  // Once the window exists, refusals of the later operations are ignored. show still reports
  // success, and the held progress is still emitted exactly once. close and restore are then
  // called under refusal as well.
  EXPECT_TRUE(show(receiving()).ok());
  EXPECT_EQ(shell_.emitted_named("transfer_progress").size(), 1u);
  close_floating_window(shell_);
  restore_main_from_floating(shell_);
}

TEST_F(FloatingWindowTest, CloseAndRestore) {
  // Nothing open: close does nothing; restore still brings main back.
  close_floating_window(shell_);
  // Closing when no floating window exists records no operation at all.
  EXPECT_TRUE(shell_.operations().empty());
  shell_.add_window("main", true, /*minimized=*/true);
  restore_main_from_floating(shell_);
  // Restoring with nothing floating still brings main back: unminimize, then show, then focus.
  EXPECT_EQ(shell_.operations(), (Ops{"unminimize main", "show main", "focus main"}));
  EXPECT_FALSE(shell_.window_state("main")->minimized);

  ASSERT_TRUE(show().ok());
  close_floating_window(shell_);
  EXPECT_FALSE(shell_.has_window("floating"));
  EXPECT_TRUE(shell_.window_state("main")->minimized);  // close alone leaves main

  ASSERT_TRUE(show().ok());
  size_t before = shell_.operations().size();
  restore_main_from_floating(shell_);
  Ops ops = shell_.operations();
  EXPECT_EQ(Ops(ops.begin() + static_cast<long>(before), ops.end()),
            (Ops{"close floating", "unminimize main", "show main", "focus main"}));
  EXPECT_FALSE(shell_.has_window("floating"));
  EXPECT_TRUE(shell_.window_state("main")->focused);
}

TEST_F(FloatingWindowTest, DraggingTheFloatingWindowIsRememberedAcrossReopening) {
  ASSERT_TRUE(show().ok());
  // Dragging from the spot (1740, 30) by (10, −4) moves the window to (1750, 26). The store saves
  // that new position as the remembered one.
  move_window_by(shell_, "floating", 10, -4, positions_);
  EXPECT_EQ(shell_.operations().back(), "move floating 1750 26");
  EXPECT_EQ(content(), R"({"x":1750,"y":26})");
  close_floating_window(shell_);
  ASSERT_TRUE(show().ok());
  EXPECT_EQ(shell_.window_state("floating")->x, 1750);
  EXPECT_EQ(shell_.window_state("floating")->y, 26);
  // So does a later run, from the file.
  FloatingPosStore next_run([this] { return file(); });
  // A fresh store on the same path loads the saved position, just as a later run would.
  EXPECT_EQ(next_run.load(), (WindowPos{1750, 26}));
}

TEST_F(FloatingWindowTest, MovingAnotherWindowSavesNothing) {
  shell_.put_window([] {
    shell::WindowState s;
    s.label = "main";
    s.x = 200;
    s.y = 100;
    return s;
  }());
  // Main moves to 200 − 300 = −100 and 100 + 7 = 107. Only moves of "floating" are written, so no
  // file appears and load stays empty.
  move_window_by(shell_, "main", -300, 7, positions_);
  EXPECT_EQ(shell_.operations(), Ops{"move main -100 107"});
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(positions_.load(), std::nullopt);
  // A window that is not there (its position cannot be read): nothing moves.
  move_window_by(shell_, "ghost", 1, 1, positions_);
  // No operation is recorded for an unknown label, since its current position cannot be read.
  EXPECT_EQ(shell_.operations().size(), 1u);
}

TEST_F(FloatingWindowTest, MovesWrapAroundAsThirtyTwoBitSums) {
  shell::WindowState s;
  s.label = "floating";
  s.x = 2147483600;
  s.y = -2147483600;
  shell_.put_window(s);
  // 2147483600 + 100 = 2147483700, which wraps to −2147483596, and the y sum wraps the other way.
  // The wrapped values are also what gets saved.
  move_window_by(shell_, "floating", 100, -100, positions_);
  EXPECT_EQ(shell_.window_state("floating")->x, -2147483596);
  EXPECT_EQ(shell_.window_state("floating")->y, 2147483596);
  EXPECT_EQ(content(), R"({"x":-2147483596,"y":2147483596})");
}

}  // namespace
}  // namespace quillet::windows
