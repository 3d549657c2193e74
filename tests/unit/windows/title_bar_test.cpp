/*
 * Checks that the title-bar actions (dragging, minimize, maximize toggling and close) act only on
 * the labelled window in a FakeShell. A missing window yields no operation. A close goes through
 * the same request-then-destroy events a user close produces, and a refused close is dropped.
 */
#include "windows/title_bar.h"

#include <gtest/gtest.h>

#include "support/fake_shell.h"

namespace quillet::windows {
namespace {

using test::FakeShell;
using Ops = std::vector<std::string>;

TEST(TitleBar, ActsOnTheGivenWindowOnly) {
  FakeShell shell;
  shell.add_window("main");
  shell.add_window("floating");
  // Each action targets only its own label, so main is dragged and only floating is minimized.
  start_dragging(shell, "main");
  minimize(shell, "floating");
  EXPECT_EQ(shell.operations(), (Ops{"start_dragging main", "minimize floating"}));
  EXPECT_TRUE(shell.window_state("floating")->minimized);
  EXPECT_FALSE(shell.window_state("main")->minimized);
}

TEST(TitleBar, ToggleMaximizeTwiceComesBack) {
  FakeShell shell;
  shell.add_window("main");
  EXPECT_FALSE(is_maximized(shell, "main"));
  // The toggle reads the current state, then issues maximize or unmaximize, so two toggles record
  // exactly one of each.
  toggle_maximize(shell, "main");
  EXPECT_TRUE(is_maximized(shell, "main"));
  toggle_maximize(shell, "main");
  EXPECT_FALSE(is_maximized(shell, "main"));
  EXPECT_EQ(shell.operations(), (Ops{"maximize main", "unmaximize main"}));
}

TEST(TitleBar, AnUnknownStateDoesNothingAndReadsAsNotMaximized) {
  FakeShell shell;
  // With no such window, the toggle records nothing and the query answers false.
  toggle_maximize(shell, "gone");
  EXPECT_TRUE(shell.operations().empty());
  EXPECT_FALSE(is_maximized(shell, "gone"));
}

TEST(TitleBar, CloseIsACloseRequestTheWindowEventsSee) {
  FakeShell shell;
  shell.add_window("main");
  shell.add_window("floating");
  std::vector<std::pair<std::string, shell::WindowEvent>> heard;
  shell::Hooks hooks;
  hooks.on_window_event = [&](shell::Shell&, const std::string& label, shell::WindowEvent e) {
    heard.emplace_back(label, e);
  };
  shell.set_hooks(hooks);
  // The hook hears CloseRequested before Destroyed for the closed window, and main is left open.
  close(shell, "floating");
  EXPECT_EQ(heard, (std::vector<std::pair<std::string, shell::WindowEvent>>{
                       {"floating", shell::WindowEvent::CloseRequested},
                       {"floating", shell::WindowEvent::Destroyed}}));
  EXPECT_TRUE(shell.has_window("main"));
  EXPECT_FALSE(shell.has_window("floating"));
  // A refused close is ignored.
  shell.set_fail_operations(true);
  // A refused close raises nothing, and the window stays.
  close(shell, "main");
  EXPECT_TRUE(shell.has_window("main"));
}

}  // namespace
}  // namespace quillet::windows
