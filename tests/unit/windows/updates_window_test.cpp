/*
 * Covers the updates window. open_update_window stores the update as the process-wide pending
 * update and either creates the window quietly or raises the open one and notifies only it.
 * close_update_window reports only a refusal to close an existing window. The pending update is
 * shared state, so the fixture clears it around every test.
 */
#include "windows/updates_window.h"

#include <gtest/gtest.h>

#include "support/fake_shell.h"
#include "updater/pending_update.h"

namespace quillet::windows {
namespace {

using records::UpdateInfo;
using test::FakeShell;
using Ops = std::vector<std::string>;

class UpdatesWindowTest : public ::testing::Test {
 protected:
  // The pending update outlives a test, so it is cleared in both SetUp and TearDown to keep tests
  // independent.
  void SetUp() override {
    shell_.add_window("main");
    updater::set_pending_update(std::nullopt);
  }
  void TearDown() override { updater::set_pending_update(std::nullopt); }

  FakeShell shell_;
  const UpdateInfo release_{"2.0.0", "https://updates.invalid/q.exe", "exe", false, "notes",
                            "34 MB"};
};

TEST_F(UpdatesWindowTest, FirstOpenKeepsTheUpdateAndCreatesTheWindowSilently) {
  // The first open stores the update and only creates the window. No show or focus is recorded,
  // and the page reads the pending update itself.
  open_update_window(shell_, release_);
  EXPECT_EQ(updater::get_pending_update(), release_);
  EXPECT_EQ(shell_.operations(), Ops{"create updates"});
  auto w = shell_.window_state("updates");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->url, "update.html");
  EXPECT_EQ(w->title, "Check Updates");
  EXPECT_EQ((std::pair{w->width, w->height}), (std::pair{500u, 480u}));
  EXPECT_FALSE(w->resizable || w->maximizable || w->always_on_top || w->skip_taskbar);
  EXPECT_TRUE(w->decorations && w->shadow);
  EXPECT_TRUE(updates_window_config().center);
  // Its page reads the pending update itself.
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(UpdatesWindowTest, AnOpenWindowIsRaisedAndOnlyItHearsOfTheUpdate) {
  shell_.add_window("floating");
  shell_.add_window("updates", true, /*minimized=*/true);
  // An existing, minimized window is shown, unminimized and focused, in that order. The event
  // targets only "updates", not main or floating. Its keys follow the same order as release_'s
  // initialiser rather than alphabetical order.
  open_update_window(shell_, release_);
  EXPECT_EQ(shell_.operations(), (Ops{"show updates", "unminimize updates", "focus updates"}));
  EXPECT_FALSE(shell_.window_state("updates")->minimized);
  auto emitted = shell_.emitted();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].event, "update-info-changed");
  EXPECT_EQ(emitted[0].target, std::optional<std::string>("updates"));
  EXPECT_EQ(
      emitted[0].payload,
      R"({"version":"2.0.0","download_url":"https://updates.invalid/q.exe","file_type":"exe",)"
      R"("is_force_update":false,"notes":"notes","size":"34 MB"})");
}

TEST_F(UpdatesWindowTest, WithoutAnUpdateTheWindowIsRaisedAndThePendingOneStays) {
  updater::set_pending_update(release_);
  shell_.add_window("updates");
  // Opening without an update only raises the window. Nothing is emitted, and the stored update
  // stays.
  open_update_window(shell_, std::nullopt);
  EXPECT_EQ(shell_.operations(), (Ops{"show updates", "unminimize updates", "focus updates"}));
  EXPECT_TRUE(shell_.emitted().empty());
  EXPECT_EQ(updater::get_pending_update(), release_);
}

TEST_F(UpdatesWindowTest, RefusalsNeverStopIt) {
  // The update is stored even though creation is refused, and no further operation is attempted.
  shell_.set_fail_operations(true);
  open_update_window(shell_, release_);
  EXPECT_EQ(updater::get_pending_update(), release_);
  EXPECT_EQ(shell_.operations(), Ops{"create updates"});
}

TEST_F(UpdatesWindowTest, Closing) {
  // With no window open, closing succeeds and records nothing. A refused close of an existing
  // window returns the refusal text.
  EXPECT_TRUE(close_update_window(shell_).ok());  // none open
  EXPECT_TRUE(shell_.operations().empty());
  shell_.add_window("updates");
  EXPECT_TRUE(close_update_window(shell_).ok());
  EXPECT_FALSE(shell_.has_window("updates"));
  shell_.add_window("updates");
  shell_.set_fail_operations(true);
  Status refused = close_update_window(shell_);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "window system refused");
}

}  // namespace
}  // namespace quillet::windows
