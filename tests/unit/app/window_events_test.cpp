/*
 * Checks the window-event handler, the handling of a later start of the program, and running work
 * on a thread of its own. FakeShell records each window operation and emitted event, and can be
 * set to fail operations, so the tests check those records. Close steps are registered once per
 * process through counter(). A fixture's SharedPaths holds paths from later starts until the page
 * first asks; after that, on_second_instance emits them instead. The last test checks that the
 * context built on that thread holds one main window with fixed settings.
 */
#include "app/window_events.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/context_thread.h"
#include "core/lifecycle.h"
#include "support/fake_shell.h"

namespace fs = std::filesystem;
using quillet::shell::WindowEvent;
using quillet::test::FakeShell;

namespace {

// The close steps registered with the program's lifecycle, counted.
struct CloseCounter {
  // The counts are per step. order records the sequence of calls and lives across tests, so each
  // test clears it before acting.
  int mdns = 0, peers = 0;
  std::vector<std::string> order;
};
// The static is set up on the first call only, so each step is registered once; registering again
// would make every close run it twice. The counter is allocated and never freed, so the pointer
// captured by the registered lambdas stays valid for the whole process.
CloseCounter& counter() {
  static CloseCounter* c = [] {
    auto* c = new CloseCounter;
    quillet::core::on_main_window_close(quillet::core::CloseStep::DisconnectPeers, [c] {
      ++c->peers;
      c->order.push_back("peers");
    });
    quillet::core::on_main_window_close(quillet::core::CloseStep::StopMdns, [c] {
      ++c->mdns;
      c->order.push_back("mdns");
    });
    return c;
  }();
  return *c;
}

// Peers were registered before mdns, yet mdns runs first. So the handler orders the steps by
// CloseStep, not by when they were registered.
TEST(WindowEvents, ClosingTheMainWindowStopsMdnsThenTellsPeers) {
  FakeShell shell;
  shell.add_window("main");
  shell.add_window("floating");
  CloseCounter& c = counter();
  c.order.clear();
  quillet::core::on_window_event(shell, "main", WindowEvent::CloseRequested);
  EXPECT_EQ(c.order, (std::vector<std::string>{"mdns", "peers"}));
  // The handler closes nothing itself: the shell closes the main window, and
  // the floating one stays.
  EXPECT_TRUE(shell.operations().empty());
}

// Only the main window gaining focus closes the floating window. Labels are compared exactly, so
// "Main" matches nothing, and close requests from other windows run no close step.
TEST(WindowEvents, OtherEventsChangeNothingButFocusOfMain) {
  struct Case {
    const char* name;
    const char* label;
    WindowEvent event;
    bool floating_closed;
  };
  const Case cases[] = {
      {"main focused", "main", WindowEvent::FocusGained, true},
      {"main lost focus", "main", WindowEvent::FocusLost, false},
      {"floating focused", "floating", WindowEvent::FocusGained, false},
      {"floating asked to close", "floating", WindowEvent::CloseRequested, false},
      {"updates asked to close", "updates", WindowEvent::CloseRequested, false},
      {"main resized", "main", WindowEvent::Resized, false},
      {"main moved", "main", WindowEvent::Moved, false},
      {"label differs in case", "Main", WindowEvent::FocusGained, false},
  };
  CloseCounter& c = counter();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A fresh shell for each case keeps a closed window or recorded operations from carrying over
    // into the next case.
    FakeShell shell;
    shell.add_window("main");
    shell.add_window("floating");
    c.order.clear();
    quillet::core::on_window_event(shell, tc.label, tc.event);
    EXPECT_TRUE(c.order.empty());
    EXPECT_EQ(shell.has_window("floating"), !tc.floating_closed);
    // When the floating window was closed, only its absence is checked above, not the operation
    // list.
    if (!tc.floating_closed) {
      EXPECT_TRUE(shell.operations().empty());
    }
  }
}

// With no floating window, focus does nothing. With failing operations, the close is tried once
// and recorded, and the handler carries on without throwing.
TEST(WindowEvents, FocusWithoutFloatingWindowOrWithFailingCloseIsHarmless) {
  FakeShell shell;
  shell.add_window("main");
  quillet::core::on_window_event(shell, "main", WindowEvent::FocusGained);
  EXPECT_TRUE(shell.operations().empty());

  shell.add_window("floating");
  shell.set_fail_operations(true);
  quillet::core::on_window_event(shell, "main", WindowEvent::FocusGained);
  EXPECT_EQ(shell.operations(), std::vector<std::string>{"close floating"});
}

// held_ is a store for each test, so these cases never touch the store shared by the process.
class SecondInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quillet-second-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "Photos");
    std::ofstream(dir_ / "report.pdf") << "x";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) { return (dir_ / name).string(); }
  // Builds the payload text to compare with; for example, {"/a", "/b"} gives ["/a","/b"]. Once out
  // is longer than "[", an element is already in, so a comma goes before the next one.
  std::string list(std::initializer_list<std::string> paths) {
    std::string out = "[";
    for (const auto& p : paths) out += (out.size() > 1 ? ",\"" : "\"") + p + "\"";
    return out + "]";
  }
  // The main page has asked for the paths of the start: it listens from now on.
  void page_asked() { (void)quillet::core::get_initial_shared_files(held_); }
  // The default folder "/elsewhere" is absolute but holds none of the test files, so relative
  // arguments find nothing there.
  void later_start(FakeShell& shell, const std::vector<std::string>& args,
                   const std::string& cwd = "/elsewhere") {
    quillet::core::on_second_instance(shell, args, cwd, held_);
  }
  fs::path dir_;
  quillet::core::SharedPaths held_{"test paths"};
};

// The three operations come in the order show, unminimize, focus. The payload keeps only paths
// that exist, in argument order, with the option and the missing path dropped.
TEST_F(SecondInstanceTest, MinimizedMainIsBroughtBackAndPathsAnnounced) {
  FakeShell shell;
  shell.add_window("main", /*visible=*/true, /*minimized=*/true);
  shell.add_window("floating");
  page_asked();
  later_start(shell,
              {"/usr/bin/quillet", path("report.pdf"), "--x", path("missing"), path("Photos")});
  EXPECT_EQ(shell.operations(),
            (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
  EXPECT_FALSE(shell.window_state("main")->minimized);
  auto emitted = shell.emitted();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].event, "shared-files-received");
  EXPECT_EQ(emitted[0].target, std::nullopt);  // every window
  EXPECT_EQ(emitted[0].payload, list({path("report.pdf"), path("Photos")}));
}

// Each of the two starts makes three window operations, six in all. Their paths are appended after
// the start's own.
TEST_F(SecondInstanceTest, BeforeThePageAsksThePathsJoinThoseOfTheStart) {
  FakeShell shell;
  shell.add_window("main", /*visible=*/true, /*minimized=*/true);
  quillet::core::keep_initial_shared_files({"/own"}, held_);
  later_start(shell, {"quillet", path("report.pdf")});
  later_start(shell, {"quillet", path("Photos"), path("report.pdf")});
  // The window comes forward all the same; nothing is announced to a page
  // that may not listen yet.
  EXPECT_EQ(shell.operations().size(), 6u);
  EXPECT_TRUE(shell.emitted().empty());
  EXPECT_EQ(
      quillet::core::get_initial_shared_files(held_),
      (std::vector<std::string>{"/own", path("report.pdf"), path("Photos"), path("report.pdf")}));

  // Once it has asked, a later start's paths are announced, and only theirs.
  later_start(shell, {"quillet", path("Photos")});
  auto emitted = shell.emitted();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].payload, list({path("Photos")}));
  EXPECT_TRUE(quillet::core::get_initial_shared_files(held_).empty());
}

// A start with only options still brings main forward, but holds and emits nothing, whether or not
// the page has asked.
TEST_F(SecondInstanceTest, OnlyOptionsShowTheWindowWithoutEvent) {
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "page asked" : "page not asked yet");
    if (asked) page_asked();
    FakeShell shell;
    shell.add_window("main");
    later_start(shell, {"/usr/bin/quillet", "--flag"});
    EXPECT_EQ(shell.operations(),
              (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
    EXPECT_TRUE(shell.emitted().empty());
    EXPECT_TRUE(quillet::core::get_initial_shared_files(held_).empty());
  }
}

// All three operations are still tried even though each fails, and the event is still emitted.
TEST_F(SecondInstanceTest, FailingWindowOperationsDoNotStopTheAnnouncement) {
  FakeShell shell;
  shell.add_window("main");
  shell.set_fail_operations(true);
  page_asked();
  later_start(shell, {"quillet", path("report.pdf")});
  EXPECT_EQ(shell.operations().size(), 3u);
  EXPECT_EQ(shell.emitted().size(), 1u);
}

// With no main window, nothing is shown or emitted. Paths given before the first request are held.
// After the get drained them, a later start's paths are neither emitted nor held.
TEST_F(SecondInstanceTest, WithoutMainWindowThePathsWaitOnlyForAPageStillToAsk) {
  FakeShell shell;
  shell.add_window("floating");
  later_start(shell, {"quillet", path("report.pdf")});
  EXPECT_TRUE(shell.operations().empty());
  EXPECT_TRUE(shell.emitted().empty());
  EXPECT_EQ(quillet::core::get_initial_shared_files(held_),
            std::vector<std::string>{path("report.pdf")});

  later_start(shell, {"quillet", path("Photos")});
  EXPECT_TRUE(shell.operations().empty());
  EXPECT_TRUE(shell.emitted().empty());
  EXPECT_TRUE(quillet::core::get_initial_shared_files(held_).empty());
}

// "Photos/" comes back without its trailing separator, and "./report.pdf" comes back as the plain
// file path.
TEST_F(SecondInstanceTest, RelativePathsAreTheLaterStartsAsAbsolutePaths) {
  // This process runs elsewhere than the later start: its own folder must not
  // decide what the later start's relative paths name.
  ASSERT_NE(fs::current_path(), dir_);
  FakeShell shell;
  shell.add_window("main");
  later_start(shell, {"quillet", "report.pdf", "Photos/"}, dir_.string());
  EXPECT_EQ(quillet::core::get_initial_shared_files(held_),
            (std::vector<std::string>{path("report.pdf"), path("Photos")}));

  later_start(shell, {"quillet", "./report.pdf", "missing"}, dir_.string());
  auto emitted = shell.emitted();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].payload, list({path("report.pdf")}));

  // A start whose folder is unknown hands over nothing relative; the window
  // still comes forward.
  for (const char* cwd : {"", "relative/folder"}) {
    SCOPED_TRACE(cwd);
    FakeShell other;
    other.add_window("main");
    later_start(other, {"quillet", "report.pdf", path("Photos")}, cwd);
    EXPECT_EQ(other.operations(),
              (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
    ASSERT_EQ(other.emitted().size(), 1u);
    EXPECT_EQ(other.emitted()[0].payload, list({path("Photos")}));
  }
}

// The work records its own thread and reads that thread's stack size, checking both that it ran on
// a different thread and that its stack is at least the checked size.
TEST(ContextThread, WorkRunsOnAThreadWithTheGivenStack) {
  size_t stack = 0;
  pthread_t outer = pthread_self(), inner{};
  auto run = quillet::core::run_on_own_thread(quillet::core::CONTEXT_THREAD_STACK, "ctx-test", [&] {
    inner = pthread_self();
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  });
  EXPECT_EQ(run.outcome, quillet::core::ThreadRun::Done);
  EXPECT_FALSE(pthread_equal(outer, inner));
  EXPECT_GE(stack, size_t{8388608});
}

// An exception thrown inside the work is caught and reported as Failed, with its message kept.
TEST(ContextThread, AFailureInsideTheThreadIsReported) {
  auto run = quillet::core::run_on_own_thread(1 << 20, "ctx-test",
                                              [] { throw std::runtime_error("no assets"); });
  EXPECT_EQ(run.outcome, quillet::core::ThreadRun::Failed);
  EXPECT_EQ(run.message, "no assets");
  // A stack size the system refuses: the thread is never started.
  bool ran = false;
  auto refused = quillet::core::run_on_own_thread(1, "ctx-test", [&] { ran = true; });
  EXPECT_EQ(refused.outcome, quillet::core::ThreadRun::NotStarted);
  EXPECT_FALSE(ran);
}

// On failure, ctx.error() is printed. Every window setting is checked, so any change to the
// configured main window shows up here.
TEST(ContextThread, TheContextCarriesTheMainWindow) {
  auto ctx = quillet::core::build_context_on_thread();
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  EXPECT_EQ(ctx->config.product_name, "Quillet");
  EXPECT_EQ(ctx->config.version, "1.1.0");
  EXPECT_EQ(ctx->config.identifier, "com.corvantel.quillet");
  EXPECT_EQ(ctx->package.version.text(), "1.1.0");
  EXPECT_EQ(ctx->package.package_name, "quillet-desktop");
  ASSERT_EQ(ctx->config.windows.size(), 1u);
  const auto& w = ctx->config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Quillet");
  EXPECT_EQ(w.width, 1000);
  EXPECT_EQ(w.height, 700);
  EXPECT_EQ(w.min_width, 1000);
  EXPECT_EQ(w.min_height, 720);
  EXPECT_FALSE(w.decorations);
  EXPECT_EQ(w.theme, "dark");
  EXPECT_TRUE(w.visible && w.focused && w.resizable && w.maximizable && w.minimizable &&
              w.closable && w.shadow && w.file_drop);
  EXPECT_FALSE(w.center || w.transparent || w.always_on_top || w.skip_taskbar);
  EXPECT_FALSE(w.x.has_value() || w.y.has_value());
}

}  // namespace
